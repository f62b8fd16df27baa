/*
 * Tests the download layer end to end against a local HTTPS service simulator. It covers the
 * low-level TFileDownload transfer (streaming, framing, failure kinds, timeouts, rate limits,
 * cancellation, certificate checks), TGetBookThread's progress rounding, whole book jobs that
 * install PDFs and ZIP packages into the books folder of a TdmMain built over a temporary
 * directory, and where the sign-in token is sent. Shared state is the simulator FSim with its PDF
 * publication, the global dmMain and the books folder; cleanup() resets all of these, with
 * scripts, stalls, config and token, after every test. Book jobs report to a TTestTile on the UI
 * thread, and tests read its TTileLog once the job has deleted itself. main() doubles as a
 * child-process entry so a disk-full case can run under a file size limit.
 */
#include "TestZip.h"

#include "net/FileDownload.h"
#include "net/GetBookThread.h"
#include "net/GetCoverThread.h"
#include "net/RESTRequest.h"
#include "net/ServiceApi.h"
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "tools/service/ServiceSimulator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <QStorageInfo>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

using TResult = TFileDownload::TResult;
Q_DECLARE_METATYPE(TSimScript)
Q_DECLARE_METATYPE(TResult)

namespace {

// The fixed seed 42 makes the content identical on every call and run, so FPdf and package
// payloads are reproducible. fillRange writes ASize / 4 words; every size used here is a multiple
// of four, so every byte gets written.
QByteArray RandomBytes(qsizetype ASize)
{
    QByteArray out(ASize, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), ASize / 4);
    return out;
}

// Returns "<missing>" rather than an empty array, so a comparison against expected content fails
// visibly and an absent file is told apart from an empty one.
QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The text a book job reports when the transfer itself fails (truncated, HTTP error, dropped,
// stalled, too slow). Tests compare reported errors against it exactly, and the child process maps
// it to exit code 1.
const QString DownloadFailed = QString::fromUtf8("Publikace se nedá stáhnout.");
// The text reported when a complete answer cannot be installed: a body that is not a PDF, an empty
// body, or a package with a bad entry name. The no-break space must match the job's text byte for
// byte.
const QString Damaged =
    QString::fromUtf8("Publikaci nelze otevřít.\u00A0Data jsou nekompatibilní nebo poškozená.");

// What a tile hears from its download job.
struct TTileLog
{
    // Every value passed to SetProgressValue, in arrival order; tests require it to start at 0,
    // rise strictly and end at 100.
    QList<int> Progress;
    // One entry per RefreshDVersion call; an empty string means the job succeeded.
    QStringList Errors;
    // The demo flag carried by each RefreshDVersion call, parallel to Errors.
    QList<bool> Demos;
    // Becomes true if any slot ran on a thread other than the application's main thread, and never
    // goes back to false.
    bool OffUiThread = false;
};

// Stands in for a tile. ConnectTile wires a job's signals to these slots, so the log records
// exactly what a real tile would hear.
class TTestTile : public QObject
{
    Q_OBJECT

public:
    explicit TTestTile(TTileLog& ALog) : FLog(ALog) {}

public slots:
    void SetProgressValue(int AValue)
    {
        // The |= keeps a single off-thread call visible even if every later call is on the main
        // thread.
        FLog.OffUiThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        FLog.Progress.append(AValue);
    }
    // The job's final report: the error text, or empty on success, and whether a demo was fetched.
    void RefreshDVersion(const QString& AError, bool ADemo)
    {
        FLog.OffUiThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        FLog.Errors.append(AError);
        FLog.Demos.append(ADemo);
    }

private:
    // Only a reference, so the log must outlive the tile. In RunJob the log is declared first and
    // is therefore destroyed after the tile.
    TTileLog& FLog;
};

// A download in a process whose files may not grow beyond a limit, as on a full disk.
// argv: self --child-download <limit bytes> <url> <CA file> <books folder> <id> <format>
// Exit code: 0 installed, 1 "cannot be downloaded", 2 another error, 3 no report, 9x set-up.
int RunDownloadChild(int argc, char** argv)
{
    // The program name plus the seven listed arguments makes eight; any other count is set-up
    // failure 90.
    if (argc != 8)
        return 90;
    QCoreApplication app(argc, argv);
    // a[0] is the program and a[1] the flag; the payload starts at a[2].
    const QStringList a = app.arguments();
    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    // The child is a fresh process, so it must trust the simulator's CA itself, as initTestCase
    // does in the parent.
    if (!cfg.addCaCertificates(a[4]))
        return 91;
    QSslConfiguration::setDefaultConfiguration(cfg);
    // Without this, the default action of SIGXFSZ ends the process, and the parent would see a
    // crash instead of an exit code.
    std::signal(SIGXFSZ, SIG_IGN); // writes past the limit then fail with EFBIG
    // The parent passes 1 << 20 = 1048576 bytes. That is below both the 3 MiB PDF and the 3 MiB
    // package payload, so writing must fail part-way.
    const rlim_t limit = rlim_t(a[2].toLongLong());
    // Soft and hard limits are equal, so the process cannot raise the limit again.
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
        return 92;
    // The aggregate is {id, url, format, catalogue size}; size 0 gives no catalogue size. a[5] is
    // passed as the books folder.
    auto* job = new TGetBookThread({a[6].toInt(), a[3], a[7].toInt(), 0}, false, a[5]);
    // Stays 3 if the thread ends without Finished having set it.
    int result = 3;
    QObject::connect(job, &TGetBookThread::Finished, &app, [&](const QString& AError) {
        // Example: the error "" gives 0, DownloadFailed gives 1 (which noSpace expects), and any
        // other text, such as Damaged, gives 2.
        result = AError.isEmpty() ? 0 : AError == DownloadFailed ? 1 : 2;
    });
    // The event loop ends when the job's thread finishes; result keeps whatever Finished set
    // before that.
    QObject::connect(job, &QThread::finished, &app, &QCoreApplication::quit);
    job->SetTransferTimeout(10000);
    job->Start();
    app.exec();
    return result;
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

    TServiceSimulator FSim;
    // The PDF header followed by 3 << 20 = 3145728 random bytes. This is large enough to arrive in
    // many progress steps and to exceed the child's 1 MiB file limit.
    QByteArray FPdf = "%PDF-1.7\n" + RandomBytes(3 << 20);
    // FSim serves FPdf under this id. Url() defaults to it, and later tests store it under
    // Books()/101/101.pdf.
    static constexpr int PdfId = 101;

    // Data folder for TdmMain; the cover test also writes its 101.png here.
    QTemporaryDir FData;
    // Owns the module whose raw pointer initTestCase publishes as the global dmMain;
    // cleanupTestCase clears that pointer first.
    std::unique_ptr<TdmMain> FModule;
    // Created lazily by tokenStaysWithService, then kept and reused by its later data rows.
    std::unique_ptr<TServiceSimulator> FOther; // a second origin

    QString Url(int AId = PdfId) const
    {
        return FSim.BaseUrl() + QStringLiteral("/download/%1.pdf").arg(AId);
    }
    QString ZipUrl(int AId) const
    {
        return FSim.BaseUrl() + QStringLiteral("/download/%1.zip").arg(AId);
    }
    // The folder book jobs install into, taken from the module; cleanup() empties and recreates it
    // after every test.
    QString Books() const { return FModule->BooksPath(); }

    // Always registers a free publication. packageJob calls this twice with id 201 and expects the
    // second package to be served.
    void AddPublication(int AId, int AFormat, const QByteArray& AData)
    {
        TSimPublication p;
        p.Id = AId;
        p.Format = AFormat;
        p.IsFree = true;
        p.Name = QStringLiteral("Kniha %1").arg(AId);
        p.FileData = AData;
        FSim.AddPublication(p);
    }

    // Runs one job to its end with a tile on this (the UI) thread.
    TTileLog RunJob(TGetBookThread* AJob)
    {
        TTileLog log;
        TTestTile tile(log);
        // The tile is connected before Start, so the first progress value, 0, is not missed.
        AJob->ConnectTile(&tile);
        // A 2 s idle timeout keeps stalled cases short; the simulator's stalls last 20 s.
        AJob->SetTransferTimeout(2000);
        // The QPointer becomes null when the job deletes itself, which is the only end signal the
        // wait uses.
        QPointer<TGetBookThread> job(AJob);
        AJob->Start();
        // QTRY macros process events, delivering the job's queued signals to the tile, and return
        // from the enclosing function on failure, which needs a void function; the lambda provides
        // one inside this value-returning method.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 20000); }(); // it deletes itself
        return log;
    }
    // A catalogue size of 0 gives the job no size to fall back on when the server announces no
    // length.
    TTileLog RunJob(int AId, int AFormat, const QString& AUrl, qint64 AFileSize = 0)
    {
        return RunJob(new TGetBookThread({AId, AUrl, AFormat, AFileSize}, false));
    }
    QStringList BooksContent() const
    {
        // Hidden entries are included, so a leftover temporary dotfile would make comparisons
        // fail.
        return QDir(Books()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        // The simulator must be running before any URL is built from BaseUrl().
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        // Adding the simulator's CA to the default configuration makes every request in this
        // process accept its certificate; untrustedServer depends on no other CA being added.
        QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
        QVERIFY(cfg.addCaCertificates(FSim.CaFile()));
        QSslConfiguration::setDefaultConfiguration(cfg);
        TSimPublication pdf;
        pdf.Id = PdfId;
        // The tests pair format 4 with .pdf links and format 10 with .zip packages.
        pdf.Format = 4;
        pdf.IsFree = true;
        pdf.Name = "Kniha";
        pdf.FileData = FPdf;
        FSim.AddPublication(pdf);

        // The module exists before dmMain points at it, and code under test reaches it through
        // that global.
        FModule = std::make_unique<TdmMain>(FData.path());
        dmMain = FModule.get();
    }
    void cleanupTestCase()
    {
        // The global is cleared before the module is destroyed, so it never points at a deleted
        // object.
        dmMain = nullptr;
        FModule.reset();
    }
    void cleanup()
    {
        // Resets every piece of shared state so tests do not depend on order: config overrides
        // (the token test sets the API base), the token, scripts, and stalls.
        TAppConfig::Reset();
        dmMain->SetValueToUserDefaults(QStringLiteral("userToken"), QString());
        FSim.ClearScripts();
        // Frees stalls a failed test may have left, so their connections do not hold up the next
        // test.
        FSim.ReleaseStalls();
        // The folder is removed and recreated so each test starts with BooksContent() empty but
        // present.
        QDir(Books()).removeRecursively();
        QDir().mkpath(Books());
    }

    void completeTransfer()
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The raw transfer class with no job around it; the output goes to memory.
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        qint64 last = 0;
        int calls = 0;
        dl.SetProgressHandler([&](qint64 AReceived, qint64 ATotal) {
            // Each report must bring more bytes, and each must carry the announced length as
            // total.
            QVERIFY(AReceived > last);
            QCOMPARE(ATotal, qint64(FPdf.size()));
            last = AReceived;
            ++calls;
        });
        QVERIFY2(dl.Run(&out), qPrintable(dl.ErrorString()));
        QCOMPARE(dl.HttpStatus(), 200);
        QCOMPARE(out.data(), FPdf);
        // The last report equals the full size, so the final block is reported too.
        QCOMPARE(last, qint64(FPdf.size()));
        QVERIFY(calls > 1); // streamed in blocks, not at the end
    }

    void noLength_data()
    {
        QTest::addColumn<int>("framing");
        QTest::newRow("chunked") << int(TSimScript::TFraming::Chunked);
        QTest::newRow("close-delimited") << int(TSimScript::TFraming::CloseDelimited);
    }
    void noLength()
    {
        QFETCH(int, framing);
        // The server sends the body without Content-Length, either chunked or ended by closing the
        // connection.
        FSim.AddScript(TSimScript::NoLength("/download/*", TSimScript::TFraming(framing)));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        QVERIFY2(dl.Run(&out), qPrintable(dl.ErrorString()));
        // -1 is what Total() reports when no length was announced; the body must still arrive
        // intact.
        QCOMPARE(dl.Total(), -1);
        QCOMPARE(out.data(), FPdf);
    }

    // Each of these must fail, whatever arrived on the way.
    void failures_data()
    {
        QTest::addColumn<TSimScript>("script");
        QTest::addColumn<TResult>("result");
        // Cut after 100000 of about 3 MiB announced bytes, so the body ends short of
        // Content-Length.
        QTest::newRow("truncated")
            << TSimScript::Truncate("/download/*", 100000) << TResult::Incomplete;
        QTest::newRow("html error page")
            << TSimScript::HtmlError("/download/*", 500) << TResult::HttpError;
        QTest::newRow("not found")
            << TSimScript::Reply("/download/*", 404, "<html>404</html>", "text/html")
            << TResult::HttpError;
        QTest::newRow("dropped") << TSimScript::DropConnection("/download/*")
                                 << TResult::NetworkError;
        // Both stall rows end as TimedOut under the 700 ms timeout set in failures(); the stall
        // itself lasts 20 s.
        QTest::newRow("stall before answer")
            << TSimScript::StallRoute("/download/*", -1, 20000) << TResult::TimedOut;
        QTest::newRow("stall in body")
            << TSimScript::StallRoute("/download/*", 200000, 20000) << TResult::TimedOut;
        // The route redirects to its own path, so the chain never ends and is reported as a
        // network error.
        QTest::newRow("redirect loop")
            << TSimScript::Redirect("/download/*", "/download/101.pdf") << TResult::NetworkError;
        // A redirect from https to plain http is refused, also as a network error.
        QTest::newRow("https to http redirect")
            << TSimScript::Redirect("/download/*", FSim.PlainBaseUrl() + "/download/101.pdf")
            << TResult::NetworkError;
    }
    void failures()
    {
        QFETCH(TSimScript, script);
        QFETCH(TResult, result);
        FSim.AddScript(script);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        // 700 ms bounds the stall cases, keeping every row far below the 10 s check at the end.
        dl.SetTransferTimeout(700);
        QElapsedTimer t;
        t.start();
        QVERIFY(!dl.Run(&out));
        // Stalls are released only after Run returns, so the timeout, not the release, ends the
        // stall rows.
        FSim.ReleaseStalls();
        QCOMPARE(dl.Result(), result);
        QVERIFY(!dl.ErrorString().isEmpty());
        // Any row waiting out the 20 s stall would fail here.
        QVERIFY(t.elapsed() < 10000);
    }

    void unwritableDestination()
    {
        QTemporaryDir dir;
        // Creating the file and then reopening it read-only gives an open device that refuses
        // every write.
        QFile out(dir.filePath("ro"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        QVERIFY(out.open(QIODevice::ReadOnly));
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        // QIODevice prints this warning when written to read-only; QTest also fails if the warning
        // is not printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ReadOnly device"));
        QVERIFY(!dl.Run(&out));
        QCOMPARE(dl.Result(), TResult::WriteFailed);
    }

    void cancel()
    {
        // The server sends 1000 bytes and then idles, so at least one progress report arrives
        // before the stall.
        FSim.AddScript(TSimScript::StallRoute("/download/*", 1000, 20000));
        std::atomic<bool> stop{false};
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        // Run polls this check; the first progress report flips it, so Run must notice the cancel
        // while the server is idle, not after 20 s.
        dl.SetCancelCheck([&] { return stop.load(); });
        dl.SetProgressHandler([&](qint64, qint64) { stop = true; });
        QVERIFY(!dl.Run(&out));
        FSim.ReleaseStalls();
        QCOMPARE(dl.Result(), TResult::Cancelled);
    }

    // A line slower than the minimum rate over a whole window fails, however steadily it moves;
    // one just above it is waited for.
    void tooSlow_data()
    {
        QTest::addColumn<qint64>("block");
        QTest::addColumn<bool>("completes");
        // 100 bytes every 100 ms is 1000 bytes/s, just below the 1024 bytes/s minimum set below.
        QTest::newRow("1000 bytes/s") << qint64(100) << false;
        // 256 KiB every 100 ms is about 2.5 MiB/s, so the 3 MiB file finishes in roughly 1.2 s.
        QTest::newRow("fast enough") << qint64(256 << 10) << true;
    }
    void tooSlow()
    {
        QFETCH(qint64, block);
        QFETCH(bool, completes);
        FSim.AddScript(TSimScript::Trickle("/download/*", block, 100));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{QNetworkRequest(QUrl(Url()))};
        dl.SetTransferTimeout(2000);
        // Minimum rate 1024 bytes/s judged over a 500 ms window.
        dl.SetMinimumRate(1024, 500);
        QElapsedTimer t;
        t.start();
        QCOMPARE(dl.Run(&out), completes);
        if (completes) {
            QCOMPARE(out.data(), FPdf);
        } else {
            QCOMPARE(dl.Result(), TResult::TooSlow);
            QVERIFY(dl.Received() > 0); // it moved, only too slowly
            // Data keeps arriving, so the 2 s idle timeout never fires; ending below 2 s shows the
            // rate rule ended the transfer.
            QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        }
    }

    // A server whose certificate no trusted CA signed is refused.
    void untrustedServer()
    {
        TServiceSimulator other;
        TSimStartOptions options;
        // The certificate comes from a CA that initTestCase never added to the default
        // configuration.
        options.Cert = TSimCertKind::UnknownCa;
        QVERIFY(other.Start(options));
        // The same publication is copied, so the certificate is the only difference from FSim.
        TSimPublication pdf = FSim.Publication(PdfId);
        other.AddPublication(pdf);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TFileDownload dl{
            QNetworkRequest(QUrl(other.BaseUrl() + QStringLiteral("/download/%1.pdf").arg(PdfId)))};
        QVERIFY(!dl.Run(&out));
        QCOMPARE(dl.Result(), TResult::NetworkError);
        // The refusal happens before any body byte is written.
        QVERIFY(out.data().isEmpty());
    }

    // Rounding is half to even, clamped to 100, and 0 when the whole is unknown. Examples: 1/8 =
    // 12.5 gives 12, 3/8 = 37.5 gives 38, 5/200 = 2.5 gives 2, 199/200 = 99.5 gives 100, and 3/1
    // gives 100.
    void percent_data()
    {
        QTest::addColumn<qint64>("part");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<int>("percent");
        QTest::newRow("none") << qint64(0) << qint64(1000) << 0;
        QTest::newRow("12.5 to even") << qint64(1) << qint64(8) << 12;
        QTest::newRow("37.5 to even") << qint64(3) << qint64(8) << 38;
        QTest::newRow("0.5 to even") << qint64(1) << qint64(200) << 0;
        QTest::newRow("2.5 to even") << qint64(5) << qint64(200) << 2;
        QTest::newRow("above half") << qint64(1001) << qint64(2000) << 50;
        QTest::newRow("99.5 to even") << qint64(199) << qint64(200) << 100;
        QTest::newRow("all") << qint64(5) << qint64(5) << 100;
        QTest::newRow("large") << qint64(3) << qint64(1) << 100;
        QTest::newRow("unknown whole") << qint64(5) << qint64(0) << 0;
        // 2^31 / 2^32 = 0.5 gives 50. part * 100 here exceeds 32 bits, so the computation must
        // stay 64-bit.
        QTest::newRow("4 GiB file") << (qint64(1) << 31) << (qint64(1) << 32) << 50;
    }
    void percent()
    {
        QFETCH(qint64, part);
        QFETCH(qint64, whole);
        QFETCH(int, percent);
        QCOMPARE(TGetBookThread::Percent(part, whole), percent);
    }

    void pdfJob()
    {
        // Format 4 with no catalogue size; the length comes from the server.
        const TTileLog log = RunJob(PdfId, 4, Url());
        QCOMPARE(log.Errors, QStringList{QString()});
        // A PDF job installs to Books()/<id>/<id>.pdf.
        QCOMPARE(ReadAll(Books() + "/101/101.pdf"), FPdf);
        QCOMPARE(BooksContent(), QStringList{"101"}); // no temporary file left
        // Every slot ran on the UI thread, so the job's signals were delivered across threads.
        QVERIFY(!log.OffUiThread);
        // More than three values, starting at 0, ending at 100 and strictly rising: no value is
        // reported twice.
        QVERIFY(log.Progress.size() > 3);
        QCOMPARE(log.Progress.first(), 0);
        QCOMPARE(log.Progress.last(), 100);
        for (qsizetype i = 1; i < log.Progress.size(); ++i)
            QVERIFY(log.Progress[i] > log.Progress[i - 1]);
        // The download carried the standard headers.
        const QList<TSimRequest> got = FSim.RequestsTo("/download/101.pdf");
        QVERIFY(!got.isEmpty());
        // The download request carried the client key header and a non-empty Device-type.
        QVERIFY(got.last().Header("client") == TAppConfig::ClientKey());
        QVERIFY(!got.last().Header("Device-type").isEmpty());
    }

    // A failed download or update leaves the earlier file exactly as it was.
    void pdfFailuresKeepEarlierFile_data()
    {
        QTest::addColumn<TSimScript>("script");
        QTest::addColumn<QString>("error");
        // Cut after 500000 bytes; the job must not install the partial body.
        QTest::newRow("truncated") << TSimScript::Truncate("/download/*", 500000) << DownloadFailed;
        QTest::newRow("html error page")
            << TSimScript::HtmlError("/download/*", 500) << DownloadFailed;
        // The stall comes after 100000 bytes, so the job gives up on an idle line mid-body.
        QTest::newRow("stall") << TSimScript::StallRoute("/download/*", 100000, 20000)
                               << DownloadFailed;
        QTest::newRow("dropped") << TSimScript::DropConnection("/download/*") << DownloadFailed;
        // Complete answers whose body is no PDF file.
        QTest::newRow("html page, 200")
            << TSimScript::Reply("/download/*", 200, "<html><body>Přihlaste se</body></html>",
                                 "text/html")
            << Damaged;
        // A 200 answer with an empty body is damaged, not a transfer failure.
        QTest::newRow("empty body")
            << TSimScript::Reply("/download/*", 200, "", "application/pdf") << Damaged;
        // Never idle, but slower than the slowest rate waited for (1000 bytes a second).
        QTest::newRow("trickling")
            << TSimScript::Trickle("/download/*", 100, 100) << DownloadFailed;
    }
    void pdfFailuresKeepEarlierFile()
    {
        QFETCH(TSimScript, script);
        QFETCH(QString, error);
        FSim.AddScript(script);
        // The slow-line rule over a shorter window than a minute.
        const TGetBookThread::TLimits limits = TGetBookThread::DefaultLimits();
        // The transfer timeout is kept, and the rate rule becomes 1024 bytes/s over 600 ms, so the
        // trickling row fails quickly. The scope guard restores the limits even when a check
        // returns early.
        TGetBookThread::SetDefaultLimits({limits.TransferTimeoutMs, 1024, 600});
        const auto restore = qScopeGuard([limits] { TGetBookThread::SetDefaultLimits(limits); });
        QDir().mkpath(Books() + "/101");
        // Plants an earlier version; TTestZip::Write serves here as a plain file writer.
        TTestZip::Write(Books() + "/101/101.pdf", "earlier version");
        const TTileLog log = RunJob(PdfId, 4, Url());
        QCOMPARE(log.Errors, QStringList{error});
        QCOMPARE(ReadAll(Books() + "/101/101.pdf"), QByteArray("earlier version"));
        // No temporary or partial file is left beside the folder.
        QCOMPARE(BooksContent(), QStringList{"101"});
        if (error == DownloadFailed)
            QVERIFY(log.Progress.last() < 100); // a complete answer reached 100 on arrival
    }

    void failedFirstDownloadCreatesNoFolder()
    {
        FSim.AddScript(TSimScript::HtmlError("/download/*", 404));
        const TTileLog log = RunJob(PdfId, 4, Url());
        QCOMPARE(log.Errors, QStringList{DownloadFailed});
        // With no earlier version, a failed job does not even create the 101 folder.
        QCOMPARE(BooksContent(), QStringList());
    }

    // No length announced: the catalogue's size stands in, the value still ends at 100.
    void progressWithoutLength()
    {
        FSim.AddScript(TSimScript::NoLength("/download/*"));
        // The catalogue size given equals the file's size, so percentages follow it.
        const TTileLog log = RunJob(PdfId, 4, Url(), FPdf.size());
        QCOMPARE(log.Errors, QStringList{QString()});
        QVERIFY(log.Progress.size() > 3);
        QCOMPARE(log.Progress.last(), 100);
        // The value before the last is still below 100, so 100 comes only when the job ends, not
        // from an early clamp.
        QVERIFY(log.Progress[log.Progress.size() - 2] < 100);
        QCOMPARE(ReadAll(Books() + "/101/101.pdf"), FPdf);
    }

    void packageJob()
    {
        // A shorthand for building package entries.
        const auto file = TTestZip::File;
        // Format 10 is a ZIP package; the 1 MiB random entry barely compresses, so the download
        // spans many progress steps.
        AddPublication(
            201, 10,
            TTestZip::Build({file("index.html", "<html>v1</html>"), file("js/a.js", "a1"),
                             file("old.css", "old"), file("data.bin", RandomBytes(1 << 20))}));
        TTileLog log = RunJob(201, 10, ZipUrl(201));
        QCOMPARE(log.Errors, QStringList{QString()});
        QCOMPARE(ReadAll(Books() + "/201/index.html"), QByteArray("<html>v1</html>"));
        QCOMPARE(log.Progress.first(), 0);
        QCOMPARE(log.Progress.last(), 100);
        // The package path must report exactly 90 at some point, while values still rise strictly.
        QVERIFY(log.Progress.contains(90));
        for (qsizetype i = 1; i < log.Progress.size(); ++i)
            QVERIFY(log.Progress[i] > log.Progress[i - 1]);

        // The update overwrites and keeps what the new package lacks.
        AddPublication(
            201, 10,
            TTestZip::Build({file("index.html", "<html>v2</html>"), file("js/b.js", "b2")}));
        // The same id again: an update over the existing folder.
        log = RunJob(201, 10, ZipUrl(201));
        QCOMPARE(log.Errors, QStringList{QString()});
        QCOMPARE(ReadAll(Books() + "/201/index.html"), QByteArray("<html>v2</html>"));
        // An update merges: files the new package lacks (a.js, old.css) survive, and new ones
        // (b.js) are added.
        QCOMPARE(ReadAll(Books() + "/201/js/a.js"), QByteArray("a1"));
        QCOMPARE(ReadAll(Books() + "/201/js/b.js"), QByteArray("b2"));
        QCOMPARE(ReadAll(Books() + "/201/old.css"), QByteArray("old"));
        QCOMPARE(BooksContent(), QStringList{"201"});
    }

    void badPackageKeepsEarlierDownload_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Not a ZIP at all.
        QTest::newRow("html page")
            << QByteArray("<html><body>Chyba serveru</body></html>") << Damaged;
        // The second entry climbs out of 201 into the neighbouring 202 folder.
        QTest::newRow("escaping name")
            << TTestZip::Build(
                   {TTestZip::File("index.html", "x"), TTestZip::File("../202/index.html", "evil")})
            << Damaged;
        // A file entry where the earlier install keeps a user_files folder holding the reader's
        // own data.
        QTest::newRow("file over the reader's folder")
            << TTestZip::Build(
                   {TTestZip::File("index.html", "x"), TTestZip::File("user_files", "x")})
            << Damaged;
    }
    void badPackageKeepsEarlierDownload()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        AddPublication(201, 10, body);
        // Sets up an earlier install, user data inside it and a neighbour, all of which must
        // survive every row.
        QDir().mkpath(Books() + "/201");
        QDir().mkpath(Books() + "/202");
        QDir().mkpath(Books() + "/201/user_files");
        TTestZip::Write(Books() + "/201/index.html", "earlier");
        TTestZip::Write(Books() + "/201/user_files/photo.jpg", "photo");
        TTestZip::Write(Books() + "/202/index.html", "neighbour");
        const TTileLog log = RunJob(201, 10, ZipUrl(201));
        QCOMPARE(log.Errors, QStringList{error});
        QCOMPARE(ReadAll(Books() + "/201/index.html"), QByteArray("earlier"));
        QCOMPARE(ReadAll(Books() + "/201/user_files/photo.jpg"), QByteArray("photo"));
        QCOMPARE(ReadAll(Books() + "/202/index.html"), QByteArray("neighbour"));
        // No new folder or leftover appears next to the two existing ones.
        QCOMPARE(BooksContent(), (QStringList{"201", "202"}));
    }

    // The record picks what is fetched: the demo's own id and folder, or the full publication
    // when the demo's record is missing.
    void demoDownloads()
    {
        AddPublication(102, 4, "%PDF-demo");
        TSqlDb& db = FModule->Db();
        // Only the three rows below exist, so lookups cannot hit other records.
        db.Exec("delete from book");
        const QString insert = QStringLiteral(
            "insert into book (id, version, dversion, link, format, demoPublicationId, isDemo) "
            "values (%1, 1, 0, '%2', 4, %3, %4)");
        // 101 is a full book whose demo is 102; 102 is marked as a demo; 103 is full with demo id
        // 0, which names no row.
        db.Exec(insert.arg(101).arg(Url(101)).arg(102).arg(0));
        db.Exec(insert.arg(102).arg(Url(102)).arg(0).arg(1));
        // 103's link serves 101's file, so the check below finds FPdf stored under 103's own id.
        db.Exec(insert.arg(103).arg(Url(101)).arg(0).arg(0));

        TBookMetaData withDemo(101);
        // The true argument requests the demo, so the job looks up 101's record and fetches 102.
        TTileLog log = RunJob(new TGetBookThread(withDemo, true));
        QCOMPARE(log.Errors, QStringList{QString()});
        QCOMPARE(log.Demos, QList<bool>{true});
        QCOMPARE(ReadAll(Books() + "/102/102.pdf"), QByteArray("%PDF-demo"));
        // Only the demo's folder appears; the full book 101 is not fetched.
        QCOMPARE(BooksContent(), QStringList{"102"});

        TBookMetaData noDemo(103);
        log = RunJob(new TGetBookThread(noDemo, true));
        QCOMPARE(log.Errors, QStringList{QString()});
        QCOMPARE(ReadAll(Books() + "/103/103.pdf"), FPdf);
    }

    // A tile that goes away while its job runs hears nothing more; the job still ends.
    void destroyedTileHearsNothing()
    {
        // The server sends 1000000 of about 3 MiB bytes and then idles, holding the job
        // mid-transfer.
        FSim.AddScript(TSimScript::StallRoute("/download/*", 1000000, 20000));
        TTileLog log;
        auto* tile = new TTestTile(log);
        auto* job = new TGetBookThread({PdfId, Url(), 4, 0}, false);
        job->ConnectTile(tile);
        QPointer<TGetBookThread> alive(job);
        job->Start();
        // Waits until one connection is stalled, so the job is known to be mid-body.
        QVERIFY(FSim.WaitForStalled(1, 10000));
        // The tile must have heard real progress before it is deleted.
        QTRY_VERIFY(!log.Progress.isEmpty() && log.Progress.last() > 0);
        delete tile;
        // Deleting the tile clears the job's reference to it at once, before the job runs again.
        QCOMPARE(job->frmCover(), nullptr);
        // Anything heard after this would raise the count checked below.
        const qsizetype heard = log.Progress.size();
        FSim.ReleaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
        QCOMPARE(log.Progress.size(), heard);
        QVERIFY(log.Errors.isEmpty());
        QCOMPARE(ReadAll(Books() + "/101/101.pdf"), FPdf); // the file is still stored

        // The same through DetachTile, with the tile alive.
        FSim.AddScript(TSimScript::StallRoute("/download/*", 1000000, 20000));
        TTileLog log2;
        TTestTile tile2(log2);
        job = new TGetBookThread({PdfId, Url(), 4, 0}, false);
        job->ConnectTile(&tile2);
        alive = job;
        job->Start();
        QVERIFY(FSim.WaitForStalled(1, 10000));
        QTRY_VERIFY(!log2.Progress.isEmpty());
        // Detaching cuts the link even though tile2 stays alive; the job must then report nothing
        // more.
        job->DetachTile();
        const qsizetype heard2 = log2.Progress.size();
        FSim.ReleaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
        QCOMPARE(log2.Progress.size(), heard2);
        QVERIFY(log2.Errors.isEmpty());
    }

    // No room on the disk: the job fails with its message, nothing half-written is left and
    // an earlier download stays readable.
    void noSpace_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("pdf") << 4;
        QTest::newRow("package") << 10;
    }
    void noSpace()
    {
        QFETCH(int, format);
        // PDF rows use 101; package rows use 301, whose 3 MiB random entry barely compresses, so
        // both exceed the child's 1 MiB limit.
        const int id = format == 4 ? PdfId : 301;
        if (format != 4)
            AddPublication(id, format,
                           TTestZip::Build({TTestZip::File("index.html", "<html>new</html>"),
                                            TTestZip::File("big.bin", RandomBytes(3 << 20))}));
        const QString folder = Books() + QStringLiteral("/%1").arg(id);
        const QString old = folder + (format == 4 ? QStringLiteral("/%1.pdf").arg(id)
                                                  : QStringLiteral("/index.html"));
        QVERIFY(QDir().mkpath(folder));
        {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        QProcess child;
        // The child's output appears in this test's output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Reruns this test binary; main() sees the flag and calls RunDownloadChild with these
        // seven arguments.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child-download", QString::number(1 << 20),
                     format == 4 ? Url(id) : ZipUrl(id), FSim.CaFile(), Books(),
                     QString::number(id), QString::number(format)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 1 means the child's job reported DownloadFailed, not another error and not a
        // crash.
        QCOMPARE(child.exitCode(), 1);
        QCOMPARE(ReadAll(old), QByteArray("earlier"));
        QCOMPARE(BooksContent(), QStringList{QString::number(id)});
        // The folder holds only the earlier file: nothing partial or temporary.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(old).fileName()});
    }

    // The sign-in token reaches the service's own https origin only: not another origin (the
    // second simulator), not plain http, not after a redirect has left the service, also when
    // a later redirect comes back. The files still arrive.
    void tokenStaysWithService_data()
    {
        QTest::addColumn<QString>("kind"); // book, cover or api
        QTest::addColumn<int>("route");
        // Indexes into this list are the route values in the test's enum, in the same order.
        const char* const routes[] = {"service",
                                      "other https",
                                      "other http",
                                      "service http",
                                      "redirect to other",
                                      "redirect there and back",
                                      "redirect within the service"};
        // Three kinds times seven routes, minus three api routes, gives 18 rows.
        for (const char* kind : {"book", "cover", "api"})
            for (int route = 0; route < 7; ++route) {
                if (QByteArray(kind) == "api" && (route == 1 || route == 2 || route == 3))
                    continue; // API requests always go to the base URL
                QTest::addRow("%s, %s", kind, routes[route]) << QString::fromLatin1(kind) << route;
            }
    }
    void tokenStaysWithService()
    {
        QFETCH(QString, kind);
        QFETCH(int, route);
        // Values 0 to 6 match the order of routes in the data function.
        enum
        {
            Own,
            OtherHttps,
            OtherHttp,
            OwnHttp,
            RedirectToOther,
            ThereAndBack,
            WithinService
        };
        // The second simulator is started once and reused by later rows.
        if (!FOther) {
            FOther = std::make_unique<TServiceSimulator>();
            QVERIFY2(FOther->Start(), qPrintable(FOther->ErrorString()));
        }
        const QByteArray cover = "cover bytes";
        // Both origins serve the same publication with a cover. Clearing requests and scripts
        // makes the counts below cover this row only.
        for (TServiceSimulator* sim : {&FSim, FOther.get()}) {
            TSimPublication p = FSim.Publication(PdfId);
            p.CoverData = cover;
            sim->AddPublication(p);
            sim->ClearRequests();
            sim->ClearScripts();
        }
        const QString token = QStringLiteral("tajny-token-42");
        // API requests go to FSim's API base.
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        dmMain->SetValueToUserDefaults(QStringLiteral("userToken"), token);
        const QString path = kind == "book"    ? QStringLiteral("/download/101.pdf")
                             : kind == "cover" ? QStringLiteral("/covers/101.png")
                                               : QStringLiteral("/api/client");
        QString link = FSim.BaseUrl() + path;
        if (route == OtherHttps)
            link = FOther->BaseUrl() + path;
        else if (route == OtherHttp)
            link = FOther->PlainBaseUrl() + path;
        else if (route == OwnHttp)
            link = FSim.PlainBaseUrl() + path;
        if (route == RedirectToOther || route == ThereAndBack) {
            // One redirect only, so in ThereAndBack the request that returns to the service is
            // served rather than redirected again.
            TSimScript out = TSimScript::Redirect(path, FOther->BaseUrl() + path);
            out.Times = 1;
            FSim.AddScript(out);
        }
        if (route == ThereAndBack)
            FOther->AddScript(TSimScript::Redirect(path, FSim.BaseUrl() + path, 307));
        if (route == WithinService) {
            // A single 301 to the same path with a query, staying at the service.
            TSimScript moved = TSimScript::Redirect(path, path + "?moved=1", 301);
            moved.Times = 1;
            FSim.AddScript(moved);
        }

        if (kind == "book") {
            const TTileLog log = RunJob(PdfId, 4, link);
            QCOMPARE(log.Errors, QStringList{QString()});
            QCOMPARE(ReadAll(Books() + "/101/101.pdf"), FPdf);
        } else if (kind == "cover") {
            QObject tile;
            bool told = false;
            auto* job = new TGetCoverThread(
                &tile, [&] { told = true; }, PdfId, link, FData.path() + "/");
            QPointer<TGetCoverThread> alive(job);
            job->Start();
            QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
            QVERIFY(told);
            QCOMPARE(ReadAll(FData.path() + "/101.png"), cover);
            // Removed so the next cover row cannot pass on a stale file.
            QFile::remove(FData.path() + "/101.png");
        } else {
            TRESTRequest request(TRESTRequest::TMethod::Get, QStringLiteral("client"));
            TServiceApi::SetStandardRESTParams(request);
            QCOMPARE(request.Header(QStringLiteral("Authorization")), token);
            QString error;
            QVERIFY2(request.Execute(&error), qPrintable(error));
            QJsonObject answer;
            QVERIFY(request.Response.JSONObject(answer));
            QCOMPARE(answer.value("status").toString(), QStringLiteral("ok"));
        }

        // Collects the Authorization header of each request an origin received, in order.
        const auto tokens = [&](const TServiceSimulator& ASim) {
            QStringList seen;
            for (const TSimRequest& r : ASim.Requests())
                seen.append(r.Header("Authorization"));
            return seen;
        };
        const QStringList own = tokens(FSim);
        const QStringList other = tokens(*FOther);
        // Where the request went: the service first unless the link names the other origin.
        const bool atHome = route == Own || route == OwnHttp || route == WithinService;
        // Expected counts: ThereAndBack reaches the service, then the other origin, then the
        // service again, so 2; WithinService is 2 at the service; Own, OwnHttp and RedirectToOther
        // are 1; links naming the other origin are 0.
        QCOMPARE(own.size(), route == ThereAndBack || route == WithinService ? 2
                             : atHome || route == RedirectToOther            ? 1
                                                                             : 0);
        // The other origin sees one request unless the route stays at home.
        QCOMPARE(other.size(), atHome ? 0 : 1);
        // Joined headers must be empty: no request to the other origin carried a token.
        QVERIFY2(other.join("").isEmpty(), qPrintable(other.join(",")));
        if (route == Own || route == RedirectToOther || route == ThereAndBack ||
            route == WithinService)
            QCOMPARE(own.first(), token); // the service itself gets it
        if (route == WithinService)
            QCOMPARE(own.last(), token); // also after a redirect that stays there
        if (route == OwnHttp)
            QCOMPARE(own.first(), QString()); // not over plain http
        if (route == ThereAndBack)
            QCOMPARE(own.last(), QString()); // nor after the chain has left the service
    }

    // A package that downloads small and unpacks larger than the free space: refused before
    // unpacking, with the message about space; the earlier version stays and the disk is not
    // filled. The books folder lies on a small tmpfs.
    void packageLargerThanFreeSpace()
    {
        QTemporaryDir home;
        const QString small = home.filePath("books");
        QVERIFY(QDir().mkpath(small));
        // Mounting needs privileges, so the test is skipped where that fails. The 4 MiB size is
        // below the 6 MiB unpacked payload.
        if (mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                  "size=4m") != 0)
            QSKIP("no tmpfs can be mounted here (needs root)");
        // Unmounts on every return path, including failed checks; MNT_DETACH detaches even while
        // the folder is still busy.
        struct TUnmount
        {
            QString Path;
            ~TUnmount() { umount2(QFile::encodeName(Path).constData(), MNT_DETACH); }
        } unmount{small};
        // About 20 kB to download, 6 MB unpacked.
        AddPublication(
            301, 10,
            TTestZip::Build({TTestZip::File("index.html", "<html>new</html>"),
                             TTestZip::File("pages/zeros.bin", QByteArray(6 << 20, '\0'))}));
        QVERIFY(QDir().mkpath(small + "/301"));
        TTestZip::Write(small + "/301/index.html", "earlier");
        const QStorageInfo volume(small);
        // Free space before the job. Equal free space afterwards shows nothing was left on the
        // volume, neither the download nor a partial unpack.
        const qint64 freeBefore = volume.bytesAvailable();

        // The third argument points the job at the small volume instead of Books().
        const TTileLog log = RunJob(new TGetBookThread({301, ZipUrl(301), 10, 0}, false, small));
        QCOMPARE(log.Errors, QStringList{QString::fromUtf8("V zařízení není dostatek místa. "
                                                           "Uvolněte prosím místo v zařízení a "
                                                           "opakujte stažení.")});
        QCOMPARE(ReadAll(small + "/301/index.html"), QByteArray("earlier"));
        QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"301"});
        QStorageInfo after(small);
        QCOMPARE(after.bytesAvailable(), freeBefore);
    }

    void cancelledJobInstallsNothing()
    {
        FSim.AddScript(TSimScript::StallRoute("/download/*", 1000000, 20000));
        TTileLog log;
        TTestTile tile(log);
        auto* job = new TGetBookThread({PdfId, Url(), 4, 0}, false);
        job->ConnectTile(&tile);
        QPointer<TGetBookThread> alive(job);
        job->Start();
        QVERIFY(FSim.WaitForStalled(1, 10000));
        // Cancels while the server is idle mid-body.
        job->Cancel();
        // 5 s is far below the 20 s stall, so the cancel itself must end the wait.
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
        // A cancelled job reports no error to its tile.
        QVERIFY(log.Errors.isEmpty());
        // A first download that was cancelled leaves no folder.
        QCOMPARE(BooksContent(), QStringList());
    }
};

int main(int argc, char** argv)
{
    // Child mode is checked before any QCoreApplication exists, because RunDownloadChild creates
    // its own.
    if (argc > 1 && QByteArray(argv[1]) == "--child-download")
        return RunDownloadChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDownload test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_download.moc"
