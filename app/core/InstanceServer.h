// One running instance per user's data folder, and the hand-over between two starts of the
// program. The first start takes a lock file in the data folder (the database and the browser's
// profile there are what two instances must not share) and listens on a local socket in a
// folder only the user can enter; a start that finds the lock taken asks the holder over that
// socket to bring its main window forward, then ends.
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

    // Takes the instance lock for the rest of the process; true when it is (now or already)
    // this process's. A lock left by a process that died is taken over.
    static bool TakeLock();
    // The per-user data folder (made 0700), which holds the lock; empty when there is none.
    static QString DataFolder();
    static QString LockPath();
    // The socket: in a folder of the application in XDG_RUNTIME_DIR when that is the user's own
    // private folder, named after the data folder; else in the data folder.
    static QString ServerName();

    // Starts listening (call while holding the lock); a socket left by a process that died is
    // replaced.
    bool Listen();
    // Asks the running instance to come forward. Tries again while the instance is starting
    // (its lock taken, its socket not there yet). False when none answered within ATimeoutMs.
    static bool SendRaise(int ATimeoutMs = 5000);

signals:
    void RaiseRequested();

private:
    void OnNewConnection();

    QLocalServer* FServer;
};
