/*
 * Holds the sign-in rules that need no widget: which sign-in buttons to show, reading the login
 * answer, building and reading single sign-on addresses, and storing sign-in or sign-out. All
 * state lives in dmMain's user defaults under the keys below; IsSignedIn reads userLogged, which
 * StoreSignIn sets to "1" and StoreSignOut to "0". The dialog calls these, and they can also be
 * called without one.
 */
#include "ui/LoginRules.h"

#include "net/LibraryHost.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The same keys are written by StoreSignIn, cleared by StoreSignOut and read by IsSignedIn.
const QString kUserToken = QStringLiteral("userToken");
const QString kUserId = QStringLiteral("userId");
const QString kUserEmail = QStringLiteral("userEmail");
const QString kUserPasswd = QStringLiteral("userPasswd");
const QString kUserLogged = QStringLiteral("userLogged");
} // namespace

// Non-numeric text gives 0, e.g. " 1 " gives 1 while "yes" or "" give 0.
int TLoginRules::FlagValue(const QString& AText)
{
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    return ok ? value : 0;
}

TLoginButtons TLoginRules::Buttons(const TLookup& ALookup)
{
    // Any nonzero value counts as shown, e.g. "2".
    auto flag = [&ALookup](const char* AKey) {
        return FlagValue(ALookup(QString::fromLatin1(AKey))) != 0;
    };
    TLoginButtons b;
    b.Login = flag("showSignin");
    b.Shibboleth = flag("shibbolethAllowed");
    b.Registration = flag("showRegistration");
    b.ChangePasswd = flag("forgottenPassword");
    return b;
}

TLoginButtons TLoginRules::StoredButtons()
{
    // Without dmMain, or with a key missing, each flag reads "0", so every button is hidden.
    return Buttons([](const QString& AKey) {
        return dmMain ? dmMain->GetValueFromUserDefaults(AKey, QStringLiteral("0"))
                      : QStringLiteral("0");
    });
}

TLoginResult TLoginRules::ProcessLoginResponse(const QByteArray& AContent)
{
    TLoginResult r;
    const QJsonDocument doc = QJsonDocument::fromJson(AContent);
    // Anything that is not a JSON object, e.g. an array or broken text, gives an empty status,
    // which is not ok.
    if (!doc.isObject())
        return r;
    const QJsonObject o = doc.object();
    const QJsonValue status = o.value(QLatin1String("status"));
    r.Status = status.isString() ? status.toString() : QString();
    // Token and id are read only from an "ok" answer.
    if (!r.IsOk())
        return r;
    const QJsonValue token = o.value(QLatin1String("token"));
    r.Token = token.isString() ? token.toString() : QString();
    const QJsonValue id = o.value(QLatin1String("user")).toObject().value(QLatin1String("id"));
    // The id arrives as a number; a numeric text is taken too.
    r.UserId = id.isString() ? FlagValue(id.toString()) : id.toInt(0);
    return r;
}

QString TLoginRules::LibraryUrl()
{
    const QString fallback = TAppConfig::DefaultLibraryUrl();
    return dmMain ? dmMain->GetValueFromUserDefaults(QStringLiteral("libraryUrl"), fallback)
                  : fallback;
}

QString TLoginRules::SignOnUrl(const QString& AServiceWebUrl, const QString& ALibraryUrl)
{
    // The library address is appended as it is, without encoding.
    return AServiceWebUrl + QStringLiteral("/secure/?callback=") + ALibraryUrl;
}

QString TLoginRules::TokenFromUrl(const QString& AAddress, const QString& ALibraryUrl)
{
    // An empty library address finds no token, so a bare "?token=" prefix is never matched.
    if (ALibraryUrl.isEmpty())
        return QString();
    const QString prefix = ALibraryUrl + QStringLiteral("?token=");
    if (!AAddress.startsWith(prefix, Qt::CaseSensitive))
        return QString();
    // Everything after the prefix is taken, e.g. L + "?token=abc" gives "abc".
    return AAddress.mid(prefix.size());
}

void TLoginRules::StoreSignIn(const QString& AToken, int AUserId, const QString& AEmail)
{
    // The password is cleared and the sign-in marked in the same call that stores the token.
    dmMain->SetValuesToUserDefaults({{kUserToken, AToken},
                                     {kUserId, QString::number(AUserId)},
                                     {kUserEmail, AEmail},
                                     {kUserPasswd, QString()},
                                     {kUserLogged, QStringLiteral("1")}});
}

void TLoginRules::StoreSignOut(TLibraryHost* AHost)
{
    // The token is read before it is cleared so it can be handed to the host.
    const QString token = dmMain->GetValueFromUserDefaults(kUserToken);
    dmMain->SetValuesToUserDefaults({{kUserPasswd, QString()},
                                     {kUserLogged, QStringLiteral("0")},
                                     {kUserToken, QString()},
                                     {kUserId, QStringLiteral("0")}});
    // Without a host the old token is simply dropped.
    if (AHost)
        AHost->SetLastUserToken(token);
}

bool TLoginRules::IsSignedIn()
{
    // Without dmMain nobody is signed in, and only the exact value "1" counts.
    return dmMain &&
           dmMain->GetValueFromUserDefaults(kUserLogged, QStringLiteral("0")) == QLatin1String("1");
}
