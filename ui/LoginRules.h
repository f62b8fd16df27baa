// What the sign-in dialog decides without a window: which of its buttons the stored client
// configuration shows, what a sign-in answer says, where the single-sign-on page lies and which
// token its final address carries, and how a sign-in or sign-out is written to the user
// defaults. The dialog only wires these to its controls.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TLibraryHost;

// Which of the sign-in page's controls are shown.
struct TLoginButtons
{
    bool Login = false; // the e-mail and password fields go with it
    bool Shibboleth = false;
    bool Registration = false;
    bool ChangePasswd = false;

    friend bool operator==(const TLoginButtons&, const TLoginButtons&) = default;
};

// What a "user/login" answer said.
struct TLoginResult
{
    QString Status; // empty when the body is no JSON object or has no "status"
    QString Token;
    int UserId = 0;

    bool IsOk() const { return Status == QLatin1String("ok"); }
};

class TLoginRules
{
public:
    using TLookup = std::function<QString(const QString& AKey)>;

    // A stored flag or number read as an integer; text that is no number counts as 0.
    static int FlagValue(const QString& AText);
    // The buttons for the client configuration that ALookup returns by key (missing: "0").
    static TLoginButtons Buttons(const TLookup& ALookup);
    // The same from the user defaults of dmMain.
    static TLoginButtons StoredButtons();

    // The answer's "status", and on "ok" its "token" and the "id" inside "user".
    static TLoginResult ProcessLoginResponse(const QByteArray& AContent);

    // The stored "libraryUrl", or the built-in web library when none is stored.
    static QString LibraryUrl();
    // The single-sign-on page: the service's web site, "/secure/?callback=" and the library
    // address as it is (the service reads everything after "callback=" as the address).
    static QString SignOnUrl(const QString& AServiceWebUrl, const QString& ALibraryUrl);
    // The token in an address the single sign-on ended at: whatever follows ALibraryUrl +
    // "?token=" when AAddress starts with exactly that; empty otherwise (and for the prefix
    // alone).
    static QString TokenFromUrl(const QString& AAddress, const QString& ALibraryUrl);

    // Writes a sign-in: token, user id, e-mail address, no password, signed in. All of it or,
    // when the database fails (TSqlError thrown), nothing.
    static void StoreSignIn(const QString& AToken, int AUserId, const QString& AEmail);
    // Writes a sign-out and hands the old token to AHost (the next catalogue job releases the
    // account's publications with it). The e-mail address stays for the next sign-in. All of it
    // or nothing, as above; AHost hears of it only once written.
    static void StoreSignOut(TLibraryHost* AHost);
    static bool IsSignedIn();
};
