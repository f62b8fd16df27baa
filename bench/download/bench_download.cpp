// Downloads and installs a 200 MB PDF and a 200 MB HTML5 package (2,000 files) from the service
// simulator on loopback, and sets the figures against baselines run in the same go:
//   PDF      against copying the same bytes plus the bare loopback transfer;
//   package  extraction against libzip inflating every entry to memory, and `unzip -q`.
// The client side runs in a child process, so that its peak memory is its own and not the
// simulator's. Usage: bench_download [size in MB, default 200]
#include "net/FileDownload.h"
#include "net/GetBookThread.h"
#include "net/PackageInstaller.h"
#include "tools/service/ServiceSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <zip.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

// Measures a publication download and a package install against simple baselines, in two roles of
// the same program. The parent makes or reuses the inputs, starts the service simulator, registers
// both files as free publications and times the copy, libzip and unzip baselines. It then starts
// itself again with "--client", the base URL, CA file, books folder and archive path. The child
// prints "name value" lines, which the parent parses into a map and prints as figures and ratios.
// With "--extract", only extraction is compared with libzip, and no simulator is started.
constexpr int PdfId = 1;
constexpr int PackageId = 2;
constexpr int PackageFiles = 2000;
// Each figure of a repeated measurement is the best (smallest) of this many runs.
constexpr int Runs = 3;

void Print(const char* AFormat, auto... AArgs)
{
    // Flushes after each line so that nothing waits in stdio's buffer while stdout is a pipe, as
    // it is in the child.
    std::printf(AFormat, AArgs...);
    std::fflush(stdout);
}

qint64 PeakRssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line looks like "VmHWM:   123456 kB": dropping the six-character key, trimming and
    // splitting on spaces leaves the number in kB as the first field; -1 if the line is missing.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void ResetPeakRss()
{
    QFile f("/proc/self/clear_refs");
    // On Linux, writing "5" to clear_refs resets the peak resident size to the current one, so a
    // later VmHWM reading covers only what came after.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Text that deflates like markup (about 3:1); every fourth file is incompressible like images.
QByteArray MakeFileContent(QRandomGenerator& AGen, int AIndex, qsizetype ASize)
{
    QByteArray out;
    out.reserve(ASize + 32);
    // Files 3, 7, 11, … are filled with random 32-bit words, ASize / 4 of them, which deflate
    // hardly at all.
    if (AIndex % 4 == 3) {
        out.resize(ASize);
        AGen.fillRange(reinterpret_cast<quint32*>(out.data()), ASize / 4);
        return out;
    }
    static const char* const words[] = {
        "<p>",      "kniha",  "publikace", "</p>",   "class=\"text\"",
        "kapitola", "strana", "<div>",     "</div>", "obsah",
        "function", "return", "var",       "čtení",  "poznámka"};
    // Appends a word, a newline one time in eight (else a space), a number 0–999 and a space, then
    // truncates the overshoot to exactly ASize.
    while (out.size() < ASize) {
        out += words[AGen.bounded(int(std::size(words)))];
        out += AGen.bounded(8) == 0 ? '\n' : ' ';
        out += QByteArray::number(AGen.bounded(1000));
        out += ' ';
    }
    out.resize(ASize);
    return out;
}

bool EnsureInputs(const QString& ADir, qint64 ABytes, QString& APdf, QString& AZip)
{
    QDir().mkpath(ADir);
    APdf = ADir + QStringLiteral("/book-%1.pdf").arg(ABytes);
    AZip = ADir + QStringLiteral("/book-%1.zip").arg(ABytes);
    // The fixed seed gives the same content whenever the files are made in the same order.
    QRandomGenerator gen(2718);
    // The download stores only what starts as a PDF file does.
    const auto startsAsPdf = [&APdf] {
        QFile f(APdf);
        return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
    };
    // The PDF is made again when its size differs from the one asked for, or when it does not
    // start with "%PDF-".
    if (QFileInfo(APdf).size() != ABytes || !startsAsPdf()) {
        Print("making %s\n", qPrintable(APdf));
        QFile f(APdf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The blocks are 1 MiB. The first block (left == ABytes) gets the PDF signature, and the
        // last write is cut to what is left, so sizes that are not whole MiB come out exact.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = ABytes; left > 0; left -= block.size()) {
            gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            if (left == ABytes)
                block.replace(0, 5, "%PDF-");
            f.write(block.constData(), qMin<qint64>(left, block.size()));
        }
    }
    // Only the archive's existence is checked. It is written as ".part" and renamed after
    // zip_close succeeds, so an interrupted run never leaves a half archive that would pass this
    // check.
    if (!QFileInfo::exists(AZip)) {
        Print("making %s (%d files)\n", qPrintable(AZip), PackageFiles);
        const QString part = AZip + ".part";
        QFile::remove(part);
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(part).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za)
            return false;
        // Integer division: 200 MiB is 209,715,200 bytes, so each of the 2,000 files gets 104,857
        // bytes and the remainder is dropped.
        const qsizetype each = qsizetype(ABytes / PackageFiles);
        for (int i = 0; i < PackageFiles; ++i) {
            const QByteArray data = MakeFileContent(gen, i, each);
            // libzip reads the data only at zip_close, after `data` is gone, so it gets a malloc'd
            // copy; the last argument of zip_source_buffer tells libzip to free it.
            void* copy = malloc(size_t(data.size()));
            memcpy(copy, data.constData(), size_t(data.size()));
            zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1);
            // Entry 0 is index.html; the others go into folders of a hundred, e.g. i = 250 gives
            // kapitola2/strana250.html.
            const QByteArray name =
                i == 0 ? QByteArray("index.html")
                       : QStringLiteral("kapitola%1/strana%2.html").arg(i / 100).arg(i).toUtf8();
            if (zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8) < 0)
                return false;
        }
        if (zip_close(za) != 0 || !QFile::rename(part, AZip))
            return false;
    }
    return true;
}

double Seconds(const QElapsedTimer& ATimer)
{
    return double(ATimer.nsecsElapsed()) / 1e9;
}

double CopyBaseline(const QString& ASource, const QString& ATarget)
{
    // The timer covers opening, the copy loop and close, but not removing the target. Open and
    // read errors are not checked.
    QElapsedTimer t;
    t.start();
    QFile in(ASource), out(ATarget);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buf.data(), buf.size())) > 0;)
        out.write(buf.constData(), n);
    out.close();
    const double s = Seconds(t);
    QFile::remove(ATarget);
    return s;
}

double LibzipBaseline(const QString& AZip)
{
    QElapsedTimer t;
    t.start();
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(AZip).constData(), ZIP_RDONLY, &err);
    if (!za)
        return -1;
    QByteArray buf(256 * 1024, Qt::Uninitialized);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        // Each entry is inflated to its end into the same 256 KB buffer and the bytes are thrown
        // away. zip_discard closes the archive without writing.
        while (zip_fread(f, buf.data(), zip_uint64_t(buf.size())) > 0) {
        }
        zip_fclose(f);
    }
    zip_discard(za);
    return Seconds(t);
}

double UnzipBaseline(const QString& AZip, const QString& ADir)
{
    // The folder is emptied before and after, so every run extracts into an empty folder. -o
    // overwrites without asking. Any nonzero result, including unzip not starting, gives -1.
    QDir(ADir).removeRecursively();
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute("unzip", {"-q", "-o", AZip, "-d", ADir});
    const double s = Seconds(t);
    QDir(ADir).removeRecursively();
    return rc == 0 ? s : -1;
}

// The tile's side of a download job, on the main thread, which also notes how late its own
// timer runs (a blocked UI thread would show here) and when progress moved.
class TBenchTile : public QObject
{
    Q_OBJECT

public:
    QElapsedTimer Clock;
    QList<QPair<qint64, int>> Steps; // ms, value
    QString Error;
    bool Done = false;

public slots:
    // Each step is stored with the milliseconds since Clock started, for the gap figure in RunJob.
    void SetProgressValue(int AValue) { Steps.append({Clock.elapsed(), AValue}); }
    void RefreshDVersion(const QString& AError, bool)
    {
        // This report is taken as the end of the job: an empty error means success.
        Error = AError;
        Done = true;
    }
};

struct TJobFigures
{
    double Seconds = 0;
    qint64 PeakRssGrowthKb = 0;
    qint64 MaxUiLagMs = 0;
    qint64 MaxGapAfter90Ms = 0; // longest time between progress steps while extracting
    QString Error;
};

TJobFigures RunJob(const QString& AUrl, int AId, int AFormat, const QString& ABooks)
{
    TJobFigures fig;
    TBenchTile tile;
    // After the reset, VmHWM equals the current resident size, so the later peak minus this value
    // is the job's growth.
    ResetPeakRss();
    const qint64 rssBefore = PeakRssKb();
    auto* job = new TGetBookThread(TGetBookThread::TTarget{AId, AUrl, AFormat, 0}, false, ABooks);
    job->ConnectTile(&tile);
    QEventLoop loop;
    // The job's signals to the tile are delivered on this thread while the loop runs; the loop
    // ends when the job's thread finishes.
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer lag;
    lag.setInterval(5);
    QElapsedTimer tick;
    // The timer should fire every 5 ms, so anything beyond that is lateness. For example, a
    // timeout 37 ms after the last one records 32 ms.
    QObject::connect(&lag, &QTimer::timeout, [&] {
        fig.MaxUiLagMs = qMax(fig.MaxUiLagMs, tick.elapsed() - 5);
        tick.restart();
    });
    tile.Clock.start();
    tick.start();
    lag.start();
    job->Start();
    loop.exec();
    fig.Seconds = double(tile.Clock.nsecsElapsed()) / 1e9;
    fig.PeakRssGrowthKb = PeakRssKb() - rssBefore;
    fig.Error = tile.Done ? tile.Error : QStringLiteral("no report");
    // A gap counts only between a step above 90 and the previous step at or above 90. For example,
    // steps at 1000 ms (90), 1400 ms (95) and 2100 ms (100) give gaps of 400 and 700, so the
    // result is 700.
    qint64 prev = -1;
    for (const auto& [ms, value] : tile.Steps) {
        if (value > 90 && prev >= 0)
            fig.MaxGapAfter90Ms = qMax(fig.MaxGapAfter90Ms, ms - prev);
        if (value >= 90)
            prev = ms;
    }
    return fig;
}

// A device that forgets what it is given: the transfer without any disk.
class TNullDevice : public QIODevice
{
protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Claims every byte written, so the download runs at full speed with no storage behind it.
    qint64 writeData(const char*, qint64 ALen) override { return ALen; }
};

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Extraction against the libzip baseline only, alternating, wall and CPU time of each run.
int RunExtractOnly(const QString& AZip, const QString& ADir)
{
    // Five pairs, each a libzip run followed at once by an installer run into an emptied folder,
    // so both see the same machine load. The first failed install ends the mode with 1.
    for (int i = 0; i < 5; ++i) {
        double cpu = CpuSeconds();
        const double lib = LibzipBaseline(AZip);
        const double libCpu = CpuSeconds() - cpu;
        QDir(ADir).removeRecursively();
        QElapsedTimer t;
        t.start();
        cpu = CpuSeconds();
        TPackageInstaller installer(AZip, ADir);
        if (!installer.Install())
            return 1;
        const double ours = Seconds(t), oursCpu = CpuSeconds() - cpu;
        Print("libzip %.3f s (cpu %.3f)  extraction %.3f s (cpu %.3f)  ratio %.2f (cpu %.2f)\n",
              lib, libCpu, ours, oursCpu, ours / lib, oursCpu / libCpu);
    }
    QDir(ADir).removeRecursively();
    return 0;
}

int RunClient(const QStringList& AArgs)
{
    // base url, CA file, books folder, zip path
    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    // The simulator's CA is added to the default SSL configuration, so every request the child
    // makes trusts the simulator.
    cfg.addCaCertificates(AArgs.value(1));
    QSslConfiguration::setDefaultConfiguration(cfg);
    const QString base = AArgs.value(0);
    const QString books = AArgs.value(2);
    const QString pdfUrl = base + QStringLiteral("/download/%1.pdf").arg(PdfId);
    const QString zipUrl = base + QStringLiteral("/download/%1.zip").arg(PackageId);

    // Shared machines are noisy: every figure is the best of a few runs.
    QElapsedTimer t;
    // The large start value lets the first run's time win the qMin.
    double transfer = 1e9;
    for (int i = 0; i < Runs; ++i) {
        TNullDevice null;
        null.open(QIODevice::WriteOnly);
        t.restart();
        TFileDownload bare{QNetworkRequest(QUrl(pdfUrl))};
        // Exit codes 2 to 5 name the failing stage; the parent prints the code it gets.
        if (!bare.Run(&null))
            return 2;
        transfer = qMin(transfer, Seconds(t));
    }
    Print("transfer %.3f\n", transfer);

    TJobFigures pdf;
    for (int i = 0; i < Runs; ++i) {
        const TJobFigures run = RunJob(pdfUrl, PdfId, 4, books);
        if (!run.Error.isEmpty())
            return 3;
        // The whole figure set of the fastest PDF run is kept, so memory and lag come from the
        // same run as the time.
        if (i == 0 || run.Seconds < pdf.Seconds)
            pdf = run;
    }
    Print("pdf %.3f\npdf_rss_kb %lld\npdf_ui_lag_ms %lld\n", pdf.Seconds, pdf.PeakRssGrowthKb,
          pdf.MaxUiLagMs);
    const TJobFigures pkg = RunJob(zipUrl, PackageId, 10, books);
    if (!pkg.Error.isEmpty())
        return 4;
    Print("package %.3f\npackage_rss_kb %lld\npackage_ui_lag_ms %lld\npackage_gap_ms %lld\n",
          pkg.Seconds, pkg.PeakRssGrowthKb, pkg.MaxUiLagMs, pkg.MaxGapAfter90Ms);

    // Extraction alone, from the same archive, into a fresh folder and over an earlier copy,
    // each run right after a run of the libzip baseline, so that both meet the same load; CPU
    // time (all threads) as well, which the load of other processes hardly moves.
    double fresh = 1e9, update = 1e9, lib = 1e9, libCpu = 1e9, freshCpu = 1e9;
    for (int i = 0; i < Runs; ++i) {
        double cpu = CpuSeconds();
        lib = qMin(lib, LibzipBaseline(AArgs.value(3)));
        libCpu = qMin(libCpu, CpuSeconds() - cpu);
        QDir(books + "/extract").removeRecursively();
        cpu = CpuSeconds();
        t.restart();
        // The first install goes into an emptied folder (fresh). The second goes over the copy it
        // just made (update).
        TPackageInstaller first(AArgs.value(3), books + "/extract");
        if (!first.Install())
            return 5;
        fresh = qMin(fresh, Seconds(t));
        freshCpu = qMin(freshCpu, CpuSeconds() - cpu);
        t.restart();
        TPackageInstaller again(AArgs.value(3), books + "/extract");
        if (!again.Install())
            return 5;
        update = qMin(update, Seconds(t));
    }
    Print("extract %.3f\nextract_update %.3f\nlibzip %.3f\nlibzip_cpu %.3f\nextract_cpu %.3f\n",
          fresh, update, lib, libCpu, freshCpu);
    QDir(books + "/extract").removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The child gets the arguments after "--client": base URL, CA file, books folder, archive
    // path.
    if (args.value(0) == "--client")
        return RunClient(args.mid(1));

    // The first argument is the size unless it is missing or an option, so "--extract" alone still
    // means 200. mb << 20 turns MB into bytes, e.g. 200 gives 209,715,200.
    const qint64 mb =
        args.isEmpty() || args.value(0).startsWith("--") ? 200 : args.value(0).toLongLong();
    QString pdfPath, zipPath;
    if (!EnsureInputs(EKV_BENCH_DATA_DIR, mb << 20, pdfPath, zipPath)) {
        Print("cannot make the inputs in %s\n", EKV_BENCH_DATA_DIR);
        return 1;
    }
    TServiceSimulator sim;
    // In "--extract" mode the simulator is not started, though the publications are still added to
    // it.
    if (!args.contains("--extract") && !sim.Start()) {
        Print("simulator: %s\n", qPrintable(sim.ErrorString()));
        return 1;
    }
    for (const auto& [id, format, path] :
         {std::tuple{PdfId, 4, pdfPath}, std::tuple{PackageId, 10, zipPath}}) {
        TSimPublication p;
        p.Id = id;
        p.Format = format;
        p.IsFree = true;
        p.Name = QStringLiteral("Bench %1").arg(id);
        p.FilePath = path;
        sim.AddPublication(p);
    }
    // The work folder is removed when `work` goes out of scope.
    QTemporaryDir work(QString(EKV_BENCH_DATA_DIR) + "/run-XXXXXX");
    const QString books = work.filePath("books");
    QDir().mkpath(books);
    if (args.contains("--extract"))
        return RunExtractOnly(zipPath, books + "/extract");

    // Warm the page cache so that every run reads the inputs from memory alike.
    CopyBaseline(pdfPath, work.filePath("warm"));
    CopyBaseline(zipPath, work.filePath("warm"));
    // The three baselines take turns in each run, so each meets the same conditions.
    double copy = 1e9, libzip = 1e9, unzip = 1e9;
    for (int i = 0; i < Runs; ++i) {
        copy = qMin(copy, CopyBaseline(pdfPath, work.filePath("copy.pdf")));
        libzip = qMin(libzip, LibzipBaseline(zipPath));
        unzip = qMin(unzip, UnzipBaseline(zipPath, work.filePath("unzip")));
    }

    QProcess client;
    // The child's stderr goes straight to the terminal; its stdout is kept for parsing.
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(app.applicationFilePath(),
                 {"--client", sim.BaseUrl(), sim.CaFile(), books, zipPath});
    QEventLoop wait;
    QObject::connect(&client, &QProcess::finished, &wait, &QEventLoop::quit);
    // If the child did not start, there is no finished signal to wait for.
    if (client.state() != QProcess::NotRunning)
        wait.exec();
    std::map<std::string, double> f;
    // Only lines with exactly two space-separated fields are taken. A name the child never printed
    // reads as 0 from the map.
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.split(' ');
        if (kv.size() == 2)
            f[kv[0].toStdString()] = kv[1].toDouble();
    }
    if (client.exitCode() != 0) {
        Print("client failed (%d)\n", client.exitCode());
        return 1;
    }
    const double mbf = double(mb);
    // The smaller of the two baseline figures (before the client, and beside its extraction).
    libzip = qMin(libzip, f["libzip"] > 0 ? f["libzip"] : libzip);
    Print("\nPublication download, %lld MB each, loopback HTTPS\n", mb);
    Print("baseline copy of the PDF          %7.3f s  (%.0f MB/s)\n", copy, mbf / copy);
    Print("baseline loopback transfer        %7.3f s  (%.0f MB/s)\n", f["transfer"],
          mbf / f["transfer"]);
    // The PDF job is set against copying the file plus the bare transfer, since it does both.
    Print(
        "PDF job (download + store)        %7.3f s  ratio to copy+transfer %.2f (target <= 1.5)\n",
        f["pdf"], f["pdf"] / (copy + f["transfer"]));
    Print("  peak memory growth %.1f MB, longest UI-thread delay %.0f ms\n",
          f["pdf_rss_kb"] / 1024.0, f["pdf_ui_lag_ms"]);
    Print("baseline libzip inflate to memory %7.3f s  (%.0f MB/s)\n", libzip, mbf / libzip);
    Print("baseline unzip -q                 %7.3f s\n", unzip);
    Print("extraction (check + stage + move) %7.3f s  ratio to libzip %.2f (target <= 1.3), "
          "to unzip %.2f (target < 1)\n",
          f["extract"], f["extract"] / libzip, f["extract"] / unzip);
    Print("  the same over an earlier copy   %7.3f s  ratio to libzip %.2f\n", f["extract_update"],
          f["extract_update"] / libzip);
    Print("  CPU time, all threads           %7.3f s  libzip %.3f s, ratio %.2f\n",
          f["extract_cpu"], f["libzip_cpu"], f["extract_cpu"] / f["libzip_cpu"]);
    Print("package job (download + install)  %7.3f s\n", f["package"]);
    Print("  peak memory growth %.1f MB, longest UI-thread delay %.0f ms, longest progress gap "
          "while extracting %.0f ms\n",
          f["package_rss_kb"] / 1024.0, f["package_ui_lag_ms"], f["package_gap_ms"]);
    return 0;
}

#include "bench_download.moc"
