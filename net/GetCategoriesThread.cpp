/*
 * Downloads the service's category tree and mirrors it into the local category table within one
 * transaction. Each received category is written flat with parent 0, depth first, through a writer
 * that maps ids to existing rows. Afterwards every row whose id was not received is deleted. The
 * request gets the standard headers when the job is created, and the optional completion handler
 * runs on the UI thread after the commit.
 */
#include "net/GetCategoriesThread.h"

#include "net/JsonInt.h"
#include "net/ServiceApi.h"
#include "store/DmMain.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <cmath>
#include <limits>

class TCategoryWriter
{
public:
    explicit TCategoryWriter(TSqlDb& ADb)
        : FUpdate(ADb.Prepare(
              QStringLiteral("UPDATE category SET parentid = 0, name = ? WHERE rowid = ?"))),
          FInsert(ADb.Prepare(
              QStringLiteral("INSERT INTO category (id, parentid, name) VALUES (?, 0, ?)"))),
          FDb(ADb)
    {
        // Each id is mapped to its lowest rowid. Further rows with the same id are not rewritten,
        // but the later delete pass keeps them because their id was received.
        TSqlStmt scan =
            ADb.Prepare(QStringLiteral("SELECT rowid, id FROM category ORDER BY rowid"));
        while (scan.Step()) {
            const int id = scan.Int(1);
            if (!FRowOf.contains(id))
                FRowOf.insert(id, scan.Int64(0));
        }
    }

    // An id sent twice in one answer updates the row inserted for it the first time, so the answer
    // yields one row with the last name.
    void Write(int AId, const QString& AName)
    {
        const auto found = FRowOf.constFind(AId);
        if (found != FRowOf.constEnd()) {
            FUpdate.Reset();
            FUpdate.BindAll({AName, *found}).Run();
        } else {
            FInsert.Reset();
            FInsert.BindAll({AId, AName}).Run();
            FRowOf.insert(AId, FDb.LastInsertRowId());
        }
    }

private:
    TSqlStmt FUpdate;
    TSqlStmt FInsert;
    TSqlDb& FDb;
    QHash<int, qint64> FRowOf;
};

namespace {

QString NameText(const QJsonValue& AValue)
{
    if (AValue.isString())
        return AValue.toString();
    if (AValue.isDouble())
        return QString::number(AValue.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (AValue.isBool())
        return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}

} // namespace

TGetCategoriesThread::TGetCategoriesThread(QObject* AParent)
    : TJobThread(AParent), FRequest(TRESTRequest::TMethod::Get, QStringLiteral("categories"))
{
    TServiceApi::SetStandardRESTParams(FRequest);
}

void TGetCategoriesThread::SetOnSync(QObject* AContext, THandler AHandler)
{
    FOnSync = std::move(AHandler);
    FSyncContext = AContext;
    // A QPointer alone cannot tell a context never given from one since destroyed, so the flag
    // records that one was given.
    FHasSyncContext = AContext != nullptr;
}

void TGetCategoriesThread::StoreArray(TSqlDb& ADb, const QJsonArray& AArray,
                                      TCategoryWriter& AWriter)
{
    for (const QJsonValue& value : AArray) {
        // An element without a usable id is no category; its subcategories go with it.
        const QJsonObject element = value.toObject();
        int id = 0;
        // Non-objects and elements whose id JsonToInt rejects are skipped, together with their
        // subcategories.
        if (!value.isObject() || !JsonToInt(element.value(QLatin1String("id")), id))
            continue;
        // Names that are not strings are stored as text: 3 becomes "3", true becomes "true", and
        // null or a missing name becomes "null".
        AWriter.Write(id, NameText(element.value(QLatin1String("name"))));
        FIdList.append(id);
        const QJsonValue sub = element.value(QLatin1String("subcategories"));
        if (sub.isArray() && !sub.toArray().isEmpty())
            StoreArray(ADb, sub.toArray(), AWriter);
    }
}

void TGetCategoriesThread::Execute()
{
    if (!dmMain || !FRequest.Execute())
        return;
    QJsonObject root;
    QJsonArray data;
    // Anything other than an object with status "ok" leaves data empty, so no category is written.
    if (FRequest.Response.JSONObject(root) && TRESTResponse::Status(root) == QLatin1String("ok"))
        data = root.value(QLatin1String("data")).toArray();

    TSqlDb& db = dmMain->ThreadDb();
    {
        TSqlTransaction tx(db);
        TCategoryWriter writer(db);
        if (!data.isEmpty())
            StoreArray(db, data, writer);
        const QSet<int> kept(FIdList.cbegin(), FIdList.cend());
        QList<qint64> gone;
        // This scan runs after the writes in the same transaction, so rows just inserted are seen
        // and kept. Rowids are collected first and deleted after the scan, so the table is not
        // changed while the select is still stepping over it.
        TSqlStmt scan = db.Prepare(QStringLiteral("SELECT rowid, id FROM category"));
        while (scan.Step())
            if (!kept.contains(scan.Int(1)))
                gone.append(scan.Int64(0));
        TSqlStmt del = db.Prepare(QStringLiteral("DELETE FROM category WHERE rowid = ?"));
        for (qint64 rowid : gone) {
            del.Reset();
            del.Bind(1, rowid).Run();
        }
        tx.Commit();
    }

    // This is reached only when the request itself succeeded. The handler receives this job so it
    // can read IdList.
    if (FOnSync)
        RunOnUi([this]() { FOnSync(this); }, FSyncContext, FHasSyncContext);
}
