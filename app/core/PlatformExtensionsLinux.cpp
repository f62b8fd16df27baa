#include "app/core/PlatformExtensionsLinux.h"

#include "app/core/AppConfig.h"
#include "app/core/InstanceServer.h"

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

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Plain system calls: this runs over every process twice during start-up.
    const QByteArray dir = QFile::encodeName(AProcDir);
    char target[PATH_MAX];
    const ssize_t length = readlink((dir + "/exe").constData(), target, sizeof(target) - 1);
    QByteArray path;
    if (length > 0) {
        path = QByteArray(target, length);
        // A binary replaced on disk while it runs still names its old file.
        if (path.endsWith(" (deleted)"))
            path.chop(10);
    } else {
        // Not ours to read: the first word of its command line.
        const int fd = open((dir + "/cmdline").constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QString();
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        close(fd);
        if (got <= 0)
            return QString();
        path = QByteArray(buffer, qstrnlen(buffer, size_t(got)));
        const qsizetype space = path.indexOf(' ');
        if (space >= 0)
            path.truncate(space);
    }
    const qsizetype slash = path.lastIndexOf('/');
    return QFile::decodeName(slash >= 0 ? path.mid(slash + 1) : path);
}

void TPlatformExtensionsLinux::GetRunningAplications(QStringList& AList)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return;
    while (const dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        // Another user's copy of the program is not this session's: it must not stop a start.
        const QByteArray dir = QByteArrayLiteral("/proc/") + name;
        struct stat info;
        if (stat(dir.constData(), &info) != 0 || info.st_uid != getuid())
            continue;
        const QString exe = ProcessExeName(QString::fromLatin1(dir));
        if (!exe.isEmpty())
            AList.append(exe.left(260));
    }
    closedir(proc);
}

bool TPlatformExtensionsLinux::IsAplicationPrevRunning()
{
    // Counting processes by name lets two quick starts both see the other and both end; a lock
    // file decides at once, and only between the same user's starts.
    return !TInstanceServer::TakeLock();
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
    // An address stays an address even when the working folder happens to hold a path that
    // reads like it ("https:/host/..."); only what has no scheme may be a relative file.
    QUrl url;
    if (ACommand.startsWith(QLatin1Char('/')))
        url = QUrl::fromLocalFile(ACommand);
    else
        url = QUrl(ACommand, QUrl::StrictMode);
    if (url.scheme().isEmpty() && QFileInfo::exists(ACommand))
        url = QUrl::fromLocalFile(QFileInfo(ACommand).absoluteFilePath());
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
    // Every request carries it and the machine's id is set for the life of the system: the
    // file is read once.
    static const QString uuid = [] {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly)) {
                const QString id = DeviceUUIDFromMachineId(file.read(64));
                if (!id.isEmpty())
                    return id;
            }
        }
        return QString();
    }();
    return uuid;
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
    // Empty when there is no such folder (no home): never the file system's root.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return path.isEmpty() ? QString() : WithSeparator(path);
}

QString TPlatformExtensionsLinux::GetAppPath()
{
    return WithSeparator(QCoreApplication::applicationDirPath());
}
