// The PDF reader with a publication's 2,000 highlights against the same publication without any:
// the first page painted after opening, and turning to pages not drawn yet, the two alternating
// in one run. Prints the medians (wall clock and the UI thread's processor time) and the ratios.
//   bench_annotation_reader FILE [COUNT] [ROUNDS]
#include "../BenchClock.h"
#include "PDFReaderForm.h"
#include "PdfAnnotationSet.h"
#include "store/Annotations.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Runs the event loop until the reader has painted APage (the UI thread wakes at once).
bool WaitPainted(TPDFReaderForm* AReader, QSignalSpy& ASpy, int APage)
{
    // True once any PagePainted emission recorded by the spy carries APage as its first argument,
    // so a paint that happened before the wait also counts.
    auto done = [&] {
        for (const QList<QVariant>& args : ASpy)
            if (args.value(0).toInt() == APage)
                return true;
        return false;
    };
    // Checked before the loop starts: a page already painted would otherwise wait for a second
    // paint that may never come.
    if (done())
        return true;
    QEventLoop loop;
    // After 60 seconds the loop ends anyway and false is returned, which main turns into exit code
    // 1.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QObject::connect(AReader, &TPDFReaderForm::PagePainted, &loop, [&] {
        if (done())
            loop.quit();
    });
    loop.exec();
    return done();
}

// The list is taken by value, so sorting leaves the caller's list as it was. An empty list gives
// 0, and seven values give the one at index 3.
double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? 0 : AValues[AValues.size() / 2];
}

struct TTimes
{
    // Per publication: opening to the first page and each page turn, in wall clock and in UI
    // thread processor time.
    QList<double> OpenWall, OpenCpu, TurnWall, TurnCpu;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    // Without arguments: 2,000 highlights and 7 rounds.
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    QTemporaryDir dir;
    TdmMain dm(dir.filePath(QStringLiteral("data")));
    // dmMain points at this data module for the whole run and is cleared before the normal return.
    dmMain = &dm;
    // The same file as two publications: 1 without highlights, 2 with COUNT of them.
    for (int id : {1, 2}) {
        dm.Db()
            .Prepare(QStringLiteral("INSERT INTO book (id, version, dversion, name, format) "
                                    "VALUES (?, 1, 1, 'Manual', 4)"))
            .BindAll({id})
            .Run();
        // Each publication gets a folder under the books path named by its id, holding a copy of
        // FILE as ID.pdf.
        const QString folder = dm.BooksPath() + QString::number(id);
        QDir().mkpath(folder);
        QFile::copy(file, folder + QLatin1Char('/') + QString::number(id) + QStringLiteral(".pdf"));
    }
    QList<QString> pages;
    {
        QPdfDocument doc;
        doc.load(file);
        for (int page = 0; page < doc.pageCount(); ++page)
            pages << TPdfAnnotationSet::AnchorText(doc.getAllText(page).text());
    }
    const int pageCount = int(pages.size());
    QRandomGenerator random(20261216);
    {
        TSqlTransaction tx(dm.Db());
        // The attempts are capped at 20 per wanted highlight, so a document with few long pages
        // stops rather than looping forever.
        for (int made = 0, attempt = 0; made < count && attempt < count * 20; ++attempt) {
            const int part = int(random.bounded(pageCount));
            // Pages under 200 characters are skipped. On a 250-character page a span starts in
            // 0..149 and ends by 189, so it always stays inside the page.
            if (pages[part].size() < 200)
                continue;
            const int from = int(random.bounded(int(pages[part].size()) - 100));
            TAnnotation a;
            a.BookId = 2;
            a.Version = 1;
            a.Place = {part, from, part, from + 40};
            a.Quote = TTextAnchor::QuoteOf(pages, part, from, from + 40);
            // Colours cycle through 0 to 3, and every third highlight gets a note.
            a.Colour = made % 4;
            if (made % 3 == 0)
                a.Note = QStringLiteral("Poznámka %1").arg(made);
            TAnnotations::Save(dm.Db(), a);
            ++made;
        }
        tx.Commit();
    }

    // Pages turned to: spread over the document, each drawn for the first time in its run.
    QList<int> turns;
    // Eight pages spread evenly: with 100 pages, 1 + i * 99 / 9 gives 12, 23, 34 and so on up to
    // 89.
    for (int i = 1; i <= 8; ++i)
        turns << 1 + i * (pageCount - 1) / 9;
    {
        QElapsedTimer clock;
        clock.start();
        const double cpu = ThreadCpuMs();
        // The highlights are loaded once outside the rounds, to show how long reading and indexing
        // them takes on its own.
        TPdfAnnotationSet set(&dm.Db(), 2, 1);
        set.Load();
        std::printf("the highlights read from the database and indexed by page: %.1f ms wall, "
                    "%.1f ms processor\n",
                    clock.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu);
    }
    TTimes times[2];
    for (int round = 0; round < rounds; ++round) {
        // The run without highlights and the run with them alternate within each round, so a
        // change in the machine's load affects both alike.
        for (int id : {1, 2}) {
            TTimes& t = times[id - 1];
            // Each opening starts at page 1, not where the last one was left.
            dm.WriteIniInt(TCustomReaderForm::SectionName(id), QStringLiteral("Page"), 1);
            // A new reader for each opening means every page turned to is drawn for the first time
            // in that run.
            auto* reader = new TPDFReaderForm;
            reader->resize(1200, 900);
            // The spy exists before ShowBook, so the first page's paint cannot be missed.
            QSignalSpy painted(reader, &TPDFReaderForm::PagePainted);
            QElapsedTimer clock;
            clock.start();
            double cpu = ThreadCpuMs();
            reader->ShowBook(id);
            if (!WaitPainted(reader, painted, 1))
                return 1;
            t.OpenWall << clock.nsecsElapsed() / 1e6;
            t.OpenCpu << ThreadCpuMs() - cpu;
            // The highlights come right after the first page; the turns start once they are in.
            QElapsedTimer wait;
            wait.start();
            // Polls for up to 10 seconds, waiting at most 10 ms per call, until the expected
            // number is loaded (none for publication 1). If it is not reached, the program exits
            // with 3.
            while (reader->Annotations()->All().size() != (id == 2 ? count : 0) &&
                   wait.elapsed() < 10000)
                app.processEvents(QEventLoop::WaitForMoreEvents, 10);
            if (reader->Annotations()->All().size() != (id == 2 ? count : 0))
                return 3;
            for (int page : turns) {
                // Clearing the spy makes the wait take only a paint that comes after this turn.
                painted.clear();
                clock.restart();
                cpu = ThreadCpuMs();
                reader->SetPageNumber(page);
                if (!WaitPainted(reader, painted, page))
                    return 1;
                t.TurnWall << clock.nsecsElapsed() / 1e6;
                t.TurnCpu << ThreadCpuMs() - cpu;
            }
            reader->close();
            delete reader;
            // Lets the events posted while closing run before the next reader opens.
            app.processEvents();
        }
    }
    std::printf("%s: %d pages; %d highlights in one publication, %d rounds alternating\n",
                qPrintable(QFileInfo(file).fileName()), pageCount, count, rounds);
    auto line = [&](const char* AName, const QList<double>& AWithout, const QList<double>& AWith,
                    const char* AKind) {
        // The ratio is with over without; it is 0 when the median without highlights is 0.
        const double a = Median(AWithout), b = Median(AWith);
        std::printf("%s (%s): without %.1f ms, with %.1f ms, ratio %.2f (target <= 1.1)\n", AName,
                    AKind, a, b, a > 0 ? b / a : 0.0);
    };
    line("opening to the first page painted", times[0].OpenWall, times[1].OpenWall, "wall");
    line("opening to the first page painted", times[0].OpenCpu, times[1].OpenCpu,
         "UI thread processor");
    line("turning to a page not drawn yet", times[0].TurnWall, times[1].TurnWall, "wall");
    line("turning to a page not drawn yet", times[0].TurnCpu, times[1].TurnCpu,
         "UI thread processor");
    dmMain = nullptr;
    return 0;
}
