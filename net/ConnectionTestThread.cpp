#include "net/ConnectionTestThread.h"

#include "net/LibraryHost.h"
#include "store/AppConfig.h"

#include <QTcpSocket>

TConnectionTestThread::TConnectionTestThread(QObject* AParent)
    : TJobThread(AParent), FHost(TAppConfig::ConnectionTestHost()),
      FPort(static_cast<quint16>(TAppConfig::ConnectionTestPort()))
{
}

bool TConnectionTestThread::TestConnection(const QString& AHost, quint16 APort)
{
    QTcpSocket socket;
    socket.connectToHost(AHost, APort);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(ReadTimeoutMs);
    return true;
}

void TConnectionTestThread::Execute()
{
    FConnectionTestOK = false;
    FConnectionTestOK = TestConnection(FHost, FPort);
    const bool ok = FConnectionTestOK;
    RunOnUi([ok]() {
        if (TLibraryHost* host = TLibraryHost::Current())
            host->PrepareLoginButtons(ok);
    });
}
