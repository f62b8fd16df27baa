/*
 * Resolves each deployment setting in three layers: a value stored with Set, then an environment
 * variable of the same name (in a developers' build only), then the value compiled in from
 * BuildConfig.h. Each typed getter passes its variable name and built-in macro to Value. The
 * override table is shared by the whole process and guarded by gMutex, and Reset empties it, so
 * later reads fall back to the environment and the build.
 */
#include "app/core/AppConfig.h"

#include "BuildConfig.h"

#include <QHash>
#include <QMutex>

// Set by the build (EKORVINA_DEVELOPER_BUILD) for this file alone, so that one test can
// compile it as a users' build.
#ifndef EKORVINA_DEVELOPER_BUILD
#error "EKORVINA_DEVELOPER_BUILD must be defined to 0 or 1"
#endif

namespace {
QMutex gMutex;
// Keys are the environment variable names exactly as passed to Set, such as
// "EKORVINA_API_BASE_URL".
QHash<QByteArray, QString> gOverrides;
} // namespace

QString TAppConfig::Value(const char* AName, const char* ABuilt)
{
    {
        // The lock covers only the table lookup and is released before the environment is read,
        // which needs no lock.
        QMutexLocker lock(&gMutex);
        auto it = gOverrides.constFind(QByteArray(AName));
        if (it != gOverrides.constEnd())
            return *it;
    }
    QString fromEnvironment;
    // The order gives Set precedence over the environment: after Set("EKORVINA_APP_ID", "x"),
    // AppId() returns "x" even if that variable is also set.
    return Environment(AName, fromEnvironment) ? fromEnvironment : QString::fromUtf8(ABuilt);
}

bool TAppConfig::Environment(const char* AName, QString& AValue)
{
#if EKORVINA_DEVELOPER_BUILD
    // This is true for a variable that is set but empty, so an empty variable overrides the
    // built-in value with an empty string.
    if (qEnvironmentVariableIsSet(AName)) {
        AValue = qEnvironmentVariable(AName);
        return true;
    }
#else
    Q_UNUSED(AName);
    Q_UNUSED(AValue);
#endif
    // In a users' build every lookup reaches this line, so callers see only Set values and
    // built-in values.
    return false;
}

bool TAppConfig::DeveloperBuild()
{
    return EKORVINA_DEVELOPER_BUILD != 0;
}

QString TAppConfig::TestProbePath()
{
    QString path;
    return Environment("EKORVINA_TEST_PROBE", path) ? path : QString();
}

bool TAppConfig::MessagesToStderr()
{
    QString value;
    // Only the exact text "1" counts; "true" or "yes" gives false.
    return Environment("EKORVINA_MESSAGES_TO_STDERR", value) && value == QLatin1String("1");
}

void TAppConfig::Set(const char* AName, const QString& AValue)
{
    QMutexLocker lock(&gMutex);
    gOverrides.insert(QByteArray(AName), AValue);
}

void TAppConfig::Reset()
{
    QMutexLocker lock(&gMutex);
    gOverrides.clear();
}

QString TAppConfig::ApiBaseUrl()
{
    return Value("EKORVINA_API_BASE_URL", EKORVINA_API_BASE_URL);
}
QString TAppConfig::ServiceWebUrl()
{
    return Value("EKORVINA_SERVICE_WEB_URL", EKORVINA_SERVICE_WEB_URL);
}
QString TAppConfig::DefaultLibraryUrl()
{
    return Value("EKORVINA_DEFAULT_LIBRARY_URL", EKORVINA_DEFAULT_LIBRARY_URL);
}
QString TAppConfig::ClientKey()
{
    return Value("EKORVINA_CLIENT_KEY", EKORVINA_CLIENT_KEY);
}
QString TAppConfig::AppName()
{
    return Value("EKORVINA_APP_NAME", EKORVINA_APP_NAME);
}
QString TAppConfig::AppId()
{
    return Value("EKORVINA_APP_ID", EKORVINA_APP_ID);
}
QString TAppConfig::DbPassword()
{
    return Value("EKORVINA_DB_PASSWORD", EKORVINA_DB_PASSWORD);
}
QString TAppConfig::ConnectionTestHost()
{
    return Value("EKORVINA_CONNECTION_TEST_HOST", EKORVINA_CONNECTION_TEST_HOST);
}
int TAppConfig::ConnectionTestPort()
{
    bool ok = false;
    // The fallback is the literal "80", because this setting has no built-in macro.
    const int port = Value("EKORVINA_CONNECTION_TEST_PORT", "80").toInt(&ok);
    // A port that does not parse or is out of range falls back to 80: "8080" gives 8080, while
    // "70000", "0" and "abc" give 80.
    return ok && port > 0 && port < 65536 ? port : 80;
}
QString TAppConfig::PackageKey()
{
    return Value("EKORVINA_PACKAGE_KEY", EKORVINA_PACKAGE_KEY);
}
QString TAppConfig::ExtraCaFile()
{
    return Value("EKORVINA_EXTRA_CA_FILE", EKORVINA_EXTRA_CA_FILE);
}
QString TAppConfig::MakerLine()
{
    return Value("EKORVINA_MAKER_LINE", EKORVINA_MAKER_LINE);
}
QString TAppConfig::MakerLineEn()
{
    return Value("EKORVINA_MAKER_LINE_EN", EKORVINA_MAKER_LINE_EN);
}
QString TAppConfig::PartnerLogo()
{
    return Value("EKORVINA_PARTNER_LOGO", EKORVINA_PARTNER_LOGO);
}
QString TAppConfig::FederationName()
{
    return Value("EKORVINA_FEDERATION_NAME", EKORVINA_FEDERATION_NAME);
}
