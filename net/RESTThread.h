// Runs one prepared API request on a worker thread: OnProcessResponse on the worker after a
// successful request, OnSync on the UI thread at the end, after success and failure alike.
//
//   TRESTRequest reqClient(TRESTRequest::TMethod::Get, "client");
//   TServiceApi::SetStandardRESTParams(reqClient);
//   auto* job = new TRESTThread(reqClient);
//   job->SetOnSync(this, [this](TRESTThread* ASender) { ... ASender->Request().Response ... });
//   job->Start();
//
// The job runs its own copy of the request, so the caller's request object may be reused or
// destroyed at once. OnSync is skipped when its context object has died.
#pragma once

#include "net/JobThread.h"
#include "net/RESTRequest.h"

#include <QPointer>

#include <functional>

class TRESTThread : public TJobThread
{
    Q_OBJECT

public:
    using THandler = std::function<void(TRESTThread* ASender)>;

    explicit TRESTThread(const TRESTRequest& ARequest, QObject* AParent = nullptr);

    int ErrorCode() const { return FErrorCode; }         // 0, or -1 when the request failed
    QString ErrorString() const { return FErrorString; } // empty after success
    TRESTRequest& Request() { return FRequest; }
    const TRESTRequest& Request() const { return FRequest; }

    // Worker thread, after a successful request; touches no window.
    void SetOnProcessResponse(THandler AHandler) { FOnProcessResponse = std::move(AHandler); }
    // UI thread, once at the end; AContext is the window that handles it.
    void SetOnSync(QObject* AContext, THandler AHandler);

protected:
    void Execute() override;

private:
    TRESTRequest FRequest;
    int FErrorCode = 0;
    QString FErrorString;
    THandler FOnProcessResponse;
    THandler FOnSync;
    QPointer<QObject> FSyncContext;
    bool FHasSyncContext = false;
};
