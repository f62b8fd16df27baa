// The program's door to the operating system: paths, device identity, version, disk space,
// screen scale, time zone, opening URLs and files, and the browser engine's start and stop.
// Every other area calls these through the single object PlatformExt.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class TPlatformExtensions
{
public:
    virtual ~TPlatformExtensions() = default;

    virtual bool PlatformAppInit() = 0;
    virtual void PlatformAppDone() = 0;
    // Appends the executable file name (no folder) of every running process.
    virtual void GetRunningAplications(QStringList& AList) = 0;
    virtual bool IsAplicationPrevRunning() = 0;
    virtual void ShowPrevApplication() = 0;
    virtual QString GetApplicationIdentifier() = 0;
    virtual void OSExecute(const QString& ACommand) = 0;
    virtual QString GetDeviceUUID() = 0;
    virtual QString ComputerName() = 0;
    virtual void GetAppVersion(int& AMajor, int& AMinor, int& ABuild) = 0;
    virtual QString GetAppVersionStr(bool AWithBuild) = 0;
    virtual int GetAppBuild() = 0;
    // Free bytes available to the user on the path's file system; -1 when unknown.
    virtual qint64 GetFreeDiskSpace(const QString& APath) = 0;
    virtual float GetScreenRatio() = 0;
    // Both with a trailing separator.
    virtual QString GetDataAppPath() = 0;
    virtual QString GetAppPath() = 0;

    // The service's time-zone suffix for the current moment: "+0100", "-0500", "00" for UTC.
    QString GetTimeZone() const;
    // Recolours AImage in place: every pixel keeps its alpha and takes ATint's red, green, blue.
    void TintBitmap(QImage& AImage, quint32 ATint) const;

    // The suffix for an offset from UTC in seconds (pure, for any offset).
    static QString FormatTimeZone(int AOffsetSeconds);
    // "major.minor", and " (build)" after it when asked.
    static QString FormatVersion(int AMajor, int AMinor, int ABuild, bool AWithBuild);
    // A 32-bit serial as XXXX-XXXX in upper-case hexadecimal.
    static QString FormatDeviceUUID(quint32 ASerial);

protected:
    // True when more than one running process has AExeName as its file name (any letter case);
    // this process is one of them.
    bool IsProcessRunningTwice(const QString& AExeName);
};

// The browser engine binding lives with the widgets; the platform object only starts and
// stops it through these hooks (none set: there is no engine to start).
struct TBrowserEngineHooks
{
    std::function<bool(const QString& ACachePath)> Start;
    std::function<void()> Stop;
};

extern TPlatformExtensions* PlatformExt;
