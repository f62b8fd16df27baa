#include "app/core/InstanceServer.h"

#include "app/core/AppConfig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "ekv.instance")

namespace {
const QByteArray KRaise = "raise\n";
}

TInstanceServer::TInstanceServer(QObject* AParent)
    : QObject(AParent), FServer(new QLocalServer(this))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::OnNewConnection);
}

QString TInstanceServer::ServerName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QString::number(getuid());
    const QString name =
        TAppConfig::AppId() + QLatin1Char('-') + user + QStringLiteral(".instance");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(name);
}

bool TInstanceServer::Listen()
{
    const QString name = ServerName();
    if (FServer->listen(name))
        return true;
    if (FServer->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        if (FServer->listen(name))
            return true;
    }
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
    QDeadlineTimer deadline(ATimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(KRaise);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(qMax<qint64>(0, deadline.remainingTime())));
    return true;
}
