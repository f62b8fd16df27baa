#include "app/core/InstanceServer.h"

#include "app/core/AppConfig.h"
#include "app/core/PlatformExtensions.h"
#include "app/core/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <memory>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "ekv.instance")

namespace {

const QByteArray KRaise = "raise\n";

std::unique_ptr<QLockFile> gLock;

// A folder that exists, is no link, belongs to this user and lets nobody else in.
bool IsPrivateFolder(const QString& APath)
{
    struct stat info;
    return lstat(QFile::encodeName(APath).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

TInstanceServer::TInstanceServer(QObject* AParent)
    : QObject(AParent), FServer(new QLocalServer(this))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::OnNewConnection);
}

QString TInstanceServer::DataFolder()
{
    const QString data = PlatformExt->GetDataAppPath();
    if (data.isEmpty())
        return QString();
    const QString folder = data + TAppConfig::AppId();
    if (TPrivateFiles::MakeFolder(folder) && IsPrivateFolder(folder))
        return folder;
    return QString();
}

QString TInstanceServer::LockPath()
{
    const QString folder = DataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/instance.lock");
}

QString TInstanceServer::ServerName()
{
    const QString data = DataFolder();
    if (data.isEmpty())
        return QString();
    // A socket's path must fit the address of a local socket; deep runtime or home folders do
    // not leave room for the longer names.
    constexpr int MaxPathBytes = int(sizeof(sockaddr_un::sun_path)) - 1;
    QStringList names;
    // The runtime folder is the user's alone by definition; one that is not is not used. Its
    // socket is named after the data folder, whose instance it reaches.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime)) {
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(data), QCryptographicHash::Sha1)
                .toHex()
                .left(16));
        const QString folder = QDir(runtime).filePath(TAppConfig::AppId());
        const QString inFolder =
            folder + QStringLiteral("/instance-") + hash + QStringLiteral(".socket");
        if (QFile::encodeName(inFolder).size() <= MaxPathBytes) {
            if (TPrivateFiles::MakeFolder(folder) && IsPrivateFolder(folder))
                names << inFolder;
        } else {
            names << QDir(runtime).filePath(QStringLiteral("ekorvina-") + hash);
        }
    }
    names << data + QStringLiteral("/instance.socket");
    for (const QString& name : std::as_const(names))
        if (QFile::encodeName(name).size() <= MaxPathBytes)
            return name;
    return names.last();
}

bool TInstanceServer::TakeLock()
{
    if (gLock && gLock->isLocked())
        return true;
    const QString path = LockPath();
    if (path.isEmpty()) {
        // No private folder to keep a lock in: nothing can stop this start.
        qCWarning(lcInstance, "no private folder for the instance lock");
        return true;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the whole run: never stale by age, only when its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            qCWarning(lcInstance) << "cannot take the instance lock" << path << lock->error();
            return true;
        }
        return false;
    }
    gLock = std::move(lock);
    return true;
}

bool TInstanceServer::Listen()
{
    const QString name = ServerName();
    if (name.isEmpty())
        return false;
    // The lock is ours: whatever lies at the socket's place was left by a process that died.
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
        QLocalServer::removeServer(name);
    if (FServer->listen(name))
        return true;
    qCWarning(lcInstance) << "cannot listen on" << name << FServer->errorString();
    return false;
}

void TInstanceServer::OnNewConnection()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            socket->disconnectFromServer();
            if (line == KRaise) {
                qCInfo(lcInstance) << "raise requested";
                emit RaiseRequested();
            }
        });
    }
}

bool TInstanceServer::SendRaise(int ATimeoutMs)
{
    const QString name = ServerName();
    if (name.isEmpty())
        return false;
    const QString lockPath = LockPath();
    QDeadlineTimer deadline(ATimeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        socket.abort();
        // The instance that holds the lock may not listen yet: it has only just started.
        if (deadline.hasExpired() || !QFileInfo::exists(lockPath))
            return false;
        QThread::msleep(20);
    }
    socket.write(KRaise);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(qMax<qint64>(0, deadline.remainingTime())));
    return true;
}
