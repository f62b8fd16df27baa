#include "app/core/PlatformExtensionsLinux.h"

#include "app/core/InstanceServer.h"
#include "store/AppConfig.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUrl>

namespace {

TPlatformExtensionsLinux gPlatformExt;
TBrowserEngineHooks gEngineHooks;

QString WithSeparator(const QString& APath)
{
    return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

} // namespace

TPlatformExtensions* PlatformExt = &gPlatformExt;

void TPlatformExtensionsLinux::SetBrowserEngineHooks(const TBrowserEngineHooks& AHooks)
{
    gEngineHooks = AHooks;
}

QString TPlatformExtensionsLinux::CachePath()
{
    return WithSeparator(GetDataAppPath()) + GetApplicationIdentifier() + QStringLiteral("/cache");
}

bool TPlatformExtensionsLinux::PlatformAppInit()
{
    if (!gEngineHooks.Start)
        return true;
    return gEngineHooks.Start(CachePath());
}

void TPlatformExtensionsLinux::PlatformAppDone()
{
    if (gEngineHooks.Stop)
        gEngineHooks.Stop();
}

QString TPlatformExtensionsLinux::ProcessExeName(const QString& AProcDir)
{
    QString target = QFile::symLinkTarget(AProcDir + QStringLiteral("/exe"));
    // A binary replaced on disk while it runs still names its old file.
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    QFile cmdline(AProcDir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray first = cmdline.read(4096).split('\0').value(0);
    if (first.isEmpty())
        return QString();
    const QString program = QString::fromLocal8Bit(first).split(QLatin1Char(' ')).value(0);
    return QFileInfo(program).fileName();
}

void TPlatformExtensionsLinux::GetRunningAplications(QStringList& AList)
{
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        const QString name = ProcessExeName(proc.filePath(entry));
        if (!name.isEmpty())
            AList.append(name.left(260));
    }
}

bool TPlatformExtensionsLinux::IsAplicationPrevRunning()
{
    return IsProcessRunningTwice(ProcessExeName(QStringLiteral("/proc/self")));
}

void TPlatformExtensionsLinux::ShowPrevApplication()
{
    TInstanceServer::SendRaise();
}

QString TPlatformExtensionsLinux::GetApplicationIdentifier()
{
    return TAppConfig::AppId();
}

void TPlatformExtensionsLinux::OSExecute(const QString& ACommand)
{
    if (ACommand.isEmpty())
        return;
    QUrl url;
    if (ACommand.startsWith(QLatin1Char('/')) || QFileInfo::exists(ACommand))
        url = QUrl::fromLocalFile(QFileInfo(ACommand).absoluteFilePath());
    else
        url = QUrl(ACommand, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        QDesktopServices::openUrl(url);
}

QString TPlatformExtensionsLinux::DeviceUUIDFromMachineId(const QByteArray& AMachineId)
{
    const QByteArray head = AMachineId.trimmed().left(8);
    if (head.size() != 8)
        return QString();
    bool ok = false;
    const uint serial = head.toUInt(&ok, 16);
    return ok ? FormatDeviceUUID(serial) : QString();
}

QString TPlatformExtensionsLinux::GetDeviceUUID()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString uuid = DeviceUUIDFromMachineId(file.read(64));
            if (!uuid.isEmpty())
                return uuid;
        }
    }
    return QString();
}

QString TPlatformExtensionsLinux::ComputerName()
{
    return QSysInfo::machineHostName().left(256);
}

void TPlatformExtensionsLinux::GetAppVersion(int& AMajor, int& AMinor, int& ABuild)
{
    AMajor = EKORVINA_VERSION_MAJOR;
    AMinor = EKORVINA_VERSION_MINOR;
    ABuild = EKORVINA_VERSION_BUILD;
}

QString TPlatformExtensionsLinux::GetAppVersionStr(bool AWithBuild)
{
    int major = 0, minor = 0, build = 0;
    GetAppVersion(major, minor, build);
    return FormatVersion(major, minor, build, AWithBuild);
}

int TPlatformExtensionsLinux::GetAppBuild()
{
    int major = 0, minor = 0, build = 0;
    GetAppVersion(major, minor, build);
    return build;
}

qint64 TPlatformExtensionsLinux::GetFreeDiskSpace(const QString& APath)
{
    // A folder that does not exist yet lives on the file system of its nearest existing parent.
    QFileInfo info(APath);
    QString path = info.absoluteFilePath();
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

float TPlatformExtensionsLinux::GetScreenRatio()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 1;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || screen->devicePixelRatio() <= 0)
        return 1;
    return float(screen->devicePixelRatio());
}

QString TPlatformExtensionsLinux::GetDataAppPath()
{
    return WithSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString TPlatformExtensionsLinux::GetAppPath()
{
    return WithSeparator(QCoreApplication::applicationDirPath());
}
