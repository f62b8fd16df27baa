// Deployment values of this build (BuildConfig.h). In a developers' build each may be replaced
// at run time by an environment variable of the same name: the demo, the end-to-end tests and
// anyone who points a built client at another copy of the service use that. A build made for
// users reads no such variable (they could replace the database key or add a trusted CA).
// In-process tests call Set.
#pragma once

#include <QString>

class TAppConfig
{
public:
    static QString ApiBaseUrl();
    static QString ServiceWebUrl();
    static QString DefaultLibraryUrl();
    static QString ClientKey();
    static QString AppName();
    static QString AppId();
    static QString DbPassword();
    static QString ConnectionTestHost();
    static int ConnectionTestPort();
    static QString PackageKey();
    static QString ExtraCaFile();
    static QString MakerLine();
    static QString MakerLineEn();
    static QString PartnerLogo();
    static QString FederationName();

    // True in a developers' build: environment overrides and the test hooks below work.
    static bool DeveloperBuild();
    // The socket path of the remote-control test probe (EKORVINA_TEST_PROBE); always empty in
    // a users' build.
    static QString TestProbePath();
    // Start-up messages go to stderr instead of a message box (EKORVINA_MESSAGES_TO_STDERR=1);
    // never in a users' build.
    static bool MessagesToStderr();

    // AName is the environment variable's name, e.g. "EKORVINA_API_BASE_URL".
    static void Set(const char* AName, const QString& AValue);
    static void Reset();

private:
    static QString Value(const char* AName, const char* ABuilt);
    static bool Environment(const char* AName, QString& AValue);
};
