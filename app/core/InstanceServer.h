// Hand-over between two starts of the program. The running instance listens on a local socket
// named after the application identifier and the user; a second start connects and asks it to
// bring its main window forward, then ends.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class QLocalServer;

Q_DECLARE_LOGGING_CATEGORY(lcInstance)

class TInstanceServer : public QObject
{
    Q_OBJECT

public:
    explicit TInstanceServer(QObject* AParent = nullptr);

    // Starts listening; a stale socket of an instance that died is replaced.
    bool Listen();

    // The socket's path: in XDG_RUNTIME_DIR when set (private to the user), else the system's
    // temporary folder with the user's name in it.
    static QString ServerName();
    // Asks the running instance to come forward. False when none answered within ATimeoutMs.
    static bool SendRaise(int ATimeoutMs = 1000);

signals:
    void RaiseRequested();

private:
    void OnNewConnection();

    QLocalServer* FServer;
};
