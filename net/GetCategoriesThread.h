// The category job: replaces the local `category` table with the service's category tree
// (every category stored with parent 0, depth first) and tells the main window when done.
#pragma once

#include "net/JobThread.h"
#include "net/RESTRequest.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>

#include <functional>

class TCategoryWriter;
class TSqlDb;

class TGetCategoriesThread : public TJobThread
{
    Q_OBJECT

public:
    using THandler = std::function<void(TGetCategoriesThread* ASender)>;

    // Prepares the request with the standard headers on the creating thread.
    explicit TGetCategoriesThread(QObject* AParent = nullptr);

    // UI thread, at the end of a run whose request succeeded; skipped when AContext has died.
    void SetOnSync(QObject* AContext, THandler AHandler);

    QList<int> IdList() const { return FIdList; }

protected:
    void Execute() override;

private:
    void StoreArray(TSqlDb& ADb, const QJsonArray& AArray, TCategoryWriter& AWriter);

    TRESTRequest FRequest;
    QList<int> FIdList;
    THandler FOnSync;
    QPointer<QObject> FSyncContext;
    bool FHasSyncContext = false;
};
