/*
 * Sends the request built on the creating thread from the job thread; only when it runs and the
 * service answers OK, and the main data module exists, are exactly the carried records deleted.
 */
#include "net/BookOpenedThread.h"

#include "net/ServiceApi.h"
#include "store/DmMain.h"

TBookOpenedThread::TBookOpenedThread(int AIDBook, QObject* AParent)
    : TJobThread(AParent), FIDBook(AIDBook),
      FRequest(TRESTRequest::TMethod::Post, QStringLiteral("user/opened-publication"))
{
    TServiceApi::SetStandardRESTParams(FRequest);
    FCarriedRows = TServiceApi::SetBookOpenedRESTParams(FIDBook, FRequest);
}

void TBookOpenedThread::Execute()
{
    if (!FRequest.Execute())
        return;
    if (FRequest.Response.IsOk() && dmMain && !FCarriedRows.isEmpty())
        dmMain->DeleteBookOpened(FCarriedRows);
}
