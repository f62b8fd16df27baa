// The sign-in dialog: e-mail and password sign-in, single sign-on in an embedded browser,
// registration and forgotten-password pages in the system browser, and, when signed in, the
// account's address and the sign-out.
//
// The main window creates it, connects RefreshLogged to its own RefreshLogged, calls
// PrepareForShow and shows it modally; the dialog frees itself when it closes. A request still
// running then is detached from it: its answer is dropped (the "client" answer is still stored).
#pragma once

#include "app/shell/PopoverForm.h"
#include "ui/LoginRules.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class TKvButton2;
class TRESTThread;

class TfrmLogin : public TPopoverForm
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 529;
    static constexpr int ClientHeight = 424;
    static constexpr int LoginHeight = 380;
    static constexpr int LogoutHeight = 280;

    explicit TfrmLogin(QWidget* AOwner = nullptr);
    ~TfrmLogin() override;

    void PrepareForShow();

    // Handlers, public so that tests can drive them like the user does.
    void kvbLoginClick();
    void kvbShibbolethClick();
    void kvbRegistrationClick();
    void kvbChangePasswdClick();
    void kvbLogoutClick();

    bool Logged() const { return FLogged; }
    QString Status() const { return FStatus; }
    // Whether an e-mail sign-in request is running.
    bool LoginRunning() const { return FLoginRunning; }

    QStackedWidget* TabControl1;
    QWidget* tiLogin;
    QWidget* pnlLoginFields;
    QLineEdit* edtEmail;
    QLineEdit* edtPasswd;
    TKvButton2* kvbLogin;
    TKvButton2* kvbShibboleth;
    TKvButton2* kvbRegistration;
    TKvButton2* kvbChangePasswd;
    // The single sign-on browser (a TSsoBrowser of the web module), made on the first sign-on.
    QWidget* WebBrowser1 = nullptr;
    QWidget* tiLogout;
    QLabel* lblLoggedUser;
    QLabel* lblLoggedEmail;
    TKvButton2* kvbLogout;
    QLabel* imgLogo;
    QLabel* lblMaker;
    QLabel* lblVersion;

public slots:
    void WebBrowser1DidFinishLoad(const QString& AAddress);

signals:
    // After every sign-in and sign-out, with true: the main window refreshes its signed-in state
    // and starts the refresh from the service.
    void RefreshLogged(bool ARefreshFromServer);

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildControls();
    void FormCreate();
    void PrepareButtons();
    void ClientInfoLoaded();
    void FinishLogin(int AErrorCode, const TLoginResult& AResult);
    void SetLoginEnabled(bool AEnabled);

    bool FLogged = false;
    QString FStatus;
    QString FToken;
    int FuID = 0;
    bool FLoginRunning = false;
};
