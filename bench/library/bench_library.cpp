// The library grid on large catalogues: a search keystroke, a change of view and the grid's
// reset and paint, each against the library query alone (executed and stepped through) on the
// same keyed database, in the same process. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/library/bench_library [rows...]
#include "net/JobThread.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/CoverCache.h"
#include "ui/LibraryGrid.h"
#include "ui/LibraryModel.h"
#include "ui/MainForm.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

double MedianMs(const std::function<void()>& AStep, int ARuns = 7)
{
    std::vector<double> t;
    for (int i = 0; i < ARuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        AStep();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void Fill(TSqlDb& ADb, int ARows)
{
    ADb.Exec(QStringLiteral("delete from book"));
    TSqlTransaction tr(ADb);
    TSqlStmt ins = ADb.Prepare(QStringLiteral(
        "insert into book (id, version, dversion, cover, name, format, dcover, isfree, tags, "
        "approved, accessallowed, accessallowedondevice, bookOrder, isDemo, annotation) values "
        "(?, 1, ?, '', ?, 4, 1, 1, ?, 1, 1, 1, ?, 0, ?)"));
    static const char* words[] = {"Dějiny", "Fyzika", "Matematika", "Příručka",
                                  "Sbírka", "Úvod",   "Chemie",     "Žurnalistika"};
    for (int i = 1; i <= ARows; ++i) {
        ins.Reset();
        ins.BindAll({i, i % 7 == 0 ? 1 : 0,
                     QStringLiteral("%1 %2 díl %3").arg(words[i % 8]).arg(i % 97).arg(i),
                     QStringLiteral("tag%1").arg(i % 13), i,
                     QStringLiteral("Anotace publikace číslo %1, ").arg(i).repeated(8)});
        ins.Run();
    }
    tr.Commit();
}

// The library query as the grid runs it (ids and orders); AFullRows: every column of the rows,
// for comparison.
double QueryMs(int AOwn, const QString& ASearch, bool AFullRows = false)
{
    return MedianMs([&] {
        TSqlStmt q = AFullRows ? dmMain->QueryBooks(AOwn, ASearch, -1)
                               : dmMain->QueryBookKeys(AOwn, ASearch, -1);
        const int col = AFullRows ? q.ColumnIndex(QStringLiteral("id")) : 0;
        int n = 0;
        while (q.Step())
            n += q.Int(col) > 0;
        Q_UNUSED(n);
    });
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    // No service: the background refresh fails at once and leaves the catalogue alone.
    TAppConfig::Set("EKORVINA_API_BASE_URL", QStringLiteral("https://127.0.0.1:1/api"));
    TAppConfig::Set("EKORVINA_SERVICE_WEB_URL", QStringLiteral("https://127.0.0.1:1"));
    TAppConfig::Set("EKORVINA_CONNECTION_TEST_HOST", QStringLiteral("127.0.0.1"));
    TAppConfig::Set("EKORVINA_CONNECTION_TEST_PORT", QStringLiteral("1"));

    QList<int> sizes{1000, 10000, 50000, 100000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    auto* form = new TfrmMain;
    form->resize(1024, 720);
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return 1;
    TJobThread::WaitForAll(10000);
    std::printf("%8s %10s %10s %7s %10s %10s %7s %10s %10s\n", "rows", "query ms", "search ms",
                "ratio", "myq ms", "view ms", "ratio", "reset ms", "paint ms");
    double paint1000 = 0;
    for (int rows : sizes) {
        Fill(dmMain->Db(), rows);
        form->RefreshScrollBox();
        QApplication::processEvents();
        const QString pattern = QStringLiteral("%fyz%");
        const double query = QueryMs(0, pattern);
        // A keystroke: the edit changes, the grid is rebuilt and repainted.
        int flip = 0;
        const double search = MedianMs([&] {
            form->edtSearch->setText(flip++ % 2 ? QStringLiteral("fyz") : QStringLiteral("fyzi"));
            emit form->edtSearch->textEdited(form->edtSearch->text());
            form->VertScrollBox1->viewport()->repaint();
        });
        form->edtSearch->clear();
        emit form->edtSearch->textEdited(QString());
        const double myQuery = QueryMs(1, QString());
        const double view = MedianMs([&] {
                                form->kvbMyBooks->Click();
                                form->VertScrollBox1->viewport()->repaint();
                                form->kvbLibrary->Click();
                                form->VertScrollBox1->viewport()->repaint();
                            }) /
                            2;
        const double libraryQuery = QueryMs(0, QString());
        const double fullRows = QueryMs(0, QString(), true);
        // The view alone: reset over the rows already read, then a full paint.
        TLibraryModel* model = form->LibraryModel();
        QVector<TGridEntry> entries;
        for (int i = 0; i < model->rowCount(); ++i)
            entries.append(model->Entry(i));
        const double reset = MedianMs([&] { model->SetRows(entries, {}, int(entries.size())); });
        const double paint = MedianMs([&] { form->VertScrollBox1->viewport()->repaint(); });
        if (rows == sizes.first())
            paint1000 = reset + paint;
        std::printf("%8d %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f %10.2f %10.2f  (reset+paint x%.2f "
                    "of the first size; library query %.2f ms, with full rows %.2f ms)\n",
                    rows, query, search, search / query, myQuery, view,
                    view / std::max(myQuery, libraryQuery), reset, paint,
                    (reset + paint) / paint1000, libraryQuery, fullRows);
        std::fflush(stdout);
    }
    std::printf("tiles alive: %d, covers cached: %d of %d\n", form->ButtonList().Count(),
                form->VertScrollBox1->CoverCache()->Count(),
                form->VertScrollBox1->CoverCache()->Capacity());
    delete form;
    return 0;
}
