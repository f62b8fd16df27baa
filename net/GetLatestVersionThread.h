// The update check: reads the service's manifest of the latest client and, when it describes a
// newer version, asks the user whether to open the installer's address in the system browser.
#pragma once

#include "net/JobThread.h"

#include <QString>
#include <QUrl>

class TGetLatestVersionThread : public TJobThread
{
    Q_OBJECT

public:
    explicit TGetLatestVersionThread(QObject* AParent = nullptr);

    // ServiceWebUrl + "/windowsapp/ekorvina/WindowsLatestVersion.json".
    static QUrl ManifestUrl();
    // A newer version: the build is compared on its own, not only within one major.minor.
    static bool IsNewer(int AVersion, int ASubversion, int ABuild, int AMajor, int AMinor,
                        int ARunningBuild);
    // Only https addresses are offered and handed to the system.
    static bool IsOpenableUrl(const QString& AUrl);

    int Version() const { return FVersion; }
    int Subversion() const { return FSubversion; }
    int Build() const { return FBuild; }
    QString SetupURL() const { return FSetupURL; }
    bool Offered() const { return FOffered; }

protected:
    void Execute() override;

private:
    int FVersion = 0;
    int FSubversion = 0;
    int FBuild = 0;
    QString FSetupURL;
    bool FOffered = false;
};
