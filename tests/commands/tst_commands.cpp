// The publication commands of a cover tile against a real keyed database, the service simulator
// (access checks, removals, downloads) and the real alerts answered in advance. Readers are the
// real reader base made through the reader factory.
#include "../package/TestZip.h"

#include "app/core/PlatformExtensionsLinux.h"
#include "app/core/SslTrust.h"
#include "app/shell/AlertForm.h"
#include "fulltext/FtIndexer.h"
#include "net/GetBookThread.h"
#include "net/JobThread.h"
#include "readers/CustomReaderForm.h"
#include "readers/ReaderFactory.h"
#include "readers/ReaderHost.h"
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "tools/service/ServiceSimulator.h"
#include "ui/CoverCommands.h"
#include "ui/CoverDetail.h"
#include "ui/CoverForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>

#include <sys/mount.h>

// Lets data-driven rows carry a TSimScript column.
Q_DECLARE_METATYPE(TSimScript)

namespace {

QByteArray RandomBytes(qsizetype ASize, quint32 ASeed = 7)
{
    QByteArray out(ASize, Qt::Uninitialized);
    QRandomGenerator gen(ASeed);
    // The seeded generator fills ASize/4 32-bit words. The same size and seed give the same bytes
    // on every run, so a downloaded file can be compared with FPdf or FDemoPdf.
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), ASize / 4);
    return out;
}

// Random bytes that start the way a PDF file does, as the download checks.
QByteArray PdfBytes(qsizetype ASize, quint32 ASeed = 7)
{
    // replace keeps the size and overwrites only the first five bytes.
    return RandomBytes(ASize, ASeed).replace(0, 5, "%PDF-");
}

QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    // "<missing>" makes a missing file fail any comparison with expected content, even an empty
    // one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Object names of the alert buttons, handed to TfrmAlert::AnswerNext to choose the answer: yes, no
// and OK.
const QString Confirm = QStringLiteral("btnYes");
const QString Decline = QStringLiteral("btnNo");
const QString Ok = QStringLiteral("btnOK");

// The main window's reader registry, as the commands see it.
class TTestMainWindow : public QWidget, public TReaderHost
{
public:
    QList<QPointer<QObject>> Readers;
    // Matches on the "BookID" property. QPointer entries of deleted readers are null and skipped,
    // so a deleted reader no longer counts as open.
    QObject* FindReader(int ABookID) const override
    {
        for (const QPointer<QObject>& r : Readers)
            if (r && r->property("BookID").toInt() == ABookID)
                return r.data();
        return nullptr;
    }
    void AddReader(QObject* AReader) override { Readers.append(AReader); }
    void RemoveReader(QObject* AReader) override { Readers.removeAll(AReader); }
    // Never opens a detail dialog.
    bool OpenBookDetail(int) override { return false; }
};

// A reader that refuses to close, as one with unsaved work would.
class TStubbornReader : public TCustomReaderForm
{
protected:
    // Ignoring the close event keeps the window open, which the removal must then report as a
    // failure.
    void closeEvent(QCloseEvent* AEvent) override { AEvent->ignore(); }
};

// Records what the opening asks of it, in order.
class TTargetReader : public TCustomReaderForm
{
public:
    explicit TTargetReader(QStringList* ALog) : FLog(ALog) {}
    // Logs the book, then lets the base show it; openAt checks that the target comes before the
    // book.
    void ShowBook(int ABookID) override
    {
        FLog->append(QStringLiteral("book %1").arg(ABookID));
        TCustomReaderForm::ShowBook(ABookID);
    }
    void ShowTarget(const TReaderTarget& ATarget) override
    {
        // Only logged, page then file with a space between; the base is not called.
        FLog->append(QStringLiteral("target %1 %2").arg(ATarget.Page).arg(ATarget.File));
    }

private:
    QStringList* FLog;
};

// The free space the disk reports, for the thresholds.
class TFixedSpace : public TPlatformExtensionsLinux
{
public:
    // -1 by default. The space verdict treats -1 as unknown and lets a download go ahead.
    qint64 Free = -1;
    qint64 GetFreeDiskSpace(const QString&) override { return Free; }
};

// Records the web pages handed to the system.
class TUrlLog : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // A slot, because QDesktopServices::setUrlHandler calls the handler by method name;
    // initTestCase installs it for http and https.
    void Open(const QUrl& AUrl) { Urls.append(AUrl); }
};

// A detail dialog that runs a command while it is open and records the tile's calls.
class TRecordingDetail : public QWidget, public TCoverDetail
{
public:
    // Static, because the tile creates the dialog through the factory and the test reads these
    // after the dialog is gone.
    static inline QStringList Calls;
    static inline std::function<int(TfrmCover*)> Body;
    QWidget* Window() override { return this; }
    // Body plays the dialog's run, and its return is the button chosen; without a body the result
    // is -1.
    int ShowBookDetail(int, TfrmCover* ATile) override { return Body ? Body(ATile) : -1; }
    void PrepareButtons(bool AEnabled) override
    {
        Calls << QStringLiteral("PrepareButtons %1").arg(AEnabled);
    }
    void ProgressShow(int AType) override { Calls << QStringLiteral("ProgressShow %1").arg(AType); }
    void ProgressRefresh(double AValue) override
    {
        // A run of refreshes is recorded once, and only the last value is kept in Last.
        if (Calls.isEmpty() || !Calls.last().startsWith(QLatin1String("ProgressRefresh")))
            Calls << QStringLiteral("ProgressRefresh");
        Last = AValue;
    }
    void ProgressHide() override { Calls << QStringLiteral("ProgressHide"); }
    static inline double Last = -1;
};

struct TBook
{
    // Defaults: format 4 (PDF), version 1 with nothing downloaded (DVersion 0), free, no sign-in,
    // access allowed, allowed on the device, no demo.
    int Id = 0;
    QString Name;
    int Format = 4;
    int Version = 1;
    int DVersion = 0;
    int IsFree = 1;
    int LoginRequired = 0;
    int AccessAllowed = 1;
    int OnDevice = 1;
    int DemoId = 0;
    int IsDemo = 0;
    qint64 FileSize = 0;
};

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

    TServiceSimulator FSim;
    QTemporaryDir FData;
    std::unique_ptr<TdmMain> FModule;
    std::unique_ptr<TTestMainWindow> FMain;
    TUrlLog FUrls;
    // Both are PDF-like, but with different sizes and seeds, so a full file and a demo file never
    // compare equal.
    QByteArray FPdf = PdfBytes(1 << 20);
    QByteArray FDemoPdf = PdfBytes(200000, 9);
    // The kinds of readers the factory made, in order.
    QList<TReaderFactory::TKind> FCreated;
    // Read by the factory at creation time, so a test sets it before it opens a reader.
    bool FStubbornReaders = false;
    bool FTargetReaders = false;
    QStringList FTargetLog;
    TSimAccount FAccount;

    // Ids of the full PDF, its demo and the web package. Service routes such as
    // /api/user/remove-publication/10 end in them.
    static constexpr int Full = 10;
    static constexpr int Demo = 11;
    static constexpr int Package = 20;

    // Goes through the global module: the one from initTestCase, or the one databaseFailure swaps
    // in.
    TSqlDb& Db() { return dmMain->Db(); }
    QString Books() const { return dmMain->BooksPath(); }
    // Publication AId of AFormat at version 2 with version 1 downloaded: the path of its main
    // file, which says "version 1"; empty when it cannot be written.
    QString AddVersionOne(int AId, int AFormat)
    {
        // Version 2 is offered and version 1 is recorded as downloaded, so an update is available.
        AddBook({.Id = AId, .Name = "Kniha", .Format = AFormat, .Version = 2, .DVersion = 1});
        // Packages (format 10 or above) keep index.html in their folder; PDFs keep <id>.pdf.
        const QString old = Books() + QStringLiteral("%1/%2").arg(AId).arg(
                                          AFormat >= 10 ? QStringLiteral("index.html")
                                                        : QStringLiteral("%1.pdf").arg(AId));
        QDir().mkpath(QFileInfo(old).path());
        QFile f(old);
        // 9 is the byte count of "version 1"; a short write also counts as failure.
        if (!f.open(QIODevice::WriteOnly) || f.write("version 1") != 9)
            return QString();
        return old;
    }
    QString PdfFile(int AId) const { return Books() + QStringLiteral("%1/%1.pdf").arg(AId); }

    void AddBook(const TBook& B)
    {
        // The row is deleted first, so a publication can be added again with other fields.
        Db().Prepare(QStringLiteral("delete from book where id = ?")).BindAll({B.Id}).Run();
        // Links point at the simulator's download route, .zip for packages and .pdf otherwise.
        // Downloads counts requests by this path.
        const QString link =
            FSim.BaseUrl() +
            QStringLiteral("/download/%1.%2").arg(B.Id).arg(B.Format >= 10 ? "zip" : "pdf");
        Db().Prepare(QStringLiteral(
                         "insert into book (id, version, dversion, link, name, format, dcover, "
                         "isfree, approved, loginrequired, accessallowed, accessallowedondevice, "
                         "fileSize, demoPublicationId, isDemo) values (?, ?, ?, ?, ?, ?, 1, ?, 1, "
                         "?, ?, ?, ?, ?, ?)"))
            .BindAll({B.Id, B.Version, B.DVersion, link, B.Name, B.Format, B.IsFree,
                      B.LoginRequired, B.AccessAllowed, B.OnDevice, B.FileSize, B.DemoId, B.IsDemo})
            .Run();
    }
    // The full PDF publication with its demo.
    void AddPdfWithDemo(int AFullDVersion = 0, int AFullVersion = 1, int ADemoDVersion = 0,
                        int ADemoVersion = 1)
    {
        // The full version's FileSize is FPdf's size, which the free-space check compares with the
        // disk. The demo gives none.
        AddBook({.Id = Full,
                 .Name = "Kniha",
                 .Version = AFullVersion,
                 .DVersion = AFullDVersion,
                 .DemoId = Demo,
                 .FileSize = FPdf.size()});
        AddBook({.Id = Demo,
                 .Name = "Ukázka",
                 .Version = ADemoVersion,
                 .DVersion = ADemoDVersion,
                 .IsDemo = 1});
    }
    void SignIn()
    {
        // Signing in is only these two user defaults. The token is what the device check sends in
        // its Authorization header.
        dmMain->SetValueToUserDefaults(QStringLiteral("userLogged"), QStringLiteral("1"));
        dmMain->SetValueToUserDefaults(QStringLiteral("userToken"), FAccount.Token);
    }
    void StoreFile(int AId, const QByteArray& AData)
    {
        QDir().mkpath(Books() + QString::number(AId));
        QFile f(PdfFile(AId));
        // A failing QVERIFY returns only from this helper; the calling test goes on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(AData);
    }
    int DVersionInDb(int AId)
    {
        // A fresh read from the database, unlike tile.BookMetaData(), which is the tile's own
        // copy.
        TBookMetaData r(AId);
        return r.DVersion();
    }
    QStringList AlertTexts()
    {
        QStringList out;
        // Taking the alerts clears them, so each call sees only what was shown since the last one;
        // cleanup fails on any left over.
        for (const TAlertRecord& a : TfrmAlert::TakeShownAlerts())
            out << a.Caption + QStringLiteral(": ") + a.Text;
        return out;
    }
    void RegisterReaders()
    {
        // One creator per kind. It records the kind and picks the reader class from the flags each
        // time a reader is made.
        auto creator = [this](TReaderFactory::TKind AKind) {
            return [this, AKind](QWidget*) -> TCustomReaderForm* {
                FCreated.append(AKind);
                if (FTargetReaders)
                    return new TTargetReader(&FTargetLog);
                return FStubbornReaders ? new TStubbornReader : new TCustomReaderForm;
            };
        };
        TReaderFactory::Register(TReaderFactory::TKind::Pdf, creator(TReaderFactory::TKind::Pdf));
        TReaderFactory::Register(TReaderFactory::TKind::Html5,
                                 creator(TReaderFactory::TKind::Html5));
    }
    static void WaitIdle(TfrmCover& ATile)
    {
        // Idle means no download running and no command waiting for a check or a removal. 20 s
        // leaves room for the slow-line scripts.
        QTRY_VERIFY_WITH_TIMEOUT(!ATile.IsDownloadidng() && !ATile.HasPendingCommand(), 20000);
    }
    int Downloads(int AId) const
    {
        int n = 0;
        for (const TSimRequest& r : FSim.Requests())
            if (r.Path.startsWith(QStringLiteral("/download/%1.").arg(AId)))
                ++n;
        return n;
    }
    int AccessChecks(int AId) const
    {
        return int(FSim.RequestsTo(QStringLiteral("/api/user/access-allowed-on-device/%1").arg(AId))
                       .size());
    }

private slots:
    void initTestCase()
    {
        // The simulator must run before its URL and CA are used.
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        // Trusting the simulator's CA lets TLS connections to it verify.
        TSslTrust::AddCaFile(FSim.CaFile());
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        FModule = std::make_unique<TdmMain>(FData.path());
        dmMain = FModule.get();
        FMain = std::make_unique<TTestMainWindow>();
        TReaderHost::Register(FMain.get());
        // Alerts in these tests are answered only through AnswerNext.
        TfrmAlert::SetFailUnanswered(true);
        // Web pages the commands open reach FUrls instead of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &FUrls, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &FUrls, "Open");
        RegisterReaders();
    }
    void cleanupTestCase()
    {
        // The reverse of setup: handlers first, the host unregistered before its window is
        // deleted, and the global cleared before its module.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        TReaderHost::Unregister(FMain.get());
        FMain.reset();
        dmMain = nullptr;
        FModule.reset();
    }
    void init()
    {
        FSim.Reset();
        TSimAccount a;
        a.Id = 1;
        a.Email = QStringLiteral("ctenar@example.com");
        a.Password = QStringLiteral("ctenar123");
        a.AccessAll = true;
        FAccount = FSim.AddAccount(a);
        // The full version and its demo as free PDF publications with the contents the downloads
        // are compared with.
        for (auto [id, data] : {std::pair{Full, FPdf}, std::pair{Demo, FDemoPdf}}) {
            TSimPublication p;
            p.Id = id;
            p.Format = 4;
            p.IsFree = true;
            p.Name = id == Full ? QStringLiteral("Kniha") : QStringLiteral("Ukázka");
            p.FileData = data;
            FSim.AddPublication(p);
        }
        TSimPublication pkg;
        pkg.Id = Package;
        pkg.Format = 10;
        pkg.IsFree = true;
        pkg.Name = QStringLiteral("Web");
        // A zip with one file in a subfolder. "v2" in index.html is the text the full-text test
        // searches for.
        pkg.FileData = TTestZip::Build({TTestZip::File("index.html", "<html>v2</html>"),
                                        TTestZip::File("js/app.js", "var v = 2;")});
        FSim.AddPublication(pkg);
        // Book rows and opening records are cleared, so each test starts with an empty library.
        for (const char* table : {"book", "bookopened"})
            Db().Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // Signed out, through the setter: the module keeps the user defaults in memory too.
        dmMain->SetValueToUserDefaults(QStringLiteral("userLogged"), QStringLiteral("0"));
        dmMain->SetValueToUserDefaults(QStringLiteral("userToken"), QString());
        QDir(Books()).removeRecursively();
        QDir().mkpath(Books());
        FCreated.clear();
        FStubbornReaders = false;
        FTargetReaders = false;
        FTargetLog.clear();
        FUrls.Urls.clear();
    }
    void cleanup()
    {
        // Scripts are dropped and held requests released before waiting for the job threads, so a
        // stalled request does not hold the wait.
        FSim.ClearScripts();
        FSim.ReleaseStalls();
        QVERIFY(TJobThread::WaitForAll(20000));
        // Readers left open are deleted; stubborn ones ignore a close but not a delete.
        for (const QPointer<QObject>& r : std::as_const(FMain->Readers))
            delete r.data();
        FMain->Readers.clear();
        const QList<TAlertRecord> left = TfrmAlert::TakeShownAlerts();
        TfrmAlert::ResetTestHook();
        // Alerts a test did not take fail it, and the first one's text is shown.
        QVERIFY2(left.isEmpty(), left.isEmpty() ? "" : qPrintable(left.first().Text));
    }

    void spaceVerdict_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("verdict");
        using S = TCoverCommands::TSpace;
        // Enough from 3 times the size, Warn from 1.1 times, Refuse below that. Unknown free space
        // (-1) and size 0 give Enough.
        QTest::newRow("plenty") << qint64(10000) << qint64(1000) << int(S::Enough);
        QTest::newRow("exactly 3 times") << qint64(3000) << qint64(1000) << int(S::Enough);
        QTest::newRow("just below 3 times") << qint64(2999) << qint64(1000) << int(S::Warn);
        QTest::newRow("exactly 1.1 times") << qint64(1100) << qint64(1000) << int(S::Warn);
        QTest::newRow("just below 1.1 times") << qint64(1099) << qint64(1000) << int(S::Refuse);
        // 1010 × 1.1 = 1111 exactly, so 1111 free is just enough for Warn.
        QTest::newRow("1.1 times of an odd size") << qint64(1111) << qint64(1010) << int(S::Warn);
        QTest::newRow("none free") << qint64(0) << qint64(1000) << int(S::Refuse);
        QTest::newRow("size 0, none free") << qint64(0) << qint64(0) << int(S::Enough);
        QTest::newRow("unknown free") << qint64(-1) << qint64(1000) << int(S::Enough);
        // 5 GiB against 2 GiB is 2.5 times, below 3 times.
        QTest::newRow("2 GiB file") << (qint64(5) << 30) << (qint64(2) << 30) << int(S::Warn);
    }
    void spaceVerdict()
    {
        QFETCH(qint64, free);
        QFETCH(qint64, size);
        QFETCH(int, verdict);
        QCOMPARE(int(TCoverCommands::SpaceVerdict(free, size)), verdict);
    }

    void accessRules_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("loginRequired");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("accessAllowed");
        QTest::addColumn<QString>("alert");
        // Formats 4 and 12 pass. 7 and 3 are refused as unsupported. 5 passes the format check in
        // the "no right" row.
        QTest::newRow("pdf") << 4 << 0 << false << 1 << QString();
        QTest::newRow("html5") << 12 << 0 << false << 1 << QString();
        QTest::newRow("unknown format")
            << 7 << 0 << false << 1
            << "Chyba: Publikace je ve formátu, který není touto aplikací podporován.";
        QTest::newRow("sign-in needed")
            << 4 << 1 << false << 1
            << "Přihlášení: Pro přístup k této publikaci je nutné přihlášení.";
        QTest::newRow("sign-in needed, signed in") << 4 << 1 << true << 1 << QString();
        QTest::newRow("no right") << 5 << 0 << true << 0
                                  << "Oprávnění k publikaci: Pro přístup k této publikaci nyní "
                                     "nemáte oprávnění.";
        // Unsupported format, sign-in missing and no right all at once: only the format alert is
        // shown, so the format is checked first.
        QTest::newRow("format before sign-in")
            << 3 << 1 << false << 0
            << "Chyba: Publikace je ve formátu, který není touto aplikací podporován.";
    }
    void accessRules()
    {
        QFETCH(int, format);
        QFETCH(int, loginRequired);
        QFETCH(bool, signedIn);
        QFETCH(int, accessAllowed);
        QFETCH(QString, alert);
        AddBook({.Id = Full,
                 .Name = "Kniha",
                 .Format = format,
                 .LoginRequired = loginRequired,
                 .AccessAllowed = accessAllowed});
        if (signedIn)
            SignIn();
        TfrmCover tile;
        tile.SetBookId(Full);
        if (!alert.isEmpty())
            TfrmAlert::AnswerNext(Ok);
        // For the full version: its metadata when it may go on, null once an alert has been shown.
        TBookMetaData* r = tile.Commands().CheckAccess(false);
        QCOMPARE(r != nullptr, alert.isEmpty());
        QCOMPARE(AlertTexts(), alert.isEmpty() ? QStringList() : QStringList{alert});
        // No demo: nothing to act on, nothing said.
        QVERIFY(!tile.Commands().CheckAccess(true));
        QCOMPARE(tile.Commands().GetPublicationId(true), 0);
        QCOMPARE(tile.Commands().GetPublicationName(true), QString());
    }

    // Signed out, a free publication downloads without asking the service; the tile shows the
    // download, then records the version and offers reading.
    void downloadSignedOut()
    {
        // Version 3 is offered and nothing is downloaded, signed out.
        AddPdfWithDemo(0, 3);
        TfrmCover tile;
        tile.SetBookId(Full);
        TfrmAlert::AnswerNext(Confirm);
        // Opening the menu sets its items' state before the action is triggered.
        tile.PopupMenu1Popup();
        tile.MenuItem(TCoverCommand::Download)->trigger();
        QCOMPARE(AlertTexts(), QStringList{"Dotaz: Skutečně stáhnout Kniha?"});
        // The download starts as soon as it is confirmed. DowType 1 marks a download of the full
        // version, and the demo download is disabled meanwhile.
        QVERIFY(tile.IsDownloadidng());
        QCOMPARE(tile.DowType(), 1);
        QVERIFY(tile.IsProgressVisible());
        QCOMPARE(tile.Ribbon(), 3); // "ribbon4"
        QVERIFY(!tile.MenuItem(TCoverCommand::DownloadDemo)->isEnabled());
        WaitIdle(tile);
        // Signed out, the service is not asked about the device.
        QCOMPARE(AccessChecks(Full), 0);
        QCOMPARE(ReadAll(PdfFile(Full)), FPdf);
        // The recorded version is the offered one, 3, both in the tile and in the database.
        QCOMPARE(tile.BookMetaData().DVersion(), 3);
        QCOMPARE(DVersionInDb(Full), 3);
        QCOMPARE(tile.DowType(), 0);
        QVERIFY(!tile.IsProgressVisible());
        // The bar is hidden but left at 100.
        QCOMPARE(tile.ProgressValue(), 100);
        QCOMPARE(tile.Ribbon(), 1); // "ribbon2": current
        tile.PopupMenu1Popup();
        QVERIFY(tile.MenuItem(TCoverCommand::Read)->isVisible());
        QVERIFY(tile.MenuItem(TCoverCommand::Read)->isEnabled());
        QVERIFY(!tile.MenuItem(TCoverCommand::Download)->isVisible());
    }

    void declinedDownload()
    {
        AddPdfWithDemo();
        TfrmCover tile;
        tile.SetBookId(Full);
        // Declined: asked once, and nothing requested.
        TfrmAlert::AnswerNext(Decline);
        tile.DownloadBook();
        QCOMPARE(AlertTexts().size(), 1);
        QVERIFY(!tile.IsDownloadidng());
        QCOMPARE(Downloads(Full), 0);
    }

    void accessCheck_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<bool>("alert");
        // No body leaves the simulator's own answer, which allows the account. Only status "ok"
        // with the boolean true lets the download go.
        QTest::newRow("allowed") << QByteArray() << true << false;
        QTest::newRow("not on this device")
            << QByteArray(R"({"status":"ok","accessAllowedOnDevice":false})") << false << true;
        QTest::newRow("not ok") << QByteArray(R"({"status":"failed","accessAllowedOnDevice":true})")
                                << false << true;
        QTest::newRow("flag missing") << QByteArray(R"({"status":"ok"})") << false << true;
        // The string "true" is not taken as the boolean.
        QTest::newRow("flag as text")
            << QByteArray(R"({"status":"ok","accessAllowedOnDevice":"true"})") << false << true;
        // An answer that is not a JSON object ends the command without any alert.
        QTest::newRow("no json") << QByteArray("<html>Chyba 500</html>") << false << false;
        QTest::newRow("empty") << QByteArray("") << false << false;
        QTest::newRow("json array") << QByteArray("[true]") << false << false;
    }
    void accessCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, downloads);
        QFETCH(bool, alert);
        AddPdfWithDemo();
        SignIn();
        // isNull tells "no script" apart from the "empty" row, whose QByteArray("") is empty but
        // not null.
        if (!body.isNull())
            FSim.AddScript(TSimScript::Reply("/api/user/access-allowed-on-device/*", 200, body));
        TfrmCover tile;
        tile.SetBookId(Full);
        // The question comes only after the check, so Confirm is queued when the download goes
        // ahead and OK for the rights alert.
        if (downloads)
            TfrmAlert::AnswerNext(Confirm);
        if (alert)
            TfrmAlert::AnswerNext(Ok);
        tile.DownloadBook();
        // The check runs in the background and is still pending when DownloadBook returns.
        QVERIFY(tile.Commands().IsAccessCheckPending());
        WaitIdle(tile);
        QCOMPARE(AccessChecks(Full), 1);
        const TSimRequest check =
            FSim.RequestsTo(QStringLiteral("/api/user/access-allowed-on-device/10")).first();
        // The stored token is sent unchanged as the Authorization header.
        QCOMPARE(check.Header("Authorization"), FAccount.Token);
        QCOMPARE(Downloads(Full), downloads ? 1 : 0);
        QCOMPARE(QFile::exists(PdfFile(Full)), downloads);
        // A downloaded file is recorded at the offered version 1.
        QCOMPARE(DVersionInDb(Full), downloads ? 1 : 0);
        const QStringList alerts = AlertTexts();
        if (downloads)
            QCOMPARE(alerts, QStringList{"Dotaz: Skutečně stáhnout Kniha?"});
        else if (alert)
            QVERIFY2(alerts.size() == 1 && alerts.first().startsWith("Oprávnění k publikaci: "),
                     qPrintable(alerts.join('|')));
        else
            QCOMPARE(alerts, QStringList());
    }

    // While the check runs the commands stay enabled; asking again starts no second download.
    // Two tiles check at the same time, each with its own request.
    void concurrentChecks()
    {
        AddPdfWithDemo();
        // A second publication, with its own simulator entry, for the second tile.
        AddBook({.Id = 30, .Name = "Druhá", .FileSize = 1000});
        TSimPublication other;
        other.Id = 30;
        other.Format = 4;
        other.IsFree = true;
        other.FileData = PdfBytes(5000, 3);
        FSim.AddPublication(other);
        SignIn();
        FSim.AddScript(TSimScript::StallRoute("/api/user/access-allowed-on-device/*"));
        TfrmCover one, two;
        one.SetBookId(Full);
        two.SetBookId(30);
        one.DownloadBook();
        two.DownloadBook();
        // Two held requests: each tile sent its own check.
        QVERIFY(FSim.WaitForStalled(2, 10000));
        // Asking again, and asking for the demo, while the check is pending.
        one.DownloadBook();
        one.DownloadDemo();
        QVERIFY(one.HasPendingCommand());
        // One confirmation for each tile's download.
        TfrmAlert::AnswerNext(Confirm);
        TfrmAlert::AnswerNext(Confirm);
        FSim.ReleaseStalls();
        WaitIdle(one);
        WaitIdle(two);
        // One check for the full version, none for the demo, and one download for each tile.
        QCOMPARE(AccessChecks(Full), 1);
        QCOMPARE(AccessChecks(Demo), 0);
        QCOMPARE(Downloads(Full), 1);
        QCOMPARE(Downloads(30), 1);
        QCOMPARE(AlertTexts().size(), 2);
        QCOMPARE(DVersionInDb(Full), 1);
        QCOMPARE(DVersionInDb(30), 1);
    }

    // A tile that goes while its check runs hears nothing and starts nothing.
    void tileGoneDuringCheck()
    {
        AddPdfWithDemo();
        SignIn();
        FSim.AddScript(TSimScript::StallRoute("/api/user/access-allowed-on-device/*"));
        // Made on the heap so it can be deleted in the middle of the check.
        auto* tile = new TfrmCover;
        tile->SetBookId(Full);
        tile->DownloadBook();
        QVERIFY(FSim.WaitForStalled(1, 10000));
        delete tile;
        FSim.ReleaseStalls();
        // After release, the job threads are waited for, so a late download would show up in the
        // count.
        QVERIFY(TJobThread::WaitForAll(10000));
        QCOMPARE(Downloads(Full), 0);
    }

    // The question of a first download looks at the full version, also for the demo.
    void demoConfirmation_data()
    {
        QTest::addColumn<int>("fullDVersion");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QStringList>("questions");
        // The questions are listed in the order they are asked.
        const QString download = QStringLiteral("Dotaz: Skutečně stáhnout Ukázka?");
        const QString update = QStringLiteral(
            "Dotaz: Přejete si stáhnout aktualizovanou verzi Ukázka? Stažením nové verze budou "
            "ztraceny Vaše úpravy.");
        QTest::newRow("full not stored") << 0 << false << QStringList{download};
        QTest::newRow("full stored") << 1 << false << QStringList();
        QTest::newRow("update, full not stored") << 0 << true << QStringList{update, download};
        QTest::newRow("update, full stored") << 1 << true << QStringList{update};
    }
    void demoConfirmation()
    {
        QFETCH(int, fullDVersion);
        QFETCH(bool, update);
        QFETCH(QStringList, questions);
        // Update rows offer demo version 2 over a stored version 1; the others offer demo version
        // 1 with nothing stored. The full version is stored only when fullDVersion is 1.
        AddPdfWithDemo(fullDVersion, 1, update ? 1 : 0, update ? 2 : 1);
        if (update)
            StoreFile(Demo, "old demo");
        TfrmCover tile;
        tile.SetBookId(Full);
        // One Confirm per expected question.
        for (int i = 0; i < questions.size(); ++i)
            TfrmAlert::AnswerNext(Confirm);
        if (update)
            tile.UpdateDemo();
        else
            tile.DownloadDemo();
        // DowType 3 marks a demo download and 4 a demo update.
        QCOMPARE(tile.DowType(), update ? 4 : 3);
        WaitIdle(tile);
        QCOMPARE(AlertTexts(), questions);
        QCOMPARE(ReadAll(PdfFile(Demo)), FDemoPdf);
        QCOMPARE(DVersionInDb(Demo), update ? 2 : 1);
        QCOMPARE(DVersionInDb(Full), fullDVersion);
        // Only the demo's file is written; the full version's file appears only if it was stored
        // before.
        QVERIFY(!QFile::exists(PdfFile(Full)) || fullDVersion > 0);
    }

    void updateOfCurrentVersionDoesNothing()
    {
        // Version 2 is both stored and offered, so there is nothing to update.
        AddPdfWithDemo(2, 2);
        TfrmCover tile;
        tile.SetBookId(Full);
        tile.UpdateBook();
        QVERIFY(!tile.IsDownloadidng());
        QCOMPARE(AlertTexts(), QStringList());
    }

    void freeSpace_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QStringList>("alerts");
        QTest::addColumn<bool>("downloads");
        // The same size as FPdf, the full version's FileSize.
        const qint64 size = 1 << 20;
        const QString noSpace = QStringLiteral(
            "Chyba: V zařízení není dostatek místa. Uvolněte prosím místo v zařízení a opakujte "
            "stažení.");
        const QString maybe = QStringLiteral(
            "Upozornění: V zařízení nemusí byt dostatek místa. K otevření této publikace "
            "pravděpodobně není v zařízení dostatek místa. Uvolněte prosím místo v zařízení.");
        // Free space equal to the file size is below 1.1 times, so the update is refused.
        QTest::newRow("refused") << size << QStringList{noSpace} << false;
        // (size × 11 + 9) / 10 rounds 1.1 times up: 1048576 × 11 = 11534336, plus 9 and divided by
        // 10 gives 1153434, the smallest free space that is warned rather than refused.
        QTest::newRow("warned at 1.1 times") << (size * 11 + 9) / 10 << QStringList{maybe} << true;
        QTest::newRow("quiet at 3 times") << size * 3 << QStringList() << true;
    }
    void freeSpace()
    {
        QFETCH(qint64, free);
        QFETCH(QStringList, alerts);
        QFETCH(bool, downloads);
        // Version 1 is stored as "old", and version 2 is offered.
        AddPdfWithDemo(1, 2);
        StoreFile(Full, "old");
        TFixedSpace space;
        space.Free = free;
        TPlatformExtensions* real = PlatformExt;
        // The global platform object is swapped for the fixed space and put back once the tile is
        // idle.
        PlatformExt = &space;
        TfrmCover tile;
        tile.SetBookId(Full);
        TfrmAlert::AnswerNext(Confirm); // the update
        for (int i = 0; i < alerts.size(); ++i)
            TfrmAlert::AnswerNext(Ok);
        tile.UpdateBook();
        WaitIdle(tile);
        PlatformExt = real;
        QStringList shown = AlertTexts();
        QVERIFY(!shown.isEmpty());
        // What remains are the space alerts.
        shown.removeFirst(); // the update's question
        QCOMPARE(shown, alerts);
        QCOMPARE(Downloads(Full), downloads ? 1 : 0);
        // A refused update leaves the old file in place.
        QCOMPARE(ReadAll(PdfFile(Full)), downloads ? FPdf : QByteArray("old"));
    }

    // A failed download says why, keeps the stored version readable and returns to idle.
    void failedDownload_data()
    {
        QTest::addColumn<TSimScript>("script");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("error");
        const QString failed = QStringLiteral("Publikace se nedá stáhnout.");
        const QString damaged = QString::fromUtf8(
            "Publikaci nelze otevřít.\u00A0Data jsou nekompatibilní nebo poškozená.");
        QTest::newRow("truncated pdf")
            << TSimScript::Truncate("/download/*", 300000) << 4 << failed;
        QTest::newRow("html error page instead of the pdf")
            << TSimScript::HtmlError("/download/*", 404) << 4 << failed;
        // A package answered with an HTML page, status 200, is reported as damaged.
        QTest::newRow("html page with status 200")
            << TSimScript::Reply("/download/*", 200, "<html>Přihlaste se</html>", "text/html") << 10
            << damaged;
        QTest::newRow("dropped") << TSimScript::DropConnection("/download/*") << 4 << failed;
        QTest::newRow("no progress for the idle time-out")
            << TSimScript::StallRoute("/download/*", 200000, 20000) << 4 << failed;
        QTest::newRow("slower than the slowest rate")
            << TSimScript::Trickle("/download/*", 100, 100) << 4 << failed;
        // The zip entry "../evil.html" would land outside the publication's folder, so the package
        // is refused as damaged.
        QTest::newRow("escaping package")
            << TSimScript::Reply("/download/*", 200,
                                 TTestZip::Build({TTestZip::File("../evil.html", "x")}),
                                 "application/zip")
            << 10 << damaged;
    }
    void failedDownload()
    {
        QFETCH(TSimScript, script);
        QFETCH(int, format);
        QFETCH(QString, error);
        const int id = format >= 10 ? Package : Full;
        // The idle time-out and the slow-line window, shortened.
        const TGetBookThread::TLimits limits = TGetBookThread::DefaultLimits();
        TGetBookThread::SetDefaultLimits({800, 1024, 600});
        // The guard restores the limits on any return, including the early return of a failed
        // QCOMPARE, so later tests run with the defaults.
        const auto restore = qScopeGuard([limits] { TGetBookThread::SetDefaultLimits(limits); });
        const QString old = AddVersionOne(id, format);
        QVERIFY(!old.isEmpty());
        FSim.AddScript(script);
        TfrmCover tile;
        tile.SetBookId(id);
        TfrmAlert::AnswerNext(Confirm); // the update
        TfrmAlert::AnswerNext(Ok);      // the error
        tile.UpdateBook();
        WaitIdle(tile);
        QStringList alerts = AlertTexts();
        // The update's question and then the error.
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts.last(), QStringLiteral("Chyba: ") + error);
        // The stored version keeps both its file and its record.
        QCOMPARE(ReadAll(old), QByteArray("version 1"));
        QCOMPARE(DVersionInDb(id), 1);
        QCOMPARE(tile.DowType(), 0);
        QVERIFY(!tile.IsLoading());
        // The stored version stays older than the offered one.
        QCOMPARE(tile.Ribbon(), 2); // "ribbon3": an older version is stored
        tile.PopupMenu1Popup();
        QVERIFY(tile.MenuItem(TCoverCommand::Update)->isEnabled());
    }

    // A running update stopped from the tile's menu: the request ends at once, nothing is
    // written, the stored version stays, and the tile is back where it was, without a message.
    void stopDownload_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("pdf") << 4;
        QTest::newRow("package") << 10;
    }
    void stopDownload()
    {
        QFETCH(int, format);
        const int id = format >= 10 ? Package : Full;
        const QString old = AddVersionOne(id, format);
        QVERIFY(!old.isEmpty());
        // Part of the file arrives, then the service holds the rest back.
        TSimScript script = TSimScript::StallRoute("/download/*", 100000, 20000);
        // A package large enough that the bytes sent before the stall are only part of it.
        if (format >= 10)
            script.Body = TTestZip::Build({TTestZip::File("index.html", RandomBytes(1 << 20))});
        FSim.AddScript(script);
        TfrmCover tile;
        tile.SetBookId(id);
        tile.PopupMenu1Popup();
        // With no download running, the stop item is hidden.
        QVERIFY(!tile.miStopDownload()->isVisible()); // nothing to stop
        TfrmAlert::AnswerNext(Confirm);               // the update
        tile.UpdateBook();
        // Wait until some bytes have arrived and the progress shows them.
        QTRY_VERIFY(tile.IsDownloadidng() && tile.ProgressValue() > 0);
        tile.PopupMenu1Popup();
        QAction* stop = tile.miStopDownload();
        QVERIFY(stop->isVisible() && stop->isEnabled());
        QCOMPARE(stop->text(), QStringLiteral("Zastavit stahování"));
        QElapsedTimer took;
        took.start();
        stop->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!tile.IsDownloadidng(), 5000);
        // Well before the service would have given up on the stalled answer.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        // Released after the stop, so the simulator's held request ends.
        FSim.ReleaseStalls();
        QCOMPARE(AlertTexts().size(), 1); // only the question before the update
        QCOMPARE(ReadAll(old), QByteArray("version 1"));
        // The books folder holds only the publication's folder, and that folder only the old file:
        // no part of the new download is left.
        QCOMPARE(QDir(Books()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QString::number(id)});
        QCOMPARE(QDir(QFileInfo(old).path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(old).fileName()});
        QCOMPARE(DVersionInDb(id), 1);
        QCOMPARE(tile.DowType(), 0);
        QVERIFY(!tile.IsLoading());
        QVERIFY(!tile.IsProgressVisible());
        QCOMPARE(tile.Ribbon(), 2); // "ribbon3": an older version is stored
        tile.PopupMenu1Popup();
        QVERIFY(tile.MenuItem(TCoverCommand::Update)->isEnabled());
        QVERIFY(!tile.miStopDownload()->isVisible());
    }

    void packageDownload()
    {
        AddBook({.Id = Package, .Name = "Web", .Format = 10, .Version = 2, .DVersion = 1});
        QDir().mkpath(Books() + "20");
        // A file the package does not contain.
        QFile stale(Books() + "20/notes.txt");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("mine");
        stale.close();
        TfrmCover tile;
        tile.SetBookId(Package);
        TfrmAlert::AnswerNext(Confirm);
        tile.UpdateBook();
        WaitIdle(tile);
        QCOMPARE(AlertTexts().size(), 1);
        QCOMPARE(ReadAll(Books() + "20/index.html"), QByteArray("<html>v2</html>"));
        QCOMPARE(ReadAll(Books() + "20/js/app.js"), QByteArray("var v = 2;"));
        // The update extracts its files and leaves files it does not contain.
        QCOMPARE(ReadAll(Books() + "20/notes.txt"), QByteArray("mine"));
        QCOMPARE(DVersionInDb(Package), 2);
    }

    // The program's indexer learns of a download and of a removal: the text comes into the
    // index and goes with the publication.
    void fullTextFollowsDownloadAndRemoval()
    {
        AddBook({.Id = Package, .Name = "Web", .Format = 10, .Version = 2, .DVersion = 0});
        // The indexer reads the same database, an index file in the data folder, the database
        // password and the books folder.
        TFtIndexer indexer(TFtSources{dmMain->DBPath(), TFtIndex::FileIn(dmMain->DataAppPath()),
                                      TAppConfig::DbPassword(), dmMain->BooksPath(), QString()});
        QSignalSpy idle(&indexer, &TFtIndexer::Idle);
        QSignalSpy indexed(&indexer, &TFtIndexer::BookIndexed);
        QSignalSpy removed(&indexer, &TFtIndexer::BookRemoved);
        indexer.Start();
        // The first pass ends with nothing indexed, because the package is not downloaded yet.
        QVERIFY(idle.wait(20000));
        QVERIFY(indexed.isEmpty());
        TFtIndex index(TFtIndex::FileIn(dmMain->DataAppPath()), TAppConfig::DbPassword());
        QVERIFY(index.Search("v2").isEmpty());

        TfrmCover tile;
        tile.SetBookId(Package);
        TfrmAlert::AnswerNext(Confirm);
        tile.DownloadBook();
        WaitIdle(tile);
        QCOMPARE(AlertTexts().size(), 1);
        // Indexing runs on its own, so the test waits for the signal.
        QTRY_COMPARE_WITH_TIMEOUT(indexed.size(), 1, 20000);
        QCOMPARE(indexed.first().at(0).toInt(), int(Package));
        QCOMPARE(index.Search("v2").value(0).BookId, int(Package));

        TfrmAlert::AnswerNext(Confirm);
        tile.RemoveBook();
        WaitIdle(tile);
        QCOMPARE(AlertTexts().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 20000);
        // After removal, the text is gone from the index.
        QVERIFY(index.Search("v2").isEmpty());
    }

    // The service first, then an open reader, then the folder, then the stored version.
    void removal()
    {
        AddPdfWithDemo(1, 1, 1, 1);
        StoreFile(Full, "full");
        StoreFile(Demo, "demo");
        TfrmCover tile;
        tile.SetBookId(Full);
        // Opened before the removal and watched through a QPointer, to see it closed.
        QPointer<QObject> reader = tile.OpenBook();
        QVERIFY(reader);
        QVERIFY(FMain->FindReader(Full));
        TfrmAlert::AnswerNext(Confirm);
        tile.RemoveBook();
        QCOMPARE(AlertTexts(), QStringList{"Dotaz: Skutečně si přejete publikaci Kniha smazat? "
                                           "Smazáním zároveň odstraníte všechny poznámky, "
                                           "označení a jakékoliv další editace."});
        // The removal waits for the service, so it is still pending right after RemoveBook.
        QVERIFY(tile.Commands().IsRemovalPending(Full));
        QVERIFY(tile.HasPendingCommand());
        WaitIdle(tile);
        const QList<TSimRequest> removals =
            FSim.RequestsTo(QStringLiteral("/api/user/remove-publication/10"));
        QCOMPARE(removals.size(), 1);
        QVERIFY(!removals.first().HasHeader("Authorization")); // signed out: sent all the same
        QTRY_VERIFY(reader.isNull());
        // The full version's folder is gone; the demo's folder is untouched.
        QVERIFY(!QFileInfo::exists(Books() + "10"));
        QCOMPARE(DVersionInDb(Full), 0);
        QCOMPARE(tile.BookMetaData().DVersion(), 0);
        QCOMPARE(ReadAll(PdfFile(Demo)), QByteArray("demo"));
        QCOMPARE(DVersionInDb(Demo), 1);
        tile.PopupMenu1Popup();
        // Remove is hidden and RemoveDemo shown, because only the demo is still stored.
        QVERIFY(!tile.MenuItem(TCoverCommand::Remove)->isVisible());
        QVERIFY(tile.MenuItem(TCoverCommand::RemoveDemo)->isVisible());
    }

    void refusedRemoval_data()
    {
        QTest::addColumn<TSimScript>("script");
        // The service says "failed", answers with an error page, or drops the connection.
        QTest::newRow("not ok") << TSimScript::OtherStatus("/api/user/remove-publication/*",
                                                           "failed", "Nelze.");
        QTest::newRow("error page") << TSimScript::HtmlError("/api/user/remove-publication/*");
        QTest::newRow("no connection")
            << TSimScript::DropConnection("/api/user/remove-publication/*");
    }
    void refusedRemoval()
    {
        QFETCH(TSimScript, script);
        AddPdfWithDemo(1, 1, 1, 1);
        StoreFile(Demo, "demo");
        FSim.AddScript(script);
        TfrmCover tile;
        tile.SetBookId(Full);
        TfrmAlert::AnswerNext(Confirm);
        TfrmAlert::AnswerNext(Ok);
        // The demo's removal fails, so its file and record stay.
        tile.RemoveDemo();
        WaitIdle(tile);
        const QStringList alerts = AlertTexts();
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts.last(),
                 QStringLiteral("Chyba: Publikaci se nepodařilo odstranit. Zkuste to později."));
        QCOMPARE(ReadAll(PdfFile(Demo)), QByteArray("demo"));
        QCOMPARE(DVersionInDb(Demo), 1);
    }

    // A reader that will not close keeps its files: the removal reports the failure.
    void removalWithReaderThatStaysOpen()
    {
        AddPdfWithDemo(1, 1);
        StoreFile(Full, "full");
        // The next reader made ignores close requests.
        FStubbornReaders = true;
        TfrmCover tile;
        tile.SetBookId(Full);
        QPointer<QObject> reader = tile.OpenBook();
        QVERIFY(reader);
        TfrmAlert::AnswerNext(Confirm);
        TfrmAlert::AnswerNext(Ok);
        tile.RemoveBook();
        WaitIdle(tile);
        QCOMPARE(AlertTexts().last(),
                 QStringLiteral("Chyba: Publikaci se nepodařilo odstranit. Zkuste to později."));
        // The reader is still there after the failed removal.
        QVERIFY(reader);
        QCOMPARE(ReadAll(PdfFile(Full)), QByteArray("full"));
        QCOMPARE(DVersionInDb(Full), 1);
    }

    // A download asked for while the removal of the same publication waits for the service
    // starts only once the folder is gone, so its file survives.
    void downloadWaitsForRemoval()
    {
        AddPdfWithDemo(1, 1);
        StoreFile(Full, "old");
        // The removal's service request is held until released.
        FSim.AddScript(TSimScript::StallRoute("/api/user/remove-publication/*"));
        TfrmCover tile;
        tile.SetBookId(Full);
        TfrmAlert::AnswerNext(Confirm);
        tile.RemoveBook();
        QVERIFY(FSim.WaitForStalled(1, 10000));
        tile.DownloadBook();
        // The download is deferred: not started, and no request sent.
        QVERIFY(tile.Commands().IsDownloadDeferred());
        QVERIFY(!tile.IsDownloadidng());
        QCOMPARE(Downloads(Full), 0);
        TfrmAlert::AnswerNext(Confirm); // asked once the folder is gone
        FSim.ReleaseStalls();
        // Once released, the removal finishes and then the download starts.
        QTRY_VERIFY_WITH_TIMEOUT(tile.IsDownloadidng() || Downloads(Full) > 0, 10000);
        WaitIdle(tile);
        QCOMPARE(AlertTexts(), (QStringList{"Dotaz: Skutečně si přejete publikaci Kniha smazat? "
                                            "Smazáním zároveň odstraníte všechny poznámky, "
                                            "označení a jakékoliv další editace.",
                                            "Dotaz: Skutečně stáhnout Kniha?"}));
        // The download came after the folder was deleted, so the new file is whole.
        QCOMPARE(ReadAll(PdfFile(Full)), FPdf);
        QCOMPARE(DVersionInDb(Full), 1);
    }

    // The other order: the removal is asked for while the device check of an update waits, and
    // the check answers first. The download waits for the folder to go, so the new file stays.
    void removalDuringCheck()
    {
        AddPdfWithDemo(1, 2);
        StoreFile(Full, "old");
        SignIn();
        // The check is held, and the removal answered only after 1500 ms.
        FSim.AddScript(TSimScript::StallRoute("/api/user/access-allowed-on-device/*"));
        FSim.AddScript(TSimScript::Delay("/api/user/remove-publication/*", 1500));
        TfrmCover tile;
        tile.SetBookId(Full);
        TfrmAlert::AnswerNext(Confirm); // the update
        tile.UpdateBook();
        QVERIFY(FSim.WaitForStalled(1, 10000));
        TfrmAlert::AnswerNext(Confirm); // the removal
        tile.RemoveBook();
        // The removal request has reached the service before the check is released, so the check
        // answers while the removal still waits.
        QVERIFY(FSim.WaitForRequest(QStringLiteral("/api/user/remove-publication/10"), 10000));
        FSim.ReleaseStalls();
        // The check allows the download, and it is deferred because the removal is pending.
        QTRY_VERIFY_WITH_TIMEOUT(tile.Commands().IsDownloadDeferred(), 10000);
        QVERIFY(tile.Commands().IsRemovalPending(Full));
        QCOMPARE(Downloads(Full), 0);
        TfrmAlert::AnswerNext(Confirm); // the download, now of a removed publication
        QTRY_VERIFY_WITH_TIMEOUT(Downloads(Full) > 0, 10000);
        WaitIdle(tile);
        // The questions for the update, the removal and the download.
        QCOMPARE(AlertTexts().size(), 3);
        QCOMPARE(ReadAll(PdfFile(Full)), FPdf);
        // Recorded at the offered version 2.
        QCOMPARE(DVersionInDb(Full), 2);
    }

    void open()
    {
        AddPdfWithDemo(1, 1, 1, 1);
        // Format 11 opens in the Html5 reader.
        AddBook({.Id = Package, .Name = "Web", .Format = 11, .DVersion = 1});
        TfrmCover tile;
        tile.SetBookId(Full);
        QObject* full = tile.OpenBook();
        QVERIFY(full);
        QCOMPARE(full->property("BookID").toInt(), Full);
        // Each opening is recorded once in the opened records.
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 1);
        // Open already: brought forward, no second window, no second record.
        QCOMPARE(tile.OpenBook(), full);
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 1);
        // The demo has a window of its own.
        QObject* demo = tile.OpenDemo();
        QVERIFY(demo && demo != full);
        QCOMPARE(demo->property("BookID").toInt(), Demo);
        QCOMPARE(dmMain->GetBookOpened(Demo).size(), 1);
        QCOMPARE(FMain->Readers.size(), 2);
        TfrmCover web;
        web.SetBookId(Package);
        QVERIFY(web.OpenBook());
        // Two PDF readers (full and demo), then one web reader, in the order they were made.
        QCOMPARE(FCreated, (QList<TReaderFactory::TKind>{TReaderFactory::TKind::Pdf,
                                                         TReaderFactory::TKind::Pdf,
                                                         TReaderFactory::TKind::Html5}));
        // A closed reader leaves the registry: the next opening makes a new one.
        delete full;
        QVERIFY(tile.OpenBook());
        // A new reader and a second record.
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 2);
    }

    // Opening at a hit of the text search is the same opening: the place is given before the
    // publication is shown; an open reader is brought forward and moved, with no new record.
    void openAt()
    {
        AddPdfWithDemo(1, 1, 1, 1);
        FTargetReaders = true;
        TfrmCover tile;
        tile.SetBookId(Full);
        TReaderTarget target;
        target.Page = 5;
        QObject* full = tile.OpenAt(false, target);
        QVERIFY(full);
        // The target comes before the book; "target 5 " ends in a space because no file was given.
        QCOMPARE(FTargetLog, (QStringList{"target 5 ", QStringLiteral("book %1").arg(Full)}));
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 1);
        target.Page = 7;
        QCOMPARE(tile.OpenAt(false, target), full);
        QCOMPARE(FTargetLog.last(), QStringLiteral("target 7 "));
        // The open reader is only moved: one more target line, and no second ShowBook.
        QCOMPARE(FTargetLog.size(), 3);
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 1);
        QObject* demo = tile.OpenAt(true, target);
        QVERIFY(demo && demo != full);
        QCOMPARE(demo->property("BookID").toInt(), Demo);
        QCOMPARE(dmMain->GetBookOpened(Demo).size(), 1);
        QCOMPARE(FMain->Readers.size(), 2);
    }

    // The demo opens in the reader of its full version's format; with none, nothing is shown
    // and the opening is recorded all the same.
    void demoOfUnreadableFull()
    {
        // No reader is registered for format 8; the demo's own format 4 is not used.
        AddBook({.Id = Full, .Name = "Kniha", .Format = 8, .DVersion = 1, .DemoId = Demo});
        AddBook({.Id = Demo, .Name = "Ukázka", .Format = 4, .DVersion = 1, .IsDemo = 1});
        TfrmCover tile;
        tile.SetBookId(Full);
        // No demo reader and no alert, but the opening is recorded.
        QVERIFY(!tile.OpenDemo());
        QCOMPARE(dmMain->GetBookOpened(Demo).size(), 1);
        QVERIFY(FCreated.isEmpty());
        TfrmAlert::AnswerNext(Ok);
        // The full version gets an alert and no record.
        QVERIFY(!tile.OpenBook());
        QCOMPARE(AlertTexts().size(), 1);
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 0);
    }

    // A reader whose module cannot be loaded: the user is told which module, and the opening that
    // did not happen is not recorded.
    void readerModuleMissing()
    {
        AddBook({.Id = Package, .Name = "Web", .Format = 11, .DVersion = 1});
        // A null creator stands for a reader module that cannot be loaded.
        TReaderFactory::Register(TReaderFactory::TKind::Html5, nullptr);
        TfrmCover web;
        web.SetBookId(Package);
        TfrmAlert::AnswerNext(Ok);
        const bool opened = web.OpenBook() != nullptr;
        // Registered again at once, before any check can return early, so later tests find the
        // Html5 reader.
        RegisterReaders();
        QVERIFY(!opened);
        // Taken directly to read the caption and the text apart.
        const QList<TAlertRecord> shown = TfrmAlert::TakeShownAlerts();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].Caption, QStringLiteral("Chyba"));
        QVERIFY2(shown[0].Text.startsWith(
                     QStringLiteral("Publikaci nelze otevřít: modul čtečky ekorvina-web.so chybí")),
                 qPrintable(shown[0].Text));
        QCOMPARE(dmMain->GetBookOpened(Package).size(), 0);
        QVERIFY(FCreated.isEmpty());
        QVERIFY(FMain->Readers.isEmpty());
        // With the module there, the same command opens the reader.
        QVERIFY(web.OpenBook());
        QCOMPARE(dmMain->GetBookOpened(Package).size(), 1);
    }

    void buy_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("libraryUrl");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("alert");
        // Signed out: a sign-in alert and nothing opened. Signed in: the library address opened.
        // An address that is not a web address: neither.
        QTest::newRow("signed out") << false << "https://knihovna.example/" << QString() << true;
        QTest::newRow("signed in") << true << "https://knihovna.example/web"
                                   << "https://knihovna.example/web" << false;
        QTest::newRow("not a web address") << true << "file:///bin/sh" << QString() << false;
    }
    void buy()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, libraryUrl);
        QFETCH(QString, opened);
        QFETCH(bool, alert);
        // Not free and not allowed on the device, so Buy is shown.
        AddBook({.Id = Full, .Name = "Kniha", .IsFree = 0, .OnDevice = 0});
        if (signedIn)
            SignIn();
        dmMain->SetValueToUserDefaults(QStringLiteral("libraryUrl"), libraryUrl);
        TfrmCover tile;
        tile.SetBookId(Full);
        if (alert)
            TfrmAlert::AnswerNext(Ok);
        tile.PopupMenu1Popup();
        QVERIFY(tile.MenuItem(TCoverCommand::Buy)->isVisible());
        tile.MenuItem(TCoverCommand::Buy)->trigger();
        QCOMPARE(AlertTexts(),
                 alert
                     ? QStringList{"Upozornění: Pro přístup k této publikaci je nutné přihlášení."}
                     : QStringList());
        // Opened pages arrive in FUrls through the URL handlers.
        QCOMPARE(FUrls.Urls.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(FUrls.Urls.first().toString(), opened);
    }

    // Commands from the open detail dialog: it follows the download's progress and buttons.
    // The database refuses a write of a command (the disk is full, the file is read-only): the
    // user reads why, the tile and the program go on, and what was committed before stays.
    void databaseFailure_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("download"); // else: opening, whose log cannot be written
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full, open") << false << false << "database or disk is full";
        QTest::newRow("read-only, open") << true << false << "attempt to write a readonly database";
        QTest::newRow("read-only, download")
            << true << true << "attempt to write a readonly database";
    }
    void databaseFailure()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, download);
        QFETCH(QString, reason);
        QTemporaryDir home;
        const QString small = home.filePath("small");
        QVERIFY(QDir().mkpath(small));
        // An 8 MiB tmpfs that fills quickly. Mounting needs root, so the test is skipped without
        // it.
        if (mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                  "size=8m") != 0)
            QSKIP("no tmpfs can be mounted here (needs root)");
        QStringList mounts{small};
        auto module = std::make_unique<TdmMain>(small);
        struct TRestore
        {
            std::unique_ptr<TdmMain>& Module;
            TdmMain* Previous;
            QStringList& Mounts;
            // Runs on every return from here on. It restores the previous global and closes the
            // module before unmounting. Mounts go in reverse order, so the database file's bind
            // mount goes before the tmpfs under it. MNT_DETACH lets an unmount proceed even while
            // something is still open.
            ~TRestore()
            {
                dmMain = Previous;
                Module.reset();
                for (auto it = Mounts.crbegin(); it != Mounts.crend(); ++it)
                    umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
            }
        } restore{module, dmMain, mounts};
        dmMain = module.get();
        // The opening case has the full version stored with its file; the download case has
        // neither.
        AddPdfWithDemo(download ? 0 : 1);
        if (!download)
            StoreFile(Full, FPdf);
        // Written before the failure; the end checks that it survived.
        dmMain->SetValueToUserDefaults(QStringLiteral("userEmail"), FAccount.Email);
        const QString dbPath = dmMain->DBPath();

        if (readOnly) {
            // As the program would meet it at its next start.
            module.reset();
            dmMain = nullptr;
            const QByteArray db = QFile::encodeName(dbPath);
            // Bind-mounting the file onto itself and remounting that bind read-only makes only the
            // database file read-only; its folder stays writable.
            QVERIFY(mount(db.constData(), db.constData(), nullptr, MS_BIND, nullptr) == 0);
            mounts << dbPath;
            QVERIFY(mount(nullptr, db.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                          nullptr) == 0);
            module = std::make_unique<TdmMain>(small);
            dmMain = module.get();
        } else {
            // The log's next frame must need a block of its own: the file system's last block of
            // the log may have room for a frame or two, and a commit that fits there succeeds.
            TSqlDb& db = dmMain->Db();
            // A write-ahead log frame is one page plus a 24-byte header.
            const qint64 frame = db.Scalar("PRAGMA page_size").toLongLong() + 24;
            db.Exec("CREATE TABLE scratch (x)");
            // Example: with 1024-byte pages, a frame is 1048 bytes, and rows are added until the
            // log's last 4096-byte block has fewer than 1048 bytes free. With 4096-byte pages, a
            // frame is 4120 and the loop adds nothing. At most 64 rows are added.
            for (int i = 0; i < 64 && 4096 - QFileInfo(dbPath + "-wal").size() % 4096 >= frame; ++i)
                db.Exec("INSERT INTO scratch VALUES (1)");
            // To the last byte: a commit that found a little room would not fail.
            QFile filler(small + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            // Unbuffered writes of 64 KiB, then 4 KiB, then 1-byte blocks, each size until a write
            // falls short, take the last free bytes.
            for (qsizetype size : {64 * 1024, 4096, 1}) {
                const QByteArray block(size, 'x');
                while (filler.write(block) == size) {
                }
            }
        }

        auto tile = std::make_unique<TfrmCover>();
        tile->SetBookId(Full);
        if (download) {
            TfrmAlert::AnswerNext(Confirm);
            TfrmAlert::AnswerNext(Ok);
            tile->PopupMenu1Popup();
            tile->MenuItem(TCoverCommand::Download)->trigger();
            WaitIdle(*tile);
            // The file is written even though its version could not be recorded, so the tile's
            // DVersion stays 0.
            QCOMPARE(ReadAll(PdfFile(Full)), FPdf);
            QCOMPARE(tile->BookMetaData().DVersion(), 0);
            QCOMPARE(AlertTexts(), (QStringList{"Dotaz: Skutečně stáhnout Kniha?",
                                                "Chyba: Chyba databáze (" + reason + ")"}));
        } else {
            TfrmAlert::AnswerNext(Ok);
            // The reader opens although its opening cannot be recorded.
            QObject* reader = tile->OpenBook();
            QVERIFY(reader);
            QCOMPARE(reader->property("BookID").toInt(), Full);
            QCOMPARE(AlertTexts(), QStringList{"Chyba: Chyba databáze (" + reason + ")"});
            QCOMPARE(dmMain->GetBookOpened(Full).size(), 0);
            delete reader;
        }
        QVERIFY(!tile->IsDownloadidng());
        // Nothing committed is lost.
        TSqlDb& db = dmMain->Db();
        // The database passes an integrity check after the failed write.
        QCOMPARE(db.Scalar("PRAGMA quick_check").toString(), QString("ok"));
        QCOMPARE(db.Scalar("SELECT value FROM userdefaults WHERE key = 'userEmail'").toString(),
                 FAccount.Email);
        // The two rows added by AddPdfWithDemo.
        QCOMPARE(db.Scalar("SELECT count(*) FROM book").toInt(), 2);
        if (!readOnly) {
            // Space again: the next opening is logged.
            QVERIFY(QFile::remove(small + "/filler"));
            QObject* reader = tile->OpenBook();
            QVERIFY(reader);
            QCOMPARE(dmMain->GetBookOpened(Full).size(), 1);
            delete reader;
        }
        // The tile goes and the jobs end before TRestore unmounts the folder under them.
        tile.reset();
        QVERIFY(TJobThread::WaitForAll(20000));
    }

    void fromDetailDialog()
    {
        AddPdfWithDemo();
        TRecordingDetail::Calls.clear();
        // Runs while the dialog is open: a download from the dialog, waited for, then a button
        // chosen.
        TRecordingDetail::Body = [](TfrmCover* ATile) {
            TfrmAlert::AnswerNext(QStringLiteral("btnYes"));
            ATile->RunCommand(TCoverCommand::Download);
            // The QTRY macros return on failure, which cannot compile inside a lambda returning
            // int; the inner void lambda gives them a function to return from.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!ATile->IsDownloadidng(), 20000); }();
            return 1; // "Číst"
        };
        // Dialogs come from this factory; it is cleared right after, so later tests do not use it.
        TCoverDetail::SetFactory([](TfrmCover*) { return new TRecordingDetail; });
        TfrmCover tile;
        tile.SetBookId(Full);
        tile.ShowBookDetail();
        TCoverDetail::SetFactory({});
        QCOMPARE(AlertTexts().size(), 1);
        QCOMPARE(DVersionInDb(Full), 1);
        QStringList calls = TRecordingDetail::Calls;
        // The dialog first hears ProgressShow 0. During the download it gets ProgressShow 1,
        // buttons disabled and then enabled again, and it ends with ProgressHide, with the last
        // progress at 100.
        QCOMPARE(calls.first(), QStringLiteral("ProgressShow 0"));
        QVERIFY2(calls.contains("ProgressShow 1") && calls.contains("PrepareButtons 0") &&
                     calls.contains("PrepareButtons 1") && calls.last() == "ProgressHide",
                 qPrintable(calls.join('|')));
        QVERIFY(calls.indexOf("PrepareButtons 0") < calls.indexOf("PrepareButtons 1"));
        QCOMPARE(TRecordingDetail::Last, 100.0);
        // The dialog's "read" opened the publication.
        QVERIFY(FMain->FindReader(Full));
        QCOMPARE(dmMain->GetBookOpened(Full).size(), 1);
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
