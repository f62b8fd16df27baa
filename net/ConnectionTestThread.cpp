/*
 * Runs the connection test on a worker thread and passes its verdict to the UI thread. The name
 * resolver is one process-wide function guarded by a mutex, so SetResolver may replace it from any
 * thread while a test is reading it.
 */
#include "net/ConnectionTestThread.h"

#include "net/LibraryHost.h"
#include "store/AppConfig.h"

#include <QMutex>
#include <QTcpSocket>

namespace {
QMutex gResolverMutex;
TConnectionTestThread::TResolver gResolver;
} // namespace

void TConnectionTestThread::SetResolver(TResolver AResolver)
{
    const QMutexLocker lock(&gResolverMutex);
    gResolver = std::move(AResolver);
}

TConnectionTestThread::TConnectionTestThread(QObject* AParent)
    : TJobThread(AParent), FHost(TAppConfig::ConnectionTestHost()),
      FPort(static_cast<quint16>(TAppConfig::ConnectionTestPort()))
{
}

bool TConnectionTestThread::TestConnection(const QString& AHost, quint16 APort)
{
    // The resolver is copied under the lock and called outside it, so a slow resolution never
    // holds the mutex against SetResolver or other tests.
    TResolver resolve;
    {
        const QMutexLocker lock(&gResolverMutex);
        resolve = gResolver;
    }
    // A slow name server is not a missing network: only the connection itself is timed.
    const QHostInfo info = resolve ? resolve(AHost) : QHostInfo::fromName(AHost);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return false;
    QTcpSocket socket;
    socket.connectToHost(info.addresses().constFirst(), APort);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(ReadTimeoutMs);
    return true;
}

void TConnectionTestThread::Execute()
{
    // Cleared first, so the result reads false for as long as the test runs.
    FConnectionTestOK = false;
    FConnectionTestOK = TestConnection(FHost, FPort);
    // The verdict is captured by value, so the UI-thread lambda needs nothing from this thread
    // object.
    const bool ok = FConnectionTestOK;
    RunOnUi([ok]() {
        if (TLibraryHost* host = TLibraryHost::Current())
            host->PrepareLoginButtons(ok);
    });
}
