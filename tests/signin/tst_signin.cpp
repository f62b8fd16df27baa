// The sign-in dialog against the service simulator: e-mail sign-in accepted, refused and
// unreachable, the buttons from the client configuration, Enter and Escape, sign-out and the
// old token's way to the next catalogue job, a request outliving the dialog, and the single
// sign-on in the real embedded browser.
#include "../../tools/service/ServiceSimulator.h"
#include "app/core/SslTrust.h"
#include "app/shell/AlertForm.h"
#include "app/web/WebModuleEntry.h"
#include "net/CatalogueSync.h"
#include "net/GetBooksThread.h"
#include "net/JobThread.h"
#include "net/LibraryHost.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "ui/LoginForm.h"
#include "ui/SsoBrowser.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

namespace {

// Keeps only the last-user token handed over at sign-out. The next catalogue job reads it with
// LastUserToken and empties it after use; the other callbacks do nothing.
class THost : public TLibraryHost
{
public:
    QString Token;
    void RefreshScrollBox() override {}
    void ShowErrorAndLogout(const QString&) override {}
    void PrepareLoginButtons(bool) override {}
    QString LastUserToken() const override { return Token; }
    void SetLastUserToken(const QString& AToken) override { Token = AToken; }
};

// Records the addresses handed to the system browser.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // setUrlHandler calls this slot by name with the QUrl, so it must stay a slot with this
    // signature.
    void Open(const QUrl& AUrl) { Urls.append(AUrl); }
};

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    std::unique_ptr<TdmMain> FDm;
    // The simulated service runs for the whole test run; initTestCase writes its base, API and
    // library addresses into the app configuration.
    TServiceSimulator FSim;
    THost FHost;
    TUrlRecorder FUrls;
    // The account as AddAccount returned it, including the token the simulator issues for it.
    TSimAccount FAccount;

    QString Get(const char* AKey) { return FDm->GetValueFromUserDefaults(QLatin1String(AKey)); }
    void Set(const char* AKey, const QString& AValue)
    {
        FDm->SetValueToUserDefaults(QLatin1String(AKey), AValue);
    }
    // Writes the three keys a sign-out clears and leaves the stored e-mail as it is.
    void SetSignedOut()
    {
        Set("userLogged", "0");
        Set("userToken", "");
        Set("userId", "0");
    }
    // A dialog as the main window opens it (shown, not modal, so the test can drive it).
    TfrmLogin* Open()
    {
        // The dialog has no parent and is shown modeless. Callers hold it in a QPointer because
        // closing it deletes it: dlg.isNull() turns true after close or Escape.
        auto* dlg = new TfrmLogin();
        // Once shown, the dialog has picked its page and height from the stored sign-in state and
        // started the client-configuration request that Done waits for.
        dlg->PrepareForShow();
        dlg->show();
        return dlg;
    }
    // Waits up to 20 s for the running job threads to end; cleanup calls it after each test so no
    // request carries into the next test.
    static bool Done() { return TJobThread::WaitForAll(20000); }

private slots:
    // The simulator must be running before its addresses go into the configuration. InstallExtraCa
    // must add at least one certificate from the simulator's CA file for HTTPS to it.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(FSim.Start());
        RegisterWebModule();
        FDm = std::make_unique<TdmMain>(FDir.path() + "/data");
        dmMain = FDm.get();
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        TAppConfig::Set("EKORVINA_SERVICE_WEB_URL", FSim.BaseUrl());
        TAppConfig::Set("EKORVINA_DEFAULT_LIBRARY_URL", FSim.LibraryUrl());
        TAppConfig::Set("EKORVINA_EXTRA_CA_FILE", FSim.CaFile());
        QVERIFY(TSslTrust::InstallExtraCa() > 0);
        // Registering the host lets sign-out and catalogue jobs reach FHost.
        TLibraryHost::Register(&FHost);
        // https and file addresses opened through QDesktopServices go to FUrls instead of the
        // system, so webPages can see each one.
        QDesktopServices::setUrlHandler("https", &FUrls, "Open");
        QDesktopServices::setUrlHandler("file", &FUrls, "Open");
        // Alerts are answered through AnswerNext; any left unanswered are set to fail.
        TfrmAlert::SetFailUnanswered(true);

        // The password holds a space and non-ASCII letters, so acceptedSignIn can check that the
        // form body carries them unchanged.
        TSimAccount a;
        a.Id = 5;
        a.Email = "ctenar@example.cz";
        a.Password = "Tajné heslo 1";
        FAccount = FSim.AddAccount(a);
        QVERIFY(!FAccount.Token.isEmpty());
    }

    // Jobs are stopped first so none reaches the module or host after they go. The browser profile
    // is released, handlers and host are unregistered, the pointer is cleared before the module is
    // destroyed, and the simulator stops last.
    void cleanupTestCase()
    {
        QVERIFY(TJobThread::StopAll());
        TSsoBrowser::ReleaseProfile();
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        TLibraryHost::Unregister(&FHost);
        dmMain = nullptr;
        FDm.reset();
        FSim.Stop();
    }

    // Each test starts signed out with no stored e-mail and no leftover alerts, scripts or
    // requests. The API address is reset (refusedAndUnreachable changes it), and the client
    // configuration turns every button on.
    void init()
    {
        TfrmAlert::ResetTestHook();
        TfrmAlert::SetFailUnanswered(true);
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        FSim.ClearScripts();
        FSim.ClearRequests();
        FHost.Token.clear();
        FUrls.Urls.clear();
        SetSignedOut();
        Set("userEmail", "");
        FSim.SetClientConfig({{"showSignin", true},
                              {"showRegistration", true},
                              {"shibbolethAllowed", true},
                              {"libraryUrl", FSim.LibraryUrl()},
                              {"registrationUrl", FSim.BaseUrl() + "/registration/"},
                              {"forgottenPassword", 1}});
    }

    // A test fails here if a job it started is still running after 20 s.
    void cleanup() { QVERIFY(Done()); }

    // Signed out, the dialog shows the login page at 529 by 380 with the stored e-mail filled in
    // and the password empty. Signed in, it shows the logout page at 280 high with that e-mail.
    void pages()
    {
        Set("userEmail", "stary@example.cz");
        QPointer<TfrmLogin> dlg = Open();
        QCOMPARE(dlg->windowTitle(), QString("Přihlášení & informace"));
        QCOMPARE(dlg->width(), 529);
        QCOMPARE(dlg->height(), 380);
        QCOMPARE(dlg->TabControl1->currentWidget(), dlg->tiLogin);
        QCOMPARE(dlg->edtEmail->text(), QString("stary@example.cz"));
        QCOMPARE(dlg->edtPasswd->text(), QString());
        QCOMPARE(dlg->edtPasswd->echoMode(), QLineEdit::Password);
        QVERIFY(dlg->Logged());
        QVERIFY(dlg->lblVersion->text().startsWith("Verze aplikace "));
        QVERIFY(!TSsoBrowser::HasProfile()); // no browser until the sign-on is asked for
        // An ordinary dialog paints its own background (the popover it derives from does not).
        const QImage look = dlg->grab().toImage();
        QCOMPARE(look.pixelColor(2, look.height() - 2), dlg->palette().color(QPalette::Window));
        dlg->close();
        QTRY_VERIFY(dlg.isNull());

        Set("userLogged", "1");
        dlg = Open();
        QCOMPARE(dlg->height(), 280);
        QCOMPARE(dlg->TabControl1->currentWidget(), dlg->tiLogout);
        QCOMPARE(dlg->lblLoggedEmail->text(), QString("stary@example.cz"));
        QVERIFY(!dlg->Logged());
        QTest::keyClick(dlg, Qt::Key_Escape);
        QTRY_VERIFY(dlg.isNull());
    }

    // Keys missing from the configuration count as off, so the federation-only row shows only that
    // button; forgottenPassword 0 hides the change-password link.
    void buttonsFromClientConfig_data()
    {
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<QList<bool>>("visible"); // login + fields, federation, registration,
                                                  // forgotten password
        QTest::newRow("all") << QJsonObject{{"showSignin", true},
                                            {"shibbolethAllowed", true},
                                            {"showRegistration", true},
                                            {"forgottenPassword", 1}}
                             << QList<bool>{true, true, true, true};
        QTest::newRow("federation only")
            << QJsonObject{{"shibbolethAllowed", true}} << QList<bool>{false, true, false, false};
        QTest::newRow("e-mail without links")
            << QJsonObject{{"showSignin", true}, {"forgottenPassword", 0}}
            << QList<bool>{true, false, false, false};
    }

    void buttonsFromClientConfig()
    {
        QFETCH(QJsonObject, config);
        QFETCH(QList<bool>, visible);
        FSim.SetClientConfig(config);
        QPointer<TfrmLogin> dlg = Open();
        // The dialog first shows the stored configuration; the buttons reflect the simulator's
        // configuration only after the client request finishes.
        QVERIFY(Done());
        auto shown = [&] {
            return QList<bool>{dlg->kvbLogin->isVisible(), dlg->kvbShibboleth->isVisible(),
                               dlg->kvbRegistration->isVisible(),
                               dlg->kvbChangePasswd->isVisible()};
        };
        QCOMPARE(shown(), visible);
        // The e-mail and password fields show and hide with the login button.
        QCOMPARE(dlg->edtEmail->isVisible(), visible[0]);
        QCOMPARE(dlg->edtPasswd->isVisible(), visible[0]);
        dlg->close();
    }

    // When the client request fails, the stored forgottenPassword becomes "0" and only that button
    // hides; the other stored values stay in force.
    void failedClientRequestHidesOnlyForgottenPassword()
    {
        Set("showSignin", "1");
        Set("shibbolethAllowed", "0");
        Set("showRegistration", "1");
        Set("forgottenPassword", "1");
        // An answer from /api/client whose status is not ok counts as a failed request.
        FSim.AddScript(TSimScript::OtherStatus("/api/client", "error"));
        QPointer<TfrmLogin> dlg = Open();
        QVERIFY(dlg->kvbChangePasswd->isVisible()); // the stored configuration at first
        QVERIFY(Done());
        QCOMPARE(Get("forgottenPassword"), QString("0"));
        QVERIFY(!dlg->kvbChangePasswd->isVisible());
        QVERIFY(dlg->kvbLogin->isVisible());
        QVERIFY(dlg->kvbRegistration->isVisible());
        QVERIFY(!dlg->kvbShibboleth->isVisible());
        dlg->close();
    }

    // A successful sign-in closes the dialog and emits RefreshLogged(true) once. The stored values
    // match those StoreSignIn writes, with the id taken from the answer.
    void acceptedSignIn()
    {
        QPointer<TfrmLogin> dlg = Open();
        QSignalSpy refreshed(dlg.data(), &TfrmLogin::RefreshLogged);
        QVERIFY(Done());
        // A leftover stored password must be blanked by the sign-in.
        Set("userPasswd", "stale");
        dlg->edtEmail->setText(FAccount.Email);
        dlg->edtPasswd->setText(FAccount.Password);
        // Enter in the password field signs in.
        dlg->edtPasswd->setFocus();
        QTest::keyClick(dlg->edtPasswd, Qt::Key_Return);
        // The login button and the fields are disabled while the request runs.
        QVERIFY(dlg->LoginRunning());
        QVERIFY(!dlg->kvbLogin->isEnabled());
        QVERIFY(!dlg->edtEmail->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 20000);

        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(refreshed.at(0).at(0).toBool(), true);
        QCOMPARE(Get("userToken"), FAccount.Token);
        QCOMPARE(Get("userId"), QString("5"));
        QCOMPARE(Get("userEmail"), FAccount.Email);
        QCOMPARE(Get("userPasswd"), QString(""));
        QCOMPARE(Get("userLogged"), QString("1"));

        // The login is one POST with email and password as form fields and the client key header,
        // and it carries no Authorization header.
        const QList<TSimRequest> logins = FSim.RequestsTo("/api/user/login");
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].Method, QByteArray("POST"));
        QCOMPARE(logins[0].FormValue("email"), FAccount.Email);
        QCOMPARE(logins[0].FormValue("password"), FAccount.Password);
        QVERIFY(!logins[0].HasHeader("Authorization"));
        QCOMPARE(logins[0].Header("client"), TAppConfig::ClientKey());
        QVERIFY(TfrmAlert::TakeShownAlerts().isEmpty());
    }

    // A sign-in the database cannot keep (here it refuses the last of the values) is told as a
    // database error; nothing of it is stored, the dialog stays open, and the program goes on.
    void signInTheDatabaseRefuses()
    {
        // The trigger aborts only the write that sets userLogged to "1". The checks below find the
        // token and e-mail empty as well, so the sign-in's writes are undone together.
        FDm->Db().Exec("CREATE TRIGGER refuse_sign_in BEFORE UPDATE ON userdefaults WHEN NEW.key "
                       "= 'userLogged' AND NEW.value = '1' BEGIN SELECT RAISE(ABORT, 'disk I/O "
                       "error'); END");
        // TDrop drops the trigger when the function is left, even when a failed QCOMPARE returns
        // early, so later tests can sign in.
        struct TDrop
        {
            TdmMain& Dm;
            ~TDrop() { Dm.Db().TryExec("DROP TRIGGER refuse_sign_in"); }
        } drop{*FDm};
        QPointer<TfrmLogin> dlg = Open();
        QSignalSpy refreshed(dlg.data(), &TfrmLogin::RefreshLogged);
        QVERIFY(Done());
        // The error alert's OK answer is prepared before the click that raises it.
        TfrmAlert::AnswerNext("btnOK");
        dlg->edtEmail->setText(FAccount.Email);
        dlg->edtPasswd->setText(FAccount.Password);
        dlg->kvbLogin->Click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->LoginRunning(), 20000);
        QVERIFY(Done());
        const QList<TAlertRecord> alerts = TfrmAlert::TakeShownAlerts();
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts[0].Caption, QString("Chyba"));
        // The database's own message appears inside the alert text.
        QCOMPARE(alerts[0].Text, QString("Chyba databáze (disk I/O error)"));
        QVERIFY(!dlg.isNull());
        QVERIFY(dlg->isVisible());
        QCOMPARE(refreshed.count(), 0);
        for (const char* key : {"userToken", "userEmail"})
            QCOMPARE(Get(key), QString(""));
        QCOMPARE(Get("userLogged"), QString("0"));
        // The token is also read straight from the table, not only through the module.
        QCOMPARE(
            FDm->Db().Scalar("SELECT value FROM userdefaults WHERE key = 'userToken'").toString(),
            QString(""));
        delete dlg.data();
    }

    void refusedAndUnreachable_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("message");
        // A wrong password and a refused connection give different alert texts, both under the
        // caption Chyba.
        QTest::newRow("wrong password") << false << "Chybně zadaný email nebo heslo.";
        QTest::newRow("service unreachable")
            << true << "Nepodařilo se přihlásit. Zkuste to později.";
    }

    void refusedAndUnreachable()
    {
        QFETCH(bool, unreachable);
        QFETCH(QString, message);
        QPointer<TfrmLogin> dlg = Open();
        QSignalSpy refreshed(dlg.data(), &TfrmLogin::RefreshLogged);
        QVERIFY(Done());
        if (unreachable) {
            // A port that was free a moment ago: the connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            // Only the API address changes; init restores it for the next test.
            TAppConfig::Set("EKORVINA_API_BASE_URL", QString("https://127.0.0.1:%1/api").arg(port));
        }
        dlg->edtEmail->setText(FAccount.Email);
        dlg->edtPasswd->setText("spatne");
        TfrmAlert::AnswerNext("btnOK");
        dlg->kvbLogin->Click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->LoginRunning(), 20000);

        const QList<TAlertRecord> alerts = TfrmAlert::TakeShownAlerts();
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts[0].Caption, QString("Chyba"));
        QCOMPARE(alerts[0].Text, message);
        QVERIFY(!dlg.isNull()); // stays open
        QCOMPARE(dlg->edtEmail->text(), FAccount.Email);
        // After either failure the password is cleared and the fields and button are enabled
        // again, while the e-mail stays.
        QCOMPARE(dlg->edtPasswd->text(), QString());
        QVERIFY(dlg->edtEmail->isEnabled());
        QVERIFY(dlg->edtPasswd->isEnabled());
        QVERIFY(dlg->kvbLogin->isEnabled());
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(Get("userLogged"), QString("0"));
        QCOMPARE(Get("userToken"), QString(""));
        dlg->close();
    }

    // An ok status that carries no token is reported with the wrong e-mail or password text and
    // stores nothing.
    void okWithoutTokenIsRefused()
    {
        // The scripted answer replaces the simulator's own login reply.
        FSim.AddScript(TSimScript::Json("/api/user/login", {{"status", "ok"}}));
        QPointer<TfrmLogin> dlg = Open();
        dlg->edtEmail->setText(FAccount.Email);
        dlg->edtPasswd->setText(FAccount.Password);
        TfrmAlert::AnswerNext("btnOK");
        dlg->kvbLogin->Click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->LoginRunning(), 20000);
        QCOMPARE(TfrmAlert::TakeShownAlerts().value(0).Text,
                 QString("Chybně zadaný email nebo heslo."));
        QCOMPARE(Get("userLogged"), QString("0"));
        dlg->close();
    }

    // The simulator holds the login request open while the dialog is closed with Escape; the
    // accepted answer that arrives afterwards is dropped.
    void requestOutlivesDialog()
    {
        TSimScript stall;
        stall.Path = "/api/user/login";
        stall.Stall = true;
        FSim.AddScript(stall);
        QPointer<TfrmLogin> dlg = Open();
        dlg->edtEmail->setText(FAccount.Email);
        dlg->edtPasswd->setText(FAccount.Password);
        dlg->kvbLogin->Click();
        // The request must have reached the simulator before Escape, so the dialog closes while
        // the request is still in flight.
        QVERIFY(FSim.WaitForStalled(1, 20000));
        QTest::keyClick(dlg, Qt::Key_Escape);
        QTRY_VERIFY(dlg.isNull());
        // Releasing the stalled reply lets the job finish, so Done can return true.
        FSim.ReleaseStalls();
        QVERIFY(Done());
        // The accepted answer reached no dialog: nothing stored, nothing shown.
        QCOMPARE(Get("userLogged"), QString("0"));
        QCOMPARE(Get("userToken"), QString(""));
        QVERIFY(TfrmAlert::TakeShownAlerts().isEmpty());
    }

    // Change-password opens the service's /forgotten-password/ page and registration opens the
    // configured registrationUrl, both through QDesktopServices.
    void webPages()
    {
        QPointer<TfrmLogin> dlg = Open();
        QVERIFY(Done());
        dlg->kvbChangePasswd->Click();
        dlg->kvbRegistration->Click();
        QCOMPARE(FUrls.Urls, (QList<QUrl>{QUrl(FSim.BaseUrl() + "/forgotten-password/"),
                                          QUrl(FSim.BaseUrl() + "/registration/")}));
        // A registration address that is no web address never reaches the system.
        FUrls.Urls.clear();
        // The click reads registrationUrl from storage at that moment. The file handler installed
        // in initTestCase would record a file address, so an empty list shows that neither address
        // was passed on.
        Set("registrationUrl", "file:///etc/passwd");
        dlg->kvbRegistration->Click();
        Set("registrationUrl", "");
        dlg->kvbRegistration->Click();
        QVERIFY(FUrls.Urls.isEmpty());
        dlg->close();
    }

    void signOut()
    {
        // Signed in, with a publication only this account lists, stored by a catalogue job.
        TSimPublication own;
        // Publication 901 is listed only for this account, so the catalogue job stores it only
        // while signed in.
        own.Id = 901;
        own.Name = "Jen pro čtenáře";
        own.VisibleTo = {FAccount.Id};
        FSim.SetPublications({own});
        // Signed in by writing the stored values directly; no login request is made.
        TLoginRules::StoreSignIn(FAccount.Token, FAccount.Id, FAccount.Email);
        (new TGetBooksThread())->Start();
        QVERIFY(Done());
        QVERIFY(FDm->BookExists(901));
        // A folder left on this device (a download begun) is what the service is told about.
        QVERIFY(QDir().mkpath(TCatalogueSync::BookFolder(FDm->BooksPath(), 901)));

        // "Zrušit" changes nothing.
        QPointer<TfrmLogin> dlg = Open();
        QSignalSpy refreshed(dlg.data(), &TfrmLogin::RefreshLogged);
        // The confirmation is answered with its cancel button first, so the dialog stays and
        // nothing is written.
        TfrmAlert::AnswerNext("btnNo");
        dlg->kvbLogout->Click();
        QVERIFY(!dlg.isNull());
        QCOMPARE(Get("userLogged"), QString("1"));
        QCOMPARE(refreshed.count(), 0);
        const QList<TAlertRecord> asked = TfrmAlert::TakeShownAlerts();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].Caption, QString("Odhlášení"));
        QVERIFY(asked[0].ButtonTexts.contains("Odhlásit se"));
        QVERIFY(asked[0].ButtonTexts.contains("Zrušit"));

        TfrmAlert::AnswerNext("btnYes");
        dlg->kvbLogout->Click();
        QTRY_VERIFY(dlg.isNull());
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(refreshed.at(0).at(0).toBool(), true);
        QCOMPARE(Get("userLogged"), QString("0"));
        QCOMPARE(Get("userToken"), QString(""));
        QCOMPARE(Get("userId"), QString("0"));
        QCOMPARE(Get("userEmail"), FAccount.Email);
        // The old token now waits in the host for the next catalogue job.
        QCOMPARE(FHost.Token, FAccount.Token);
        QVERIFY(FSim.RequestsTo("/api/user/login").isEmpty()); // no request on sign-out

        // The next catalogue job releases the account's publication with the old token.
        FSim.ClearRequests();
        (new TGetBooksThread())->Start();
        QVERIFY(Done());
        // The job sends one remove request for the publication, with the old token as
        // Authorization. The publication list goes out without that header, since no one is signed
        // in.
        const QList<TSimRequest> removes = FSim.RequestsTo("/api/user/remove-publication/901");
        QCOMPARE(removes.size(), 1);
        QCOMPARE(removes[0].Header("Authorization"), FAccount.Token);
        QVERIFY(!FSim.RequestsTo("/api/publications").value(0).HasHeader("Authorization"));
        QVERIFY(!FDm->BookExists(901));
        // The host's token is emptied after use, so it is sent only once.
        QCOMPARE(FHost.Token, QString()); // used up

        // The next sign-in page is pre-filled.
        dlg = Open();
        QCOMPARE(dlg->edtEmail->text(), FAccount.Email);
        dlg->close();
        // The publication list is emptied so later tests see no publications.
        FSim.SetPublications({});
    }

    // The whole single sign-on in the real browser (one engine start for every case).
    void singleSignOn()
    {
        // The token is matched against the stored libraryUrl, so that key is set to the
        // simulator's library address.
        Set("libraryUrl", FSim.LibraryUrl());
        const QString prefix = FSim.LibraryUrl() + "?token=";
        QPointer<TfrmLogin> dlg = Open();
        QSignalSpy refreshed(dlg.data(), &TfrmLogin::RefreshLogged);
        QVERIFY(Done());
        // The browser is created on this click; pages() found no profile before it.
        dlg->kvbShibbolethClick();
        auto* view = qobject_cast<TSsoBrowser*>(dlg->WebBrowser1);
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QVERIFY(!dlg->pnlLoginFields->isVisible());

        // Its own profile, not the reader's, in its own folder, nothing of it cached on disk.
        QWebEngineProfile* profile = view->page()->profile();
        QCOMPARE(profile->storageName(), QString("ekorvina-sso"));
        QVERIFY(!profile->isOffTheRecord());
        // The profile's storage lies in the sign-on browser's own folder under the app data
        // folder.
        QCOMPARE(QDir(profile->persistentStoragePath()), QDir(TSsoBrowser::StoragePath()));
        QVERIFY(TSsoBrowser::StoragePath().startsWith(FDm->DataAppPath()));
        QCOMPARE(profile->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
        QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);

        QSignalSpy loads(view, &TSsoBrowser::DidFinishLoad);
        // Looks through every load recorded so far, so a load that finished before the wait began
        // still counts; loads is cleared before each step for that reason.
        auto waitLoad = [&](const QString& AStartsWith) {
            return QTest::qWaitFor(
                [&] {
                    for (const QList<QVariant>& l : loads)
                        if (l.at(0).toString().startsWith(AStartsWith))
                            return true;
                    return false;
                },
                30000);
        };
        // On failure, the message shows the browser's current address.
        QVERIFY2(waitLoad(FSim.BaseUrl() + "/secure/"), qPrintable(view->Address()));
        const QList<TSimRequest> pages = FSim.RequestsTo("/secure/");
        QVERIFY(!pages.isEmpty());
        // The callback arrives unencoded in the raw query, as SignOnUrl builds it.
        QCOMPARE(pages[0].RawQuery, ("callback=" + FSim.LibraryUrl()).toUtf8());

        // The prefix alone carries no token.
        loads.clear();
        // The bare prefix gives an empty token, so the dialog stays and nothing is stored.
        view->setUrl(QUrl(prefix));
        QVERIFY(waitLoad(prefix));
        QVERIFY(!dlg.isNull());
        QCOMPARE(Get("userLogged"), QString("0"));

        // Signed in meanwhile: later loads are ignored.
        Set("userLogged", "1");
        loads.clear();
        view->setUrl(QUrl(prefix + "cizi"));
        QVERIFY(waitLoad(prefix + "cizi"));
        QVERIFY(!dlg.isNull());
        QCOMPARE(Get("userToken"), QString(""));
        // Signed out again so the real sign-on below can complete.
        Set("userLogged", "0");

        // The sign-on form of the service, as a user fills it in.
        loads.clear();
        // The sign-on is started again to return to the service's form.
        dlg->kvbShibbolethClick();
        QVERIFY(waitLoad(FSim.BaseUrl() + "/secure/"));
        // The e-mail and password go into single quotes as JavaScript string literals; neither
        // value contains a quote.
        const QString fill =
            QString("document.getElementById('email').value = %1;"
                    "document.getElementById('password').value = %2;"
                    "document.getElementById('submit').click();")
                .arg(QString("'%1'").arg(FAccount.Email), QString("'%1'").arg(FAccount.Password));
        view->page()->runJavaScript(fill);
        // The dialog closes once a load brings the account's token back.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 30000);

        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(refreshed.at(0).at(0).toBool(), true);
        QCOMPARE(Get("userToken"), FAccount.Token);
        // Single sign-on stores the token but no id or e-mail, so userId stays "0" and userEmail
        // stays empty.
        QCOMPARE(Get("userId"), QString("0"));
        QCOMPARE(Get("userEmail"), QString(""));
        QCOMPARE(Get("userPasswd"), QString(""));
        QCOMPARE(Get("userLogged"), QString("1"));
    }
};

// main is written by hand because the context-sharing attribute must be set before the
// QApplication object exists.
int main(int argc, char** argv)
{
    // The embedded browser shares its GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSignIn test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_signin.moc"
