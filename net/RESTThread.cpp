/*
 * Runs the job's copy of the request on the worker thread and records a failure as code -1.
 */
#include "net/RESTThread.h"

#include "net/LibraryHost.h"

#include <exception>

TRESTThread::TRESTThread(const TRESTRequest& ARequest, QObject* AParent)
    : TJobThread(AParent), FRequest(ARequest)
{
}

void TRESTThread::SetOnSync(QObject* AContext, THandler AHandler)
{
    FOnSync = std::move(AHandler);
    FSyncContext = AContext;
    FHasSyncContext = AContext != nullptr;
}

void TRESTThread::Execute()
{
    QString error;
    if (!FRequest.Execute(&error)) {
        FErrorCode = -1;
        FErrorString = error;
        RunOnUi([]() {
            if (TLibraryHost* host = TLibraryHost::Current())
                host->PrepareLoginButtons(false);
        });
    }
    if (FOnProcessResponse && FErrorCode == 0) {
        // An exception from the handler becomes the job's error instead of escaping the worker
        // thread.
        try {
            FOnProcessResponse(this);
        } catch (const std::exception& e) {
            FErrorCode = -1;
            FErrorString = QString::fromLocal8Bit(e.what());
        }
    }
    // This runs after failure as well as success, so the UI handler must check ErrorCode.
    if (FOnSync)
        RunOnUi([this]() { FOnSync(this); }, FSyncContext, FHasSyncContext);
}
