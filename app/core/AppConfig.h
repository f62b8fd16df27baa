// Deployment values of this build (BuildConfig.h), each of which may be replaced at run time
// by an environment variable of the same name. The demo, the end-to-end tests and anyone who
// points a built client at another copy of the service use that; in-process tests call Set.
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

    // AName is the environment variable's name, e.g. "EKORVINA_API_BASE_URL".
    static void Set(const char* AName, const QString& AValue);
    static void Reset();

private:
    static QString Value(const char* AName, const char* ABuilt);
};
