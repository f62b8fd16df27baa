// The connection test: a plain TCP connection to a well-known public web server tells whether
// the network can be reached; the main window shows the sign-in button accordingly.
#pragma once

#include "net/JobThread.h"

#include <QHostInfo>
#include <QString>

#include <functional>

class TConnectionTestThread : public TJobThread
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 500;
    static constexpr int ReadTimeoutMs = 500;

    // Host and port from the build settings (ConnectionTestHost, ConnectionTestPort).
    explicit TConnectionTestThread(QObject* AParent = nullptr);

    bool ConnectionTestOK() const { return FConnectionTestOK; }

    // The test itself, on the calling thread: the name is resolved first, as long as that takes,
    // and the connection to its address then gets ConnectTimeoutMs.
    static bool TestConnection(const QString& AHost, quint16 APort);

    // How names are resolved (QHostInfo::fromName unless replaced; tests stand in a slow name
    // server). An empty function restores the default.
    using TResolver = std::function<QHostInfo(const QString& AName)>;
    static void SetResolver(TResolver AResolver);

protected:
    void Execute() override;

private:
    QString FHost;
    quint16 FPort = 80;
    bool FConnectionTestOK = false;
};
