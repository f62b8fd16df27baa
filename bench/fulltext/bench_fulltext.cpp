// Speed and size of the full-text index on a generated library of PDF books (real PDFs, read by
// the page-text program) and web books, with Czech-looking text.
//   bench_fulltext [--mb TOTAL] [--pdf-mb PDF] [--dir FOLDER]
// TOTAL megabytes of plain text in all (default 40), PDF of them in PDF books (default 8): a
// corpus of hundreds of megabytes takes hours to write as PDFs on a small machine. Prints one
// "name value" line per figure.
#include "fulltext/FtHtmlText.h"
#include "fulltext/FtIndex.h"
#include "fulltext/FtIndexer.h"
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
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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

double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? 0 : AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    double totalMb = 40, pdfMb = 8;
    QString dirArg;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mb")
            totalMb = args[i + 1].toDouble();
        else if (args[i] == "--pdf-mb")
            pdfMb = std::min(totalMb, args[i + 1].toDouble());
        else if (args[i] == "--dir")
            dirArg = args[i + 1];
    }
    QTemporaryDir tmp;
    const QString root = dirArg.isEmpty() ? tmp.path() : dirArg;
    QDir().mkpath(root + "/books");
    QFile plain(root + "/plain.txt");
    if (!plain.open(QIODevice::WriteOnly))
        return 1;
    TWords words(60000);
    QList<TFtSource> sources;
    qint64 plainBytes = 0;
    int id = 0;

    // PDF books of 200 pages of about 40 lines.
    QElapsedTimer gen;
    gen.start();
    while (plainBytes < pdfMb * 1e6) {
        ++id;
        const QString folder = root + QStringLiteral("/books/%1/").arg(id);
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("%1.pdf").arg(id);
        QPdfWriter writer(file);
        writer.setResolution(72);
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(9);
        p.setFont(font);
        for (int page = 0; page < 200; ++page) {
            if (page)
                writer.newPage();
            for (int l = 0; l < 40; ++l) {
                QString line = words.Line(10);
                // Now and then a word split at the line's end.
                if (l % 7 == 3)
                    line += QStringLiteral(" roz-");
                if (l % 7 == 4)
                    line = QStringLiteral("dělení ") + line;
                p.drawText(30, 40 + l * 18, line);
                const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
                plain.write(bytes);
                plainBytes += bytes.size();
            }
        }
        p.end();
        sources.append(TFtSource{id, 1, TFtKind::Pdf, file});
    }
    const qint64 pdfBytes = plainBytes;
    const int pdfBooks = id;
    // Web books of 40 chapters.
    while (plainBytes < totalMb * 1e6) {
        ++id;
        const QString folder = root + QStringLiteral("/books/%1/").arg(id);
        QDir().mkpath(folder + "kap");
        for (int c = 0; c < 40; ++c) {
            QByteArray html = "<!DOCTYPE html><html><head><title>Kapitola</title><style>p{margin:0}"
                              "</style><script>var x = 'skript';</script></head><body>";
            for (int para = 0; para < 30; ++para) {
                const QString text = words.Line(40);
                html += "<p>" + text.toHtmlEscaped().toUtf8() + "</p>\n";
                const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
                plain.write(bytes);
                plainBytes += bytes.size();
            }
            html += "</body></html>";
            QFile f(folder +
                    (c == 0 ? QStringLiteral("index.html") : QStringLiteral("kap/%1.html").arg(c)));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(html);
        }
        sources.append(TFtSource{id, 1, TFtKind::Html, folder});
    }
    plain.close();
    Out("corpus_generation_s", gen.elapsed() / 1000.0);
    Out("pdf_books", pdfBooks);
    Out("html_books", id - pdfBooks);
    Out("plain_text_mb", plainBytes / 1e6);
    Out("plain_text_pdf_mb", pdfBytes / 1e6);

    // Extraction alone: the page-text program over every PDF, the HTML parser over every file.
    QElapsedTimer t;
    t.start();
    double extractPdfS = 0;
    for (const TFtSource& s : sources) {
        if (s.Kind == TFtKind::Html && extractPdfS == 0)
            extractPdfS = t.elapsed() / 1000.0;
        if (s.Kind == TFtKind::Pdf) {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            // At the niceness the indexer gives it.
            p.setChildProcessModifier([] { setpriority(PRIO_PROCESS, 0, 10); });
            p.start(kProgram, {s.Path, "1", "2147483647"});
            p.waitForFinished(-1);
        } else {
            QDir d(s.Path);
            QStringList files = {"index.html"};
            for (const QString& f : QDir(s.Path + "kap").entryList(QDir::Files))
                files.append("kap/" + f);
            for (const QString& f : files) {
                QFile in(d.filePath(f));
                in.open(QIODevice::ReadOnly);
                volatile qsizetype n = TFtHtmlText::Extract(in.readAll()).size();
                (void)n;
            }
        }
    }
    const double extractS = t.elapsed() / 1000.0;
    Out("extraction_s", extractS);
    Out("extraction_pdf_s", extractPdfS);

    // Indexing, on a worker thread as the program does it, with a timer on this (the UI)
    // thread measuring its longest stall.
    const QString indexFile = root + "/fulltext.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(indexFile + QLatin1String(suffix));
    {
        TFtIndex create(indexFile, kKey);
    }
    qint64 longestStallMs = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.elapsed() - 5);
        sinceTick.restart();
    });
    ResetPeakRss();
    const qint64 rssBefore = RssKb();
    bool done = false;
    t.restart();
    double indexPdfS = 0;
    QThread* worker = QThread::create([&] {
        // As the indexer's thread runs.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        TFtIndex index(indexFile, kKey);
        for (const TFtSource& s : sources) {
            if (s.Kind == TFtKind::Html && indexPdfS == 0)
                indexPdfS = t.elapsed() / 1000.0;
            QString error;
            const bool ok = s.Kind == TFtKind::Pdf
                                ? TFtIndexer::IndexPdf(
                                      index, s, kProgram, [] { return false; }, &error)
                                : TFtIndexer::IndexHtml(
                                      index, s, [] { return false; }, &error);
            if (!ok)
                std::fprintf(stderr, "book %d: %s\n", s.BookId, qPrintable(error));
        }
        // As the indexer ends a pass.
        index.Optimize();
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
    const double indexS = t.elapsed() / 1000.0;
    Out("indexing_s", indexS);
    Out("indexing_over_extraction", indexS / extractS);
    Out("indexing_pdf_s", indexPdfS);
    Out("indexing_pdf_over_extraction", indexPdfS / extractPdfS);
    Out("indexing_html_over_extraction", (indexS - indexPdfS) / (extractS - extractPdfS));
    Out("indexing_mb_per_s", plainBytes / 1e6 / indexS);
    Out("ui_longest_stall_ms", double(longestStallMs));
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
        Out("index_free_pages_mb", db.Scalar("PRAGMA freelist_count").toDouble() * pageKb / 1024);
    }
    const qint64 indexBytes = QFileInfo(indexFile).size() + QFileInfo(indexFile + "-wal").size();
    Out("index_mb", indexBytes / 1e6);
    Out("index_over_text", double(indexBytes) / plainBytes);

    // Queries: words of middle frequency, as a reader looks for (not "a", "the").
    TFtIndex index(indexFile, kKey);
    QList<QString> queries;
    for (int i = 0; i < 20; ++i)
        queries.append(words.At(200 + int(words.Gen().bounded(5000))) + " " +
                       words.At(200 + int(words.Gen().bounded(5000))));
    for (int i = 0; i < 5; ++i)
        queries.append("\"" + words.At(20 + i) + " " + words.At(30 + i * 3) + "\"");
    QList<double> ms, grepMs;
    int found = 0;
    index.Search("zahřátí"); // the first query reads the file's pages
    for (const QString& q : queries) {
        t.restart();
        found += int(index.Search(q).size());
        ms.append(t.nsecsElapsed() / 1e6);
        const QString needle = q.split(' ').first().remove('"');
        t.restart();
        QProcess grep;
        grep.setStandardOutputFile(QProcess::nullDevice());
        grep.start("grep", {"-F", "-i", "-c", needle, root + "/plain.txt"});
        grep.waitForFinished(-1);
        grepMs.append(t.nsecsElapsed() / 1e6);
    }
    // The worst case: the most frequent words, on nearly every page.
    t.restart();
    index.Search(words.At(0) + " " + words.At(1));
    Out("query_common_words_ms", t.nsecsElapsed() / 1e6);
    Out("query_median_ms", Median(ms));
    Out("query_max_ms", *std::max_element(ms.begin(), ms.end()));
    Out("grep_median_ms", Median(grepMs));
    Out("query_over_grep", Median(ms) / Median(grepMs));
    Out("queries_with_results", found);
    return 0;
}
