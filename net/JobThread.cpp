#include "net/JobThread.h"

#include "net/RESTClient.h"

#include "net/NetAlerts.h"
#include "store/SqlDb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <atomic>
#include <exception>

namespace {
std::atomic<bool> gStopping{false};
std::atomic<int> gRunning{0};
} // namespace

TJobThread::TJobThread(QObject* AParent) : QThread(AParent)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TJobThread::~TJobThread() = default;

void TJobThread::Start()
{
    ++gRunning;
    start();
}

void TJobThread::run()
{
    try {
        const TRESTClient::TThreadScope connections;
        Execute();
    } catch (const std::exception& e) {
        qWarning("Background job ended: %s", e.what());
    } catch (...) {
        qWarning("Background job ended by an unknown error");
    }
    --gRunning;
}

bool TJobThread::RunOnUi(const std::function<void()>& AStep, const QPointer<QObject>& AContext,
                         bool AHasContext)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || gStopping.load())
        return false;
    bool ran = false;
    // Runs on the UI thread, where the context cannot die while it is checked and used.
    const auto step = [&]() {
        if (gStopping.load() || (AHasContext && AContext.isNull()))
            return;
        // A database failure must not leave the UI thread's event loop: the program would end.
        // Steps that must keep their state consistent catch it themselves; this is the rest.
        try {
            AStep();
        } catch (const TSqlError& e) {
            TNetAlerts::DatabaseError(e.Message());
        }
        ran = true;
    };
    if (QThread::currentThread() == app->thread()) {
        step();
        return ran;
    }
    // The application object outlives every job (StopAll runs before it goes), so it is a safe
    // target; a call still queued when it dies is dropped and releases the waiting job.
    QMetaObject::invokeMethod(app, step, Qt::BlockingQueuedConnection);
    return ran;
}

bool TJobThread::Stopping()
{
    return gStopping.load();
}

bool TJobThread::StopAll(int ATimeoutMs)
{
    gStopping.store(true);
    const bool done = WaitForAll(ATimeoutMs);
    gStopping.store(false);
    return done;
}

int TJobThread::RunningCount()
{
    return gRunning.load();
}

bool TJobThread::WaitForAll(int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    while (gRunning.load() > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // Let the finished jobs delete themselves.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}
