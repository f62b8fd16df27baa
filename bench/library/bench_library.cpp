// The library grid on large catalogues: a search keystroke, a change of view or category, the
// grid's reset and paint, scrolling and the client's memory, each against the library query alone
// (executed and stepped through) on the same keyed database, in the same process. The rows look
// like the simulator's generated catalogue. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/library/bench_library [rows...]
#include "BenchClock.h"
#include "net/JobThread.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/LibraryRows.h"
#include "store/SqlDb.h"
#include "ui/CoverCache.h"
#include "ui/LibraryGrid.h"
#include "ui/LibraryModel.h"
#include "ui/MainForm.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

// The processor time of this thread for the last MedianMs, median: others' builds on the same
// cores stretch the wall clock, not this.
double gCpuMs = 0;

double MedianMs(const std::function<void()>& AStep, int ARuns = 7)
{
    std::vector<double> t, cpu;
    for (int i = 0; i < ARuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double c = ThreadCpuMs();
        AStep();
        cpu.push_back(ThreadCpuMs() - c);
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    std::sort(cpu.begin(), cpu.end());
    gCpuMs = cpu[cpu.size() / 2];
    return t[t.size() / 2];
}

constexpr int kFirstId = 10001; // as the simulator numbers its generated publications
constexpr int kCategories = 24;

// Rows as the simulator generates them: "Generovaná publikace N", one tag, one category each,
// a third free; a few downloaded so that the own view is not empty.
void Fill(TSqlDb& ADb, int ARows)
{
    ADb.Exec(QStringLiteral("delete from book"));
    ADb.Exec(QStringLiteral("delete from bookcat"));
    TSqlTransaction tr(ADb);
    TSqlStmt ins = ADb.Prepare(QStringLiteral(
        "insert into book (id, version, dversion, cover, name, format, dcover, categoryid, isfree, "
        "tags, approved, accessallowed, accessallowedondevice, bookOrder, isDemo, annotation, "
        "author, publisher, year, category) values (?, 1, ?, '', ?, 4, 1, ?, ?, 'generovaná', 1, "
        "0, 0, ?, 0, 'Publikace vygenerovaná pro zkoušky s velkým katalogem.', ?, 'Orvendo', ?, "
        "?)"));
    TSqlStmt link =
        ADb.Prepare(QStringLiteral("insert into bookcat (idbook, idcat) values (?, ?)"));
    for (int i = 0; i < ARows; ++i) {
        const int id = kFirstId + i;
        const int cat = 1 + i % kCategories;
        ins.Reset();
        ins.BindAll({id, i % 50 == 0 ? 1 : 0, QStringLiteral("Generovaná publikace %1").arg(i + 1),
                     cat, i % 3 == 0 ? 1 : 0, i + 1, QStringLiteral("Autor %1").arg(i % 97 + 1),
                     QString::number(2000 + i % 24), QStringLiteral("Kategorie %1").arg(cat)});
        ins.Run();
        link.Reset();
        link.BindAll({id, cat});
        link.Run();
    }
    tr.Commit();
}

// Cover files for the first rows, enough to fill the grid's cover cache.
void MakeCovers(const QString& ACoversPath, int ACount)
{
    QImage image(200, 280, QImage::Format_RGB32);
    for (int i = 0; i < ACount; ++i) {
        image.fill(QColor::fromHsv((i * 47) % 360, 180, 200));
        image.save(ACoversPath + QString::number(kFirstId + i) + QStringLiteral(".png"));
    }
}

double RssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The library query as the grid runs it (ids and orders); AFullRows: every column of the rows,
// for comparison.
// Runs of each query alone: seconds each at a million rows.
int gQueryRuns = 7;

double QueryMs(int AOwn, const QString& ASearch, int AIdCat = -1, bool AFullRows = false)
{
    return MedianMs(
        [&] {
            TSqlStmt q = AFullRows ? dmMain->QueryBooks(AOwn, ASearch, AIdCat)
                                   : dmMain->QueryBookKeys(AOwn, ASearch, AIdCat);
            const int col = AFullRows ? q.ColumnIndex(QStringLiteral("id")) : 0;
            int n = 0;
            while (q.Step())
                n += q.Int(col) > 0;
            Q_UNUSED(n);
        },
        gQueryRuns);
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

    QList<int> sizes{1000, 100000, 1000000};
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
    MakeCovers(dmMain->CoversPath(), 800);
    TLibraryRows* source = form->LibraryRows();
    TLibraryGrid* grid = form->VertScrollBox1;
    const auto repaint = [grid] { grid->viewport()->repaint(); };
    const auto type = [&](const QString& AText) {
        form->edtSearch->setText(AText);
        emit form->edtSearch->textEdited(AText);
        repaint();
    };
    double cost1000 = 0, cpu1000 = 0;
    bool allExact = true;
    std::printf("Each figure: median ms (wall clock) unless said; load: uptime's 1-minute load.\n");
    for (int rows : sizes) {
        Fill(dmMain->Db(), rows);
        gQueryRuns = rows >= 1000000 ? 3 : 7;
        form->SetCategory(-1, QStringLiteral("Vše"));
        type(QString());
        // The copy is made once the database has changed, in the background.
        QElapsedTimer built;
        built.start();
        const double cpu0 = ProcessCpuMs();
        source->Update();
        source->WaitForBuild();
        const double buildMs = built.nsecsElapsed() / 1e6;
        const double buildCpu = ProcessCpuMs() - cpu0;
        if (!source->IsCurrent()) {
            std::printf("the copy did not become current\n");
            return 1;
        }
        double load = 0;
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1)
                load = -1;
            std::fclose(f);
        }
        std::printf("\n== %d rows (load %.2f) ==\n", rows, load);
        std::printf("copy in memory: made in %.0f ms (%.0f ms processor), %.1f MB\n", buildMs,
                    buildCpu, source->Index()->MemoryBytes() / 1048576.0);

        // 4. Keystrokes: the edit changes, the rows are found, the grid is rebuilt and repainted.
        struct TCase
        {
            const char* Name;
            QString A, B; // typed alternately
        };
        const QList<TCase> cases = {
            {"selective (\"publikace 12345\")", QStringLiteral("publikace 12345"),
             QStringLiteral("publikace 1234")},
            {"every row (\"generovaná\")", QStringLiteral("generovaná"),
             QStringLiteral("generovan")},
            {"one letter (\"g\", every row)", QStringLiteral("g"), QStringLiteral("G")},
            {"wildcards (\"p_b%ce 9\")", QStringLiteral("p_b%ce 9"), QStringLiteral("p_b%ce 99")},
            {"nothing found (\"čapek\")", QStringLiteral("čapek"), QStringLiteral("čape")},
        };
        double worstSearch = 0, worstSearchCpu = 0;
        for (const TCase& c : cases) {
            const QString pattern = QLatin1Char('%') + c.A + QLatin1Char('%');
            const double query = QueryMs(0, pattern);
            int flip = 0;
            const double search = MedianMs([&] { type(flip++ % 2 ? c.B : c.A); });
            const double searchCpu = gCpuMs;
            const bool fromCopy = source->LastFromCopy();
            type(c.A);
            const QList<int> expected = dmMain->QueryBookIds(0, pattern, -1);
            bool exact = form->LibraryModel()->rowCount() == expected.size();
            for (int i = 0; exact && i < expected.size(); ++i)
                exact = form->LibraryModel()->Entry(i).BookId == expected[i];
            allExact = allExact && exact && fromCopy;
            worstSearch = std::max(worstSearch, search);
            worstSearchCpu = std::max(worstSearchCpu, searchCpu);
            std::printf("keystroke %-34s %8.2f ms (processor %6.2f)  query alone %8.2f ms  ratio "
                        "%.3f  rows %d%s%s\n",
                        c.Name, search, searchCpu, query, search / query,
                        form->LibraryModel()->rowCount(), fromCopy ? "" : "  (NOT FROM THE COPY)",
                        exact ? "" : "  (ROWS DIFFER)");
        }
        type(QString());
        std::printf("keystroke worst %8.2f ms (processor %6.2f)  target <= 50 ms: %s\n",
                    worstSearch, worstSearchCpu,
                    worstSearch <= 50      ? "met"
                    : worstSearchCpu <= 50 ? "met on processor time"
                                           : "NOT MET");

        // Views and categories.
        const double myQuery = QueryMs(1, QString());
        const double libraryQuery = QueryMs(0, QString());
        const double view = MedianMs([&] {
                                form->kvbMyBooks->Click();
                                repaint();
                                form->kvbLibrary->Click();
                                repaint();
                            }) /
                            2;
        const double viewCpu = gCpuMs / 2;
        const double catQuery = QueryMs(0, QString(), 5);
        int cat = 0;
        const double category = MedianMs([&] {
            form->SetCategory(1 + cat++ % kCategories, QStringLiteral("Kategorie"));
            repaint();
        });
        const double categoryCpu = gCpuMs;
        form->SetCategory(5, QStringLiteral("Kategorie 5"));
        const double catSearch = MedianMs([&] {
            type(cat++ % 2 ? QStringLiteral("publikace 12") : QStringLiteral("publikace 1"));
        });
        const double catSearchCpu = gCpuMs;
        type(QString());
        form->SetCategory(-1, QStringLiteral("Vše"));
        const auto verdict = [](double AWall, double ACpu) {
            return AWall <= 50 ? "met" : ACpu <= 50 ? "met on processor time" : "NOT MET";
        };
        std::printf("view change %8.2f ms (processor %6.2f)  query alone %8.2f ms  ratio %.3f  "
                    "target <= 50 ms: %s\n",
                    view, viewCpu, std::max(myQuery, libraryQuery),
                    view / std::max(myQuery, libraryQuery), verdict(view, viewCpu));
        std::printf("category change %8.2f ms (processor %6.2f)  query alone %8.2f ms  ratio %.3f  "
                    "target <= 50 ms: %s\n",
                    category, categoryCpu, catQuery, category / catQuery,
                    verdict(category, categoryCpu));
        std::printf("keystroke in a category %8.2f ms (processor %6.2f)  target <= 50 ms: %s\n",
                    catSearch, catSearchCpu, verdict(catSearch, catSearchCpu));

        // 6. The view alone: reset over the rows already read, then a full paint.
        TLibraryModel* model = form->LibraryModel();
        QVector<TGridEntry> entries;
        for (int i = 0; i < model->rowCount(); ++i)
            entries.append(model->Entry(i));
        // The first screen's covers in the cache, as after any first paint.
        repaint();
        grid->CoverCache()->WaitForLoads();
        QApplication::processEvents();
        const double reset = MedianMs([&] { model->SetRows(entries, {}, int(entries.size())); });
        const double resetCpu = gCpuMs;
        const double paint = MedianMs(repaint);
        const double paintCpu = gCpuMs;
        entries = {};
        if (rows == sizes.first()) {
            cost1000 = reset + paint;
            cpu1000 = resetCpu + paintCpu;
        }
        std::printf("reset %8.2f ms + paint %8.2f ms = x%.2f of the first size; processor %.2f + "
                    "%.2f ms = x%.2f  target <= x3: %s\n",
                    reset, paint, (reset + paint) / cost1000, resetCpu, paintCpu,
                    (resetCpu + paintCpu) / cpu1000,
                    (reset + paint) <= 3 * cost1000        ? "met"
                    : (resetCpu + paintCpu) <= 3 * cpu1000 ? "met on processor time"
                                                           : "NOT MET");

        // Scrolling a screenful a frame, covers loading as in the program (off the thread).
        QScrollBar* bar = grid->verticalScrollBar();
        bar->setValue(0);
        std::vector<double> frames, frameCpu;
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = ThreadCpuMs();
            bar->setValue(bar->value() + grid->viewport()->height());
            repaint();
            frameCpu.push_back(ThreadCpuMs() - cpu);
            frames.push_back(timer.nsecsElapsed() / 1e6);
            QApplication::processEvents();
        }
        std::sort(frames.begin(), frames.end());
        std::sort(frameCpu.begin(), frameCpu.end());
        const double p90 = frames[frames.size() * 9 / 10];
        std::printf("scroll a screenful a frame: wall median %6.2f ms, 90th %6.2f, worst %6.2f; "
                    "UI thread processor median %6.2f ms, worst %6.2f  target <= 16 ms: %s\n",
                    frames[frames.size() / 2], p90, frames.back(), frameCpu[frameCpu.size() / 2],
                    frameCpu.back(), frameCpu.back() <= 16 ? "met (processor)" : "NOT MET");
        // Memory with the cover cache as full as the program lets it get: scroll the first rows
        // that have covers through the view, waiting for their pictures.
        for (int y = 0; y < 800 / 6 * TGridLayout::CellHeight; y += grid->viewport()->height()) {
            bar->setValue(y);
            repaint();
            grid->CoverCache()->WaitForLoads();
            QApplication::processEvents();
        }
        bar->setValue(0);
        const double rss = RssMb();
        std::printf("client memory (RSS) %.0f MB, covers cached %d of %d  target <= 300 MB: %s\n",
                    rss, grid->CoverCache()->Count(), grid->CoverCache()->Capacity(),
                    rss <= 300 ? "met" : "NOT MET");
        int cacheUsed = 0, highWater = 0;
        sqlite3_db_status(dmMain->Db().Handle(), SQLITE_DBSTATUS_CACHE_USED, &cacheUsed, &highWater,
                          0);
        // What the program holds once its copy is in place: the pages the query's scans above
        // left in the connection's cache go, as they go when a copy is taken.
        dmMain->Db().TryExec(QStringLiteral("PRAGMA shrink_memory"));
        malloc_trim(0);
        const double rssSteady = RssMb();
        std::printf("  of which: the copy %.1f MB, the connection's page cache %.1f MB; with the "
                    "cache as a current copy leaves it: %.0f MB  target <= 300 MB: %s\n",
                    source->Index()->MemoryBytes() / 1048576.0, cacheUsed / 1048576.0, rssSteady,
                    rssSteady <= 300 ? "met" : "NOT MET");
        std::fflush(stdout);
    }
    std::printf("\nrows shown equal to the query's, all from the copy: %s\n",
                allExact ? "yes" : "NO");
    delete form;
    return allExact ? 0 : 1;
}
