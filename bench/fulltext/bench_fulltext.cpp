// Speed and size of the full-text index on a library of PDF books (Debian's documentation PDFs,
// each used many times over, read by the page-text program) and generated web books with
// Czech-looking text.
//   bench_fulltext [--mb TOTAL] [--pdfs N] [--dir FOLDER] [--queries-only 1]
// N PDF books (default 300), then web books until the plain text is TOTAL megabytes (default
// 300). The library, its plain text and the PDFs' text are kept in FOLDER and used again by the
// next run with the same N and TOTAL (without FOLDER, a temporary one). --queries-only runs the
// queries on the index the last run left in FOLDER. Prints one "name value" line per figure.
#include "BenchClock.h"
#include "fulltext/FtHtmlText.h"
#include "fulltext/FtIndex.h"
#include "fulltext/FtIndexer.h"
#include "fulltext/PdfTextFrames.h"
#include "store/SqlDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

const QString kProgram = QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext");
const QString kKey = QStringLiteral("bench-key-2718");

void Out(const char* AName, double AValue)
{
    std::printf("%s %.3f\n", AName, AValue);
    std::fflush(stdout);
}

// A vocabulary of Czech-looking words; drawn with Zipf's law, as words of real text are.
class TWords
{
public:
    explicit TWords(int ACount) : FGen(2718)
    {
        static const QStringList syl = {
            "ko", "pa", "ře", "mí",  "ta", "ně", "vo", "lu", "stá", "kra", "dě", "ji", "no",
            "še", "tr", "ví", "za",  "po", "ch", "rů", "ce", "ly",  "má",  "sk", "bo", "ná",
            "fu", "ri", "ér", "ová", "ní", "te", "ho", "zá", "ku",  "ať",  "ďo", "ží", "ši"};
        QSet<QString> seen;
        while (FWords.size() < ACount) {
            QString w;
            const int n = 1 + int(FGen.bounded(4));
            for (int i = 0; i < n; ++i)
                w += syl[int(FGen.bounded(int(syl.size())))];
            if (!seen.contains(w)) {
                seen.insert(w);
                FWords.append(w);
            }
        }
        double sum = 0;
        for (int i = 0; i < ACount; ++i)
            FCumulative.append(sum += 1.0 / (i + 1));
    }
    const QString& Word() { return FWords[Rank()]; }
    int Rank()
    {
        const double r = FGen.generateDouble() * FCumulative.last();
        return int(std::lower_bound(FCumulative.begin(), FCumulative.end(), r) -
                   FCumulative.begin());
    }
    const QString& At(int ARank) const { return FWords[ARank]; }
    QString Line(int AWords)
    {
        QString s;
        for (int i = 0; i < AWords; ++i) {
            if (i)
                s += QLatin1Char(' ');
            s += Word();
        }
        return s;
    }
    QRandomGenerator& Gen() { return FGen; }

private:
    QRandomGenerator FGen;
    QStringList FWords;
    QList<double> FCumulative;
};

// A figure of /proc/self/status in kB ("VmHWM:", "VmRSS:").
qint64 StatusKb(const char* AKey)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const int keyLength = int(qstrlen(AKey));
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AKey))
            return line.mid(keyLength).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 PeakRssKb()
{
    return StatusKb("VmHWM:");
}

qint64 RssKb()
{
    return StatusKb("VmRSS:");
}

void ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Processor seconds of this process (all its threads) and of its ended children (the page-text
// program): what the work costs whatever else the machine runs meanwhile.
double CpuS()
{
    double s = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        s +=
            u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return s;
}

// Processor seconds of one thread of this process.
double ThreadCpuS(pthread_t AThread)
{
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(AThread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The calling thread's time on a processor and waiting for one (on the run queue), in ms.
struct TSchedStat
{
    double RunMs = 0;
    double WaitMs = 0;
};
TSchedStat ThisThreadSchedStat()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> v = f.readAll().simplified().split(' ');
    return {v.value(0).toDouble() / 1e6, v.value(1).toDouble() / 1e6};
}

double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? 0 : AValues[AValues.size() / 2];
}

// The Debian documentation PDFs that the PDF benchmark uses too, the large references left out
// (each would be a twentieth of the library by itself). Those missing here are skipped.
QStringList DebianPdfs(const QString& ARoot)
{
    QStringList out;
    const QString r = QStringLiteral("/usr/share/R/doc/manual/");
    for (const char* f : {"R-FAQ", "R-admin", "R-data", "R-exts", "R-intro", "R-ints", "R-lang"})
        out.append(r + QLatin1String(f) + QStringLiteral(".pdf"));
    out.append(QStringLiteral("/usr/share/doc/gnuplot/gnuplot.pdf"));
    out.append(QStringLiteral("/usr/share/doc/octave/liboctave.pdf"));
    out.append(QStringLiteral("/usr/share/doc/octave/refcard-a4.pdf"));
    const QString docbookGz =
        QStringLiteral("/usr/share/doc/docbook-xsl-doc-pdf/doc/reference.pdf.gz");
    const QString docbook = ARoot + QStringLiteral("/docbook-reference.pdf");
    if (!QFileInfo::exists(docbook) && QFileInfo::exists(docbookGz)) {
        QProcess gz;
        gz.setStandardOutputFile(docbook);
        gz.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), docbookGz});
        gz.waitForFinished(-1);
    }
    out.append(docbook);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const QString& A) { return QFileInfo(A).size() == 0; }),
              out.end());
    return out;
}

// Reads a PDF's pages with the page-text program at the indexer's niceness; AOnPage gets each.
bool ReadPdf(const QString& APath, const std::function<void(int, const QString&)>& AOnPage)
{
    QProcess p;
    p.setChildProcessModifier([] { TFtIndexer::LowerChildProcess(); });
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(kProgram, {APath, "1", QString::number(INT_MAX)});
    QByteArray buffer;
    bool ok = true;
    while (p.waitForReadyRead(-1) || p.state() == QProcess::Running) {
        buffer += p.readAllStandardOutput();
        ok = ok && TPdfTextFrames::TakeFrames(buffer, INT_MAX, AOnPage);
    }
    p.waitForFinished(-1);
    buffer += p.readAllStandardOutput();
    ok = ok && TPdfTextFrames::TakeFrames(buffer, INT_MAX, AOnPage) && buffer.isEmpty();
    return ok && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct TLibrary
{
    QList<TFtSource> Sources;
    qint64 PlainBytes = 0;
    qint64 PdfBytes = 0;
    int PdfBooks = 0;
};

// Makes the library in ARoot, or takes the one made there before with the same parameters.
bool MakeLibrary(const QString& ARoot, double ATotalMb, int APdfs, TWords& AWords, TLibrary& ALib)
{
    const QString manifest = ARoot + "/library.txt";
    const QString params = QStringLiteral("pdfs %1 mb %2 v1").arg(APdfs).arg(ATotalMb);
    {
        QFile f(manifest);
        if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readLine()).trimmed() == params) {
            ALib = {};
            while (!f.atEnd()) {
                const QStringList l = QString::fromUtf8(f.readLine()).trimmed().split(' ');
                if (l.size() == 3 && l[0] == "bytes") {
                    ALib.PlainBytes = l[1].toLongLong();
                    ALib.PdfBytes = l[2].toLongLong();
                } else if (l.size() >= 3) {
                    const TFtKind kind = l[1] == "pdf" ? TFtKind::Pdf : TFtKind::Html;
                    ALib.Sources.append(
                        TFtSource{l[0].toInt(), 1, kind, l.mid(2).join(QLatin1Char(' '))});
                    ALib.PdfBooks += kind == TFtKind::Pdf;
                }
            }
            return !ALib.Sources.isEmpty();
        }
    }
    ALib = {};
    QFile::remove(manifest);
    QDir(ARoot + "/books").removeRecursively();
    QDir().mkpath(ARoot + "/books");
    QFile plain(ARoot + "/plain.txt");
    if (!plain.open(QIODevice::WriteOnly))
        return false;
    const QStringList pdfs = DebianPdfs(ARoot);
    if (pdfs.isEmpty() && APdfs > 0)
        return false;
    int id = 0;
    QHash<QString, QByteArray> text;
    // PDF books: links to the Debian PDFs in turn; their text is what the page-text program
    // gives.
    for (int i = 0; i < APdfs; ++i) {
        ++id;
        const QString folder = ARoot + QStringLiteral("/books/%1/").arg(id);
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("%1.pdf").arg(id);
        const QString& source = pdfs[i % pdfs.size()];
        if (!QFile::link(source, file))
            return false;
        // Each PDF is read once; its copies have the same text.
        if (!text.contains(source)) {
            QByteArray& bytes = text[source];
            if (!ReadPdf(file, [&](int, const QString& AText) {
                    bytes += (AText + QLatin1Char('\n')).toUtf8();
                }))
                return false;
        }
        plain.write(text[source]);
        ALib.PlainBytes += text[source].size();
        ALib.Sources.append(TFtSource{id, 1, TFtKind::Pdf, file});
        ++ALib.PdfBooks;
    }
    ALib.PdfBytes = ALib.PlainBytes;
    // Web books of 40 chapters, marked up as such books are: headings, paragraphs with links
    // and emphasis, a navigation, a script and a style that are no part of the text.
    while (ALib.PlainBytes < ATotalMb * 1e6) {
        ++id;
        const QString folder = ARoot + QStringLiteral("/books/%1/").arg(id);
        QDir().mkpath(folder + "kap");
        for (int c = 0; c < 40; ++c) {
            QByteArray html = "<!DOCTYPE html><html lang=\"cs\"><head><meta charset=\"utf-8\">"
                              "<title>Kapitola</title><link rel=\"stylesheet\" href=\"../s.css\">"
                              "<style>p{margin:0}</style><script>var x = 'skript';</script>"
                              "</head><body><nav class=\"toc\"><a href=\"../index.html\">Obsah"
                              "</a></nav><main><section>";
            QString text;
            const QString heading = AWords.Line(4);
            html += "<h2 id=\"k" + QByteArray::number(c) + "\">" +
                    heading.toHtmlEscaped().toUtf8() + "</h2>\n";
            text += heading + QLatin1Char('\n');
            for (int para = 0; para < 30; ++para) {
                QString shown, marked;
                for (int w = 0; w < 40; ++w) {
                    const QString& word = AWords.Word();
                    if (w) {
                        shown += QLatin1Char(' ');
                        marked += QLatin1Char(' ');
                    }
                    shown += word;
                    if (w % 13 == 5)
                        marked += "<em>" + word.toHtmlEscaped() + "</em>";
                    else if (w % 29 == 11)
                        marked += "<a href=\"#k" + QString::number(w) + "\">" +
                                  word.toHtmlEscaped() + "</a>";
                    else
                        marked += word.toHtmlEscaped();
                }
                html += "<p class=\"odst\">" + marked.toUtf8() + "</p>\n";
                text += shown + QLatin1Char('\n');
            }
            html += "</section></main></body></html>";
            QFile f(folder +
                    (c == 0 ? QStringLiteral("index.html") : QStringLiteral("kap/%1.html").arg(c)));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(html);
            const QByteArray bytes = text.toUtf8();
            plain.write(bytes);
            ALib.PlainBytes += bytes.size();
        }
        ALib.Sources.append(TFtSource{id, 1, TFtKind::Html, folder});
    }
    plain.close();
    QFile f(manifest + ".part");
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&f);
    out << params << "\n"
        << "bytes " << ALib.PlainBytes << " " << ALib.PdfBytes << "\n";
    for (const TFtSource& s : ALib.Sources)
        out << s.BookId << (s.Kind == TFtKind::Pdf ? " pdf " : " html ") << s.Path << "\n";
    out.flush();
    f.close();
    return QFile::rename(manifest + ".part", manifest);
}

// The files of a web book as the indexer reads them.
QStringList HtmlFiles(const QString& AFolder)
{
    QStringList files = {"index.html"};
    for (const QString& f : QDir(AFolder + "kap").entryList(QDir::Files))
        files.append("kap/" + f);
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    double totalMb = 300;
    int pdfs = 300;
    bool queriesOnly = false;
    QString dirArg;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mb")
            totalMb = args[i + 1].toDouble();
        else if (args[i] == "--pdfs")
            pdfs = args[i + 1].toInt();
        else if (args[i] == "--dir")
            dirArg = args[i + 1];
        else if (args[i] == "--queries-only")
            queriesOnly = args[i + 1] != "0";
    }
    QTemporaryDir tmp;
    const QString root = dirArg.isEmpty() ? tmp.path() : QDir(dirArg).absolutePath();
    QDir().mkpath(root);
    TWords words(60000);
    TLibrary lib;
    QElapsedTimer gen;
    gen.start();
    if (!MakeLibrary(root, totalMb, pdfs, words, lib)) {
        std::fprintf(stderr, "the library could not be made in %s\n", qPrintable(root));
        return 1;
    }
    Out("library_made_s", gen.elapsed() / 1000.0);
    Out("pdf_books", lib.PdfBooks);
    Out("html_books", int(lib.Sources.size()) - lib.PdfBooks);
    Out("plain_text_mb", lib.PlainBytes / 1e6);
    Out("plain_text_pdf_mb", lib.PdfBytes / 1e6);
    const qint64 plainBytes = lib.PlainBytes;
    const qint64 pdfBytes = lib.PdfBytes;
    const QList<TFtSource>& sources = lib.Sources;
    const QString indexFile = root + "/fulltext.sqlite";
    QElapsedTimer t;
    // Queries: words of middle frequency, as a reader looks for (not "a", "the"), and phrases.
    // The same ones in every run, whether the library was made in it or before.
    QRandomGenerator pick(31);
    QList<QString> queries;
    for (int i = 0; i < 20; ++i)
        queries.append(words.At(200 + int(pick.bounded(5000))) + " " +
                       words.At(200 + int(pick.bounded(5000))));
    for (int i = 0; i < 5; ++i)
        queries.append("\"" + words.At(20 + i) + " " + words.At(30 + i * 3) + "\"");

    if (!queriesOnly) {
        // Extraction alone: the page-text program over every PDF, its pages taken from its
        // output; the HTML parser over every file.
        t.start();
        double extractPdfS = 0, extractPdfCpu = 0;
        const double extractCpu0 = CpuS();
        qint64 chars = 0;
        for (const TFtSource& s : sources) {
            if (s.Kind == TFtKind::Html && extractPdfS == 0) {
                extractPdfS = t.elapsed() / 1000.0;
                extractPdfCpu = CpuS() - extractCpu0;
            }
            if (s.Kind == TFtKind::Pdf) {
                ReadPdf(s.Path, [&](int, const QString& AText) { chars += AText.size(); });
            } else {
                const QDir d(s.Path);
                for (const QString& f : HtmlFiles(s.Path)) {
                    QFile in(d.filePath(f));
                    if (in.open(QIODevice::ReadOnly))
                        chars += TFtHtmlText::Extract(in.readAll()).size();
                }
            }
        }
        const double extractS = t.elapsed() / 1000.0;
        const double extractCpu = CpuS() - extractCpu0;
        Out("extraction_s", extractS);
        Out("extraction_pdf_s", extractPdfS);
        Out("extraction_html_s", extractS - extractPdfS);
        Out("extraction_pdf_mb_per_s", pdfBytes / 1e6 / std::max(extractPdfS, 1e-3));
        Out("extraction_html_mb_per_s",
            (plainBytes - pdfBytes) / 1e6 / std::max(extractS - extractPdfS, 1e-3));

        // Indexing, on a worker thread as the program does it, with a timer on this (the UI)
        // thread measuring its longest stall.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(indexFile + QLatin1String(suffix));
        {
            TFtIndex create(indexFile, kKey);
        }
        qint64 longestStallMs = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(5);
        tick.setTimerType(Qt::PreciseTimer);
        double longestStallAtS = 0;
        // Where a stall's time went: waiting for a processor (the run queue), running, or neither
        // (blocked, or the timer's own interval).
        TSchedStat lastSched = ThisThreadSchedStat(), longestSched;
        int stallsOver20 = 0, stallsOver50 = 0;
        double longStallsMs = 0, longStallsWaitMs = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 stall = sinceTick.elapsed() - 5;
            const TSchedStat now = ThisThreadSchedStat();
            const TSchedStat delta{now.RunMs - lastSched.RunMs, now.WaitMs - lastSched.WaitMs};
            lastSched = now;
            if (stall > 20) {
                ++stallsOver20;
                stallsOver50 += stall > 50;
                longStallsMs += double(stall);
                longStallsWaitMs += delta.WaitMs;
            }
            if (stall > longestStallMs) {
                longestStallMs = stall;
                longestStallAtS = t.elapsed() / 1000.0;
                longestSched = delta;
            }
            sinceTick.restart();
        });
        ResetPeakRss();
        const qint64 rssBefore = RssKb();
        bool done = false;
        double indexPdfCpu = 0, indexBooksCpu = 0;
        // The web books' processor time split by thread: this one (the UI), the writing one
        // (the worker) and the parsing one (the rest).
        const pthread_t uiThread = pthread_self();
        double htmlUiCpu0 = 0, htmlWriterCpu0 = 0, htmlUiCpu = 0, htmlWriterCpu = 0;
        const double indexCpu0 = CpuS();
        t.restart();
        double indexPdfS = 0, indexBooksS = 0, optimizeS = 0, queryBeforeMs = 0;
        QThread* worker = QThread::create([&] {
            // As the indexer's thread runs.
            TFtIndexer::LowerThisThread();
            TFtIndex index(indexFile, kKey);
            for (const TFtSource& s : sources) {
                if (s.Kind == TFtKind::Html && indexPdfS == 0) {
                    indexPdfS = t.elapsed() / 1000.0;
                    indexPdfCpu = CpuS() - indexCpu0;
                    htmlUiCpu0 = ThreadCpuS(uiThread);
                    htmlWriterCpu0 = ThreadCpuS(pthread_self());
                }
                QString error;
                const bool ok = s.Kind == TFtKind::Pdf
                                    ? TFtIndexer::IndexPdf(
                                          index, s, kProgram, [] { return false; }, &error)
                                    : TFtIndexer::IndexHtml(
                                          index, s, [] { return false; }, &error);
                if (!ok)
                    std::fprintf(stderr, "book %d: %s\n", s.BookId, qPrintable(error));
            }
            indexBooksS = t.elapsed() / 1000.0;
            indexBooksCpu = CpuS() - indexCpu0;
            htmlUiCpu = ThreadCpuS(uiThread) - htmlUiCpu0;
            htmlWriterCpu = ThreadCpuS(pthread_self()) - htmlWriterCpu0;
            // The queries on the segments as indexing left them (not timed as indexing).
            QList<double> before;
            QElapsedTimer q;
            for (const QString& query : queries) {
                q.start();
                index.Search(query);
                before.append(q.nsecsElapsed() / 1e6);
            }
            queryBeforeMs = Median(before);
            // As the indexer ends a pass.
            q.start();
            index.Merge({});
            optimizeS = q.elapsed() / 1000.0;
        });
        QObject::connect(worker, &QThread::finished, [&] { done = true; });
        sinceTick.start();
        tick.start();
        worker->start(QThread::LowPriority);
        while (!done)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        worker->wait();
        delete worker;
        const double indexS = indexBooksS + optimizeS;
        Out("indexing_s", indexS);
        Out("indexing_books_s", indexBooksS);
        Out("indexing_merge_s", optimizeS);
        Out("query_median_before_merge_ms", queryBeforeMs);
        Out("indexing_over_extraction", indexS / extractS);
        Out("indexing_pdf_s", indexPdfS);
        Out("indexing_pdf_over_extraction", indexPdfS / std::max(extractPdfS, 1e-3));
        Out("indexing_html_over_extraction",
            (indexBooksS - indexPdfS) / std::max(extractS - extractPdfS, 1e-3));
        Out("indexing_mb_per_s", plainBytes / 1e6 / indexS);
        // The same in processor time (both threads of the web books' indexing counted).
        Out("cpu_extraction_pdf_s", extractPdfCpu);
        Out("cpu_extraction_html_s", extractCpu - extractPdfCpu);
        Out("cpu_indexing_pdf_s", indexPdfCpu);
        Out("cpu_indexing_html_s", indexBooksCpu - indexPdfCpu);
        Out("cpu_indexing_pdf_over_extraction", indexPdfCpu / std::max(extractPdfCpu, 1e-3));
        Out("cpu_indexing_html_over_extraction",
            (indexBooksCpu - indexPdfCpu) / std::max(extractCpu - extractPdfCpu, 1e-3));
        {
            const double extractHtmlCpu = std::max(extractCpu - extractPdfCpu, 1e-3);
            const double parserCpu = indexBooksCpu - indexPdfCpu - htmlWriterCpu - htmlUiCpu;
            Out("cpu_indexing_html_writer_s", htmlWriterCpu);
            Out("cpu_indexing_html_parser_s", parserCpu);
            Out("cpu_indexing_html_ui_s", htmlUiCpu);
            Out("cpu_indexing_html_writer_over_extraction", htmlWriterCpu / extractHtmlCpu);
            Out("cpu_indexing_html_parser_over_extraction", parserCpu / extractHtmlCpu);
            // The wall-clock ratio where the two threads each have a core: the busier one's time.
            Out("indexing_html_over_extraction_two_free_cores",
                std::max(parserCpu, htmlWriterCpu) / extractHtmlCpu);
        }
        Out("ui_longest_stall_ms", double(longestStallMs));
        Out("ui_longest_stall_runqueue_wait_ms", longestSched.WaitMs);
        Out("ui_longest_stall_running_ms", longestSched.RunMs);
        Out("ui_stalls_over_20ms", stallsOver20);
        Out("ui_stalls_over_50ms", stallsOver50);
        // Of the stalls over 20 ms, the share spent waiting for a processor.
        Out("ui_long_stalls_runqueue_share", longStallsWaitMs / std::max(longStallsMs, 1e-3));
        // When it ended, in seconds from the start of indexing (PDF books first, then web books,
        // then the merge).
        Out("ui_longest_stall_at_s", longestStallAtS);
        Out("memory_peak_growth_mb", (PeakRssKb() - rssBefore) / 1024.0);
        {
            // What stays on disk: the journal written back into the file.
            TFtIndex opened(indexFile, kKey);
            TSqlDb& db = opened.Db();
            db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
            const double pageKb = db.Scalar("PRAGMA page_size").toDouble() / 1024;
            Out("index_content_mb",
                db.Scalar("SELECT sum(length(c0body)) FROM fttext_content").toDouble() / 1e6);
            Out("index_segments_mb",
                (db.Scalar("SELECT sum(length(block)) FROM fttext_segments").toDouble() +
                 db.Scalar("SELECT sum(length(root)) FROM fttext_segdir").toDouble()) /
                    1e6);
            Out("index_free_pages_mb",
                db.Scalar("PRAGMA freelist_count").toDouble() * pageKb / 1024);
        }
        const qint64 indexBytes =
            QFileInfo(indexFile).size() + QFileInfo(indexFile + "-wal").size();
        Out("index_mb", indexBytes / 1e6);
        Out("index_over_text", double(indexBytes) / plainBytes);
    }

    TFtIndex index(indexFile, kKey);
    const QString plainFile = root + "/plain.txt";
    const auto grep = [&](const QString& ANeedle) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("grep", {"-F", "-i", "-c", ANeedle, plainFile});
        p.waitForFinished(-1);
    };
    // The first query reads the index's pages, the first grep the text's.
    index.Search("zahřátí");
    grep("zahřátí");
    // Each query is timed as the text search panel runs it for its first screen: the answer
    // with the panel's limits (the ranked publications, the places of their hits, snippets for
    // the hits that can be in view only). Then what the next 15 rows' snippets cost when the
    // list is scrolled, and the processor time of both sides (this thread's, grep's). The
    // panel's limits are those of the main window at its first size, 1024 x 720: the list 518
    // pixels high, a publication's row 60, a hit's 20 at the least, as the panel measures them
    // on this platform (TLibraryTextSearch::SetScreen).
    TFtQueryLimits panel;
    panel.ScreenHeight = 518;
    panel.GroupRowHeight = 60;
    panel.HitRowHeight = 20;
    panel.SnippetGroups = panel.ScreenHeight / panel.GroupRowHeight + 1;
    panel.Snippets = panel.ScreenHeight / panel.HitRowHeight + 1;
    QList<double> ms, cpuMs, matchMs, grepMs, grepCpuMs, nextMs;
    int found = 0;
    for (const QString& q : queries) {
        const double cpu0 = ThreadCpuMs();
        t.restart();
        const TFtAnswer answer = index.Answer(q, panel);
        ms.append(t.nsecsElapsed() / 1e6);
        cpuMs.append(ThreadCpuMs() - cpu0);
        found += int(answer.Groups.size());
        QList<qint64> next;
        for (const TFtGroup& g : answer.Groups)
            for (const TFtHit& h : g.Hits)
                if (h.Snippet.isEmpty() && next.size() < 15)
                    next.append(h.DocId);
        if (!next.isEmpty()) {
            t.restart();
            index.Snippets(q, next);
            nextMs.append(t.nsecsElapsed() / 1e6);
        }
        // The same without ranking, grouping and snippets: what finding the rows costs.
        t.restart();
        index.Db().Scalar("SELECT count(*) FROM fttext WHERE fttext MATCH ?",
                          {TFtIndex::MatchExpression(q)});
        matchMs.append(t.nsecsElapsed() / 1e6);
        const QString needle = q.split(' ').first().remove('"');
        const double grepCpu0 = ChildrenCpuMs();
        t.restart();
        grep(needle);
        grepMs.append(t.nsecsElapsed() / 1e6);
        grepCpuMs.append(ChildrenCpuMs() - grepCpu0);
    }
    // The worst case: the most frequent words, on nearly every page.
    t.restart();
    index.Answer(words.At(0) + " " + words.At(1), panel);
    Out("query_common_words_ms", t.nsecsElapsed() / 1e6);
    Out("query_median_ms", Median(ms));
    Out("query_max_ms", *std::max_element(ms.begin(), ms.end()));
    Out("query_match_only_median_ms", Median(matchMs));
    Out("query_next_screen_snippets_median_ms", Median(nextMs));
    Out("grep_median_ms", Median(grepMs));
    Out("grep_mb_per_s", plainBytes / 1e6 / (Median(grepMs) / 1000));
    Out("query_over_grep", Median(ms) / Median(grepMs));
    Out("cpu_query_median_ms", Median(cpuMs));
    Out("cpu_grep_median_ms", Median(grepCpuMs));
    Out("cpu_query_over_grep", Median(cpuMs) / std::max(Median(grepCpuMs), 1e-3));
    Out("queries_with_results", found);

    // After the library: one more book downloaded, as the indexer's pass then runs, and what
    // merging the whole index into one segment would cost instead.
    if (!queriesOnly) {
        TFtSource extra = sources.last();
        extra.BookId = int(sources.size()) + 1;
        t.restart();
        TFtIndexer::IndexHtml(index, extra, [] { return false; });
        const double bookS = t.elapsed() / 1000.0;
        t.restart();
        index.Merge({});
        Out("one_more_book_index_s", bookS);
        Out("one_more_book_merge_s", t.elapsed() / 1000.0);
        t.restart();
        index.Optimize();
        Out("optimize_whole_index_s", t.elapsed() / 1000.0);
        QList<double> after;
        for (const QString& q : queries) {
            t.restart();
            index.Search(q);
            after.append(t.nsecsElapsed() / 1e6);
        }
        Out("query_median_optimized_ms", Median(after));
        index.Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        Out("index_optimized_mb",
            (QFileInfo(indexFile).size() + QFileInfo(indexFile + "-wal").size()) / 1e6);
    }
    return 0;
}
