/*
 * Builds and runs the sign-in dialog. BuildControls stacks two pages, the sign-in fields and the
 * signed-in account, above the logo and version labels; FormCreate then registers translated texts
 * and button colours. PrepareForShow must run before showing: it asks the service for the client
 * configuration, picks the page and height from the stored sign-in state, and sets the buttons
 * from stored flags. E-mail sign-in posts "user/login" through a TRESTThread and FinishLogin
 * stores the result; single sign-on loads a browser from the web module and watches the addresses
 * it loads for a token. Each successful sign-in or sign-out stores its state through TLoginRules,
 * emits RefreshLogged(true) and closes the dialog.
 */
#include "ui/LoginForm.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/AlertForm.h"
#include "app/shell/AppLogo.h"
#include "app/shell/DatabaseAlert.h"
#include "app/shell/WebModule.h"
#include "app/shell/WebUrl.h"
#include "net/LibraryHost.h"
#include "net/RESTThread.h"
#include "net/ServiceApi.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "ui/controls/KvButton2.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// The federation's button: white text on its red.
constexpr TKvB2ColorSettings ShibbolethButtonColors = {
    0xFFC8102E, 0xFF9E0B23, 0xFFD93A52, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000};

// Fixed pixel heights for the fields, the main buttons and the link-style buttons.
constexpr int FieldHeight = 32;
constexpr int ButtonHeight = 36;
constexpr int LinkHeight = 24;

// StrongFocus lets both Tab and a click give the button focus, so each one can be reached from the
// keyboard.
TKvButton2* MakeButton(QWidget* AParent, const char* AName, const QString& AText, int AHeight)
{
    auto* b = new TKvButton2(AParent);
    b->setObjectName(QLatin1String(AName));
    b->SetText(AText);
    b->setFixedHeight(AHeight);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// The prompt is registered twice because the placeholder disappears once text is typed while the
// accessible name stays; both are kept in the current language.
QLineEdit* MakeField(QWidget* AParent, const char* AName, const QString& APrompt)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(QLatin1String(AName));
    e->setFixedHeight(FieldHeight);
    TKvTranslator::Register(e, APrompt, "placeholderText");
    // The prompt disappears once typed over; screen readers keep the field's name.
    TKvTranslator::Register(e, APrompt, "accessibleName");
    return e;
}

} // namespace

TfrmLogin::TfrmLogin(QWidget* AOwner) : TPopoverForm(AOwner)
{
    // An ordinary dialog, unlike the other popovers.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Turning translucency on also turned off the system background; without both reset the
    // dialog's background stays unpainted (black on X11).
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(true);
    // The dialog frees itself on close, so every callback that can run later either has this as
    // its context or holds a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmLogin"));
    // FormCreate colours and registers the widgets made here, so it has to run second.
    BuildControls();
    FormCreate();
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::BuildControls()
{
    // This is only the starting size; PrepareForShow resizes to LoginHeight or LogoutHeight for
    // the page it shows.
    setFixedSize(ClientWidth, ClientHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 12);
    root->setSpacing(4);

    TabControl1 = new QStackedWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    // Stretch factor 1 gives the pages all the height the logo and the two labels below them leave
    // free.
    root->addWidget(TabControl1, 1);

    // Sign-in page: the fields and buttons, or the single-sign-on browser in their place.
    tiLogin = new QWidget(TabControl1);
    tiLogin->setObjectName(QStringLiteral("tiLogin"));
    auto* loginLayout = new QVBoxLayout(tiLogin);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    // The fields sit on their own panel so the sign-on browser can take its place by hiding this
    // one panel.
    pnlLoginFields = new QWidget(tiLogin);
    pnlLoginFields->setObjectName(QStringLiteral("pnlLoginFields"));
    loginLayout->addWidget(pnlLoginFields);
    auto* fields = new QVBoxLayout(pnlLoginFields);
    fields->setContentsMargins(64, 20, 64, 0);
    fields->setSpacing(8);
    edtEmail = MakeField(pnlLoginFields, "edtEmail", QStringLiteral("E-mailová adresa"));
    edtPasswd = MakeField(pnlLoginFields, "edtPasswd", QStringLiteral("Heslo"));
    edtPasswd->setEchoMode(QLineEdit::Password);
    kvbLogin = MakeButton(pnlLoginFields, "kvbLogin", QStringLiteral("Přihlásit se"), ButtonHeight);
    kvbShibboleth =
        MakeButton(pnlLoginFields, "kvbShibboleth",
                   QStringLiteral("Příhlásit se prostřednictvím ") + TAppConfig::FederationName(),
                   ButtonHeight);
    kvbRegistration = MakeButton(pnlLoginFields, "kvbRegistration",
                                 QStringLiteral("Nová registrace"), LinkHeight);
    kvbChangePasswd = MakeButton(pnlLoginFields, "kvbChangePasswd",
                                 QStringLiteral("Zapomenuté heslo"), LinkHeight);
    // The order of addition is the top-to-bottom order in the dialog.
    for (QWidget* w :
         {static_cast<QWidget*>(edtEmail), static_cast<QWidget*>(edtPasswd),
          static_cast<QWidget*>(kvbLogin), static_cast<QWidget*>(kvbShibboleth),
          static_cast<QWidget*>(kvbRegistration), static_cast<QWidget*>(kvbChangePasswd)})
        fields->addWidget(w);
    // The stretch keeps the fields at the top when buttons are hidden.
    fields->addStretch(1);
    TabControl1->addWidget(tiLogin);

    // Signed-in page.
    tiLogout = new QWidget(TabControl1);
    tiLogout->setObjectName(QStringLiteral("tiLogout"));
    auto* logout = new QVBoxLayout(tiLogout);
    logout->setContentsMargins(64, 20, 64, 0);
    logout->setSpacing(8);
    lblLoggedUser = new QLabel(QStringLiteral("Přihlášený uživatel"), tiLogout);
    lblLoggedUser->setObjectName(QStringLiteral("lblLoggedUser"));
    lblLoggedUser->setAlignment(Qt::AlignCenter);
    lblLoggedEmail = new QLabel(tiLogout);
    lblLoggedEmail->setObjectName(QStringLiteral("lblLoggedEmail"));
    lblLoggedEmail->setAlignment(Qt::AlignCenter);
    // The address comes from stored settings, so it is shown as plain text and never read as
    // markup.
    lblLoggedEmail->setTextFormat(Qt::PlainText);
    QFont bold = lblLoggedEmail->font();
    bold.setBold(true);
    lblLoggedEmail->setFont(bold);
    lblLoggedEmail->setProperty("kvNoTranslate", true);
    kvbLogout = MakeButton(tiLogout, "kvbLogout", QStringLiteral("Odhlásit se"), ButtonHeight);
    logout->addWidget(lblLoggedUser);
    logout->addWidget(lblLoggedEmail);
    logout->addWidget(kvbLogout);
    logout->addStretch(1);
    TabControl1->addWidget(tiLogout);

    // Below both pages.
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setAlignment(Qt::AlignCenter);
    // The pixmap is made at the screen's device pixel ratio so the 40×40 logo stays sharp.
    imgLogo->setPixmap(TAppLogo::Pixmap(QSize(40, 40), devicePixelRatioF()));
    lblMaker = new QLabel(this);
    lblMaker->setObjectName(QStringLiteral("lblMaker"));
    lblMaker->setAlignment(Qt::AlignCenter);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    root->addWidget(imgLogo);
    root->addWidget(lblMaker);
    root->addWidget(lblVersion);

    connect(kvbLogin, &TKvButton2::Clicked, this, &TfrmLogin::kvbLoginClick);
    connect(kvbShibboleth, &TKvButton2::Clicked, this, &TfrmLogin::kvbShibbolethClick);
    connect(kvbRegistration, &TKvButton2::Clicked, this, &TfrmLogin::kvbRegistrationClick);
    connect(kvbChangePasswd, &TKvButton2::Clicked, this, &TfrmLogin::kvbChangePasswdClick);
    connect(kvbLogout, &TKvButton2::Clicked, this, &TfrmLogin::kvbLogoutClick);
}

void TfrmLogin::FormCreate()
{
    TKvTranslator::Register(this, QStringLiteral("Přihlášení & informace"), "windowTitle");
    kvbLogin->SetUpColors(GreenButtonColors);
    kvbLogout->SetUpColors(GreenButtonColors);
    kvbChangePasswd->SetUpColors(LinkButtonColors);
    kvbRegistration->SetUpColors(LinkButtonColors);
    kvbShibboleth->SetUpColors(ShibbolethButtonColors);
    TKvTranslator::Register(lblMaker, TAppConfig::MakerLine());
    // Registers the label's Czech text set in BuildControls, so it follows language changes.
    TKvTranslator::Register(lblLoggedUser, lblLoggedUser->text());
    // The version is read once and stays untranslated; without platform extensions it is empty.
    const QString version = PlatformExt ? PlatformExt->GetAppVersionStr(true) : QString();
    TKvTranslator::Register(lblVersion, QStringLiteral("Verze aplikace"),
                            [this, version](const QString& AText) {
                                lblVersion->setText(AText + QLatin1Char(' ') + version);
                            });
}

void TfrmLogin::PrepareForShow()
{
    // The client configuration decides the buttons; until it answers the stored one does.
    TRESTRequest reqClient(TRESTRequest::TMethod::Get, QStringLiteral("client"));
    TServiceApi::SetStandardRESTParams(reqClient);
    auto* job = new TRESTThread(reqClient);
    QPointer<TfrmLogin> self(this);
    // No context: the configuration is stored even when the dialog has closed meanwhile.
    job->SetOnSync(nullptr, [self](TRESTThread* ASender) {
        QJsonObject answer;
        // A failed or non-"ok" answer sets forgottenPassword to "0", so PrepareButtons then hides
        // the forgotten-password button.
        TDatabaseAlert::Guard(self, [&] {
            if (ASender->ErrorCode() == 0 && ASender->Request().Response.JSONObject(answer) &&
                TRESTResponse::Status(answer) == QLatin1String("ok"))
                TServiceApi::SaveClientInfo(answer.value(QLatin1String("data")).toObject());
            else if (dmMain)
                dmMain->SetValueToUserDefaults(QStringLiteral("forgottenPassword"),
                                               QStringLiteral("0"));
        });
        // Only while the dialog still exists are the buttons redone from the configuration just
        // stored.
        if (self)
            self->ClientInfoLoaded();
    });
    job->Start();

    // The stored address fills the e-mail field on the sign-in page or the account label on the
    // signed-in page.
    const QString email = dmMain->GetValueFromUserDefaults(QStringLiteral("userEmail"));
    // FLogged is true exactly while the sign-in page is current; keyPressEvent relies on it to let
    // Return sign in.
    if (!TLoginRules::IsSignedIn()) {
        edtEmail->setText(email);
        edtPasswd->clear();
        FLogged = true;
        setFixedSize(ClientWidth, LoginHeight);
        TabControl1->setCurrentWidget(tiLogin);
    } else {
        lblLoggedEmail->setText(email);
        FLogged = false;
        setFixedSize(ClientWidth, LogoutHeight);
        TabControl1->setCurrentWidget(tiLogout);
    }
    // The buttons follow the stored flags at once, and ClientInfoLoaded sets them again when the
    // service answers.
    PrepareButtons();
}

void TfrmLogin::PrepareButtons()
{
    const TLoginButtons b = TLoginRules::StoredButtons();
    // The two fields are shown or hidden together with the sign-in button, so a hidden sign-in
    // leaves no fields behind.
    kvbLogin->setVisible(b.Login);
    edtEmail->setVisible(b.Login);
    edtPasswd->setVisible(b.Login);
    kvbShibboleth->setVisible(b.Shibboleth);
    kvbRegistration->setVisible(b.Registration);
    kvbChangePasswd->setVisible(b.ChangePasswd);
}

void TfrmLogin::ClientInfoLoaded()
{
    PrepareButtons();
}

void TfrmLogin::SetLoginEnabled(bool AEnabled)
{
    edtEmail->setEnabled(AEnabled);
    edtPasswd->setEnabled(AEnabled);
    kvbLogin->setEnabled(AEnabled);
}

void TfrmLogin::kvbLoginClick()
{
    // A second click or Return while a request is running is ignored.
    if (FLoginRunning)
        return;
    FLoginRunning = true;
    // Disabling the fields also keeps the sent e-mail from being edited before FinishLogin reads
    // it.
    SetLoginEnabled(false);

    TRESTRequest reqLogin(TRESTRequest::TMethod::Post, QStringLiteral("user/login"));
    TServiceApi::SetStandardRESTParams(reqLogin);
    reqLogin.AddFormField(QStringLiteral("email"), edtEmail->text());
    reqLogin.AddFormField(QStringLiteral("password"), edtPasswd->text());
    auto* job = new TRESTThread(reqLogin);
    // The worker keeps its reading in this shared record, never in the dialog, which may be
    // gone by the time the answer arrives.
    auto result = std::make_shared<TLoginResult>();
    job->SetOnProcessResponse([result](TRESTThread* ASender) {
        *result = TLoginRules::ProcessLoginResponse(ASender->Request().Response.Content);
    });
    // With this as the context, the answer is dropped once the dialog is gone; the parsed result
    // travels in the shared record.
    job->SetOnSync(
        this, [this, result](TRESTThread* ASender) { FinishLogin(ASender->ErrorCode(), *result); });
    job->Start();
}

void TfrmLogin::FinishLogin(int AErrorCode, const TLoginResult& AResult)
{
    // The running flag is reset first, so every path below leaves the dialog ready for another
    // attempt.
    FLoginRunning = false;
    FStatus = AResult.Status;
    FToken = AResult.Token;
    FuID = AResult.UserId;
    SetLoginEnabled(true);
    // The password is cleared whatever the outcome.
    edtPasswd->clear();
    // A transport error gets its own message; the status is not looked at then.
    if (AErrorCode != 0) {
        AlertMessage(this, TranslateText(QStringLiteral("Chyba")),
                     TranslateText(QStringLiteral("Nepodařilo se přihlásit. Zkuste to později.")));
        return;
    }
    // An "ok" without a token would sign in an account that no request can name.
    if (!AResult.IsOk() || FToken.isEmpty()) {
        AlertMessage(this, TranslateText(QStringLiteral("Chyba")),
                     TranslateText(QStringLiteral("Chybně zadaný email nebo heslo.")));
        return;
    }
    // A sign-in the database cannot keep is no sign-in: the dialog stays.
    const QString email = edtEmail->text();
    // The address stored is the field's text at finish time, together with the user id from the
    // answer.
    if (!TDatabaseAlert::Guard(this, [&] { TLoginRules::StoreSignIn(FToken, FuID, email); }))
        return;
    emit RefreshLogged(true);
    close();
}

void TfrmLogin::kvbShibbolethClick()
{
    // The browser is made once and reused on later sign-on attempts.
    if (!WebBrowser1) {
        // The browser comes with the web module, loaded now if no reader has loaded it yet.
        if (!TWebModule::Load() || !TWebModule::Hooks().CreateSsoBrowser) {
            AlertMessage(
                this, TranslateText(QStringLiteral("Chyba")),
                TranslateText(QStringLiteral("Nepodařilo se přihlásit. Zkuste to později.")));
            return;
        }
        WebBrowser1 = TWebModule::Hooks().CreateSsoBrowser(tiLogin);
        // The browser joins the sign-in page after the fields panel, which is hidden just below.
        tiLogin->layout()->addWidget(WebBrowser1);
        // The browser is held only as a QWidget, so its signal is named as a string and matched at
        // run time.
        connect(WebBrowser1, SIGNAL(DidFinishLoad(QString)), this,
                SLOT(WebBrowser1DidFinishLoad(QString)));
    }
    pnlLoginFields->hide();
    WebBrowser1->show();
    // Without a library address the browser is shown but not sent anywhere.
    const QString libraryUrl = TLoginRules::LibraryUrl();
    if (libraryUrl.isEmpty())
        return;
    // For service address W and library address L the page opened is W + "/secure/?callback=" + L.
    WebBrowser1->setProperty("url",
                             QUrl(TLoginRules::SignOnUrl(TAppConfig::ServiceWebUrl(), libraryUrl)));
}

void TfrmLogin::WebBrowser1DidFinishLoad(const QString& AAddress)
{
    // Once signed in, further page loads are ignored, so one sign-in is not stored twice.
    if (dmMain->GetValueFromUserDefaults(QStringLiteral("userLogged"), QStringLiteral("0")) !=
        QLatin1String("0"))
        return;
    // A token is found only when the loaded address begins with the library address followed by
    // "?token=".
    const QString token = TLoginRules::TokenFromUrl(AAddress, TLoginRules::LibraryUrl());
    if (token.isEmpty())
        return;
    // A single sign-on stores user id 0 and an empty e-mail.
    if (!TDatabaseAlert::Guard(this, [&] { TLoginRules::StoreSignIn(token, 0, QString()); }))
        return;
    emit RefreshLogged(true);
    close();
}

void TfrmLogin::kvbRegistrationClick()
{
    // An empty or non-web address does nothing.
    const QString url = dmMain->GetValueFromUserDefaults(QStringLiteral("registrationUrl"));
    // The address comes from the service: only a web address is handed to the system.
    if (!url.isEmpty() && IsWebUrl(url) && PlatformExt)
        PlatformExt->OSExecute(url);
}

void TfrmLogin::kvbChangePasswdClick()
{
    // Opens the service's forgotten-password page in the system browser.
    if (PlatformExt)
        PlatformExt->OSExecute(TAppConfig::ServiceWebUrl() +
                               QStringLiteral("/forgotten-password/"));
}

void TfrmLogin::kvbLogoutClick()
{
    // Cancelling the confirmation leaves the reader signed in and the dialog open.
    if (!AlertTwoButtons(this, TranslateText(QStringLiteral("Odhlášení")),
                         TranslateText(QStringLiteral(
                             "Přihlášení je možné pouze online. Některé publikace je možné "
                             "otevřít pouze v přihlášeném stavu.")),
                         TranslateText(QStringLiteral("Odhlásit se")),
                         TranslateText(QStringLiteral("Zrušit"))))
        return;
    // The current library host is handed over so it can keep the token being cleared.
    if (!TDatabaseAlert::Guard(this, [] { TLoginRules::StoreSignOut(TLibraryHost::Current()); }))
        return;
    emit RefreshLogged(true);
    close();
}

void TfrmLogin::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only the sign-in page's fields sign in; keys the sign-on page did not take pass by.
        if (FLogged && kvbLogin->isVisible() && kvbLogin->isEnabled() &&
            !(WebBrowser1 && WebBrowser1->isVisible()))
            kvbLoginClick();
        return;
    default:
        // All other keys go to the standard dialog handling.
        QDialog::keyPressEvent(AEvent);
    }
}
