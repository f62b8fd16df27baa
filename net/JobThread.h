// Base of the background jobs: a thread that is started once, runs its body, and deletes itself
// when it has finished. Its results reach the UI thread through blocking hand-overs (the job
// waits until the UI step has run). At shutdown StopAll aborts the jobs' transfers, makes them
// skip every further UI step, and waits for them.
#pragma once

#include <QPointer>
#include <QThread>

#include <functional>

class TJobThread : public QThread
{
    Q_OBJECT

public:
    explicit TJobThread(QObject* AParent = nullptr);
    ~TJobThread() override;

    // Starts the job (set its handlers first); it deletes itself once finished.
    void Start();

    // Runs AStep on the UI thread and waits until it has returned. Skipped (false) while the
    // jobs are being stopped, without an application, or when AContext was given and has died
    // by the time the step would run. On the UI thread itself the step runs at once. A database
    // failure that escapes AStep goes to TNetAlerts::DatabaseError.
    static bool RunOnUi(const std::function<void()>& AStep, const QPointer<QObject>& AContext = {},
                        bool AHasContext = false);

    static bool Stopping();
    // Called on the UI thread. Returns when no job runs any more (events are processed while
    // waiting, so a job waiting for a UI step is released); false when ATimeoutMs passed first.
    static bool StopAll(int ATimeoutMs = 10000);
    // Jobs started and not yet ended.
    static int RunningCount();
    // For tests and shutdown: waits (processing events) until no job runs.
    static bool WaitForAll(int ATimeoutMs);

protected:
    void run() final;
    // The job's body, on its own thread. Exceptions that escape end the job quietly.
    virtual void Execute() = 0;
};
