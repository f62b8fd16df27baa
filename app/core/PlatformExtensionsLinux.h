// The platform services on Linux.
#pragma once

#include "app/core/PlatformExtensions.h"

class TPlatformExtensionsLinux : public TPlatformExtensions
{
public:
    bool PlatformAppInit() override;
    void PlatformAppDone() override;
    void GetRunningAplications(QStringList& AList) override;
    bool IsAplicationPrevRunning() override;
    void ShowPrevApplication() override;
    QString GetApplicationIdentifier() override;
    void OSExecute(const QString& ACommand) override;
    QString GetDeviceUUID() override;
    QString ComputerName() override;
    void GetAppVersion(int& AMajor, int& AMinor, int& ABuild) override;
    QString GetAppVersionStr(bool AWithBuild) override;
    int GetAppBuild() override;
    qint64 GetFreeDiskSpace(const QString& APath) override;
    float GetScreenRatio() override;
    QString GetDataAppPath() override;
    QString GetAppPath() override;

    // The browser engine's folder for cache, cookies and storage: <data>/<app id>/cache.
    QString CachePath();

    static void SetBrowserEngineHooks(const TBrowserEngineHooks& AHooks);
    // The device identity from the contents of a machine-id file; empty when not usable.
    static QString DeviceUUIDFromMachineId(const QByteArray& AMachineId);
    // The executable name of a process from its /proc entry (exe link target, or the first
    // word of its command line when the link cannot be read).
    static QString ProcessExeName(const QString& AProcDir);
};
