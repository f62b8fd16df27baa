#include "store/LibraryRows.h"

#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "store/UnicodeLike.h"

#include <QCoreApplication>
#include <QPointer>

#include <sqlcipher/sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

TLibraryRows::TLibraryRows(TdmMain* AModule, QObject* AParent)
    : QObject(AParent), FModule(AModule), FCancel(std::make_shared<std::atomic<bool>>(false)),
      FQueryTicket(std::make_shared<std::atomic<quint64>>(0))
{
    FPool.setMaxThreadCount(1);
    // The thread and its connection go as soon as a copy is made.
    FPool.setExpiryTimeout(0);
}

TLibraryRows::~TLibraryRows()
{
    FCancel->store(true);
    FPool.waitForDone();
}

bool TLibraryRows::Stamp(TStamp& AOut)
{
    TSqlDb& db = FModule->Db();
    if (!db.IsOpen() || sqlite3_get_autocommit(db.Handle()) == 0)
        return false;
    AOut.DataVersion = db.Scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    AOut.Changes = sqlite3_total_changes(db.Handle());
    return true;
}

bool TLibraryRows::IsCurrent()
{
    TStamp now;
    return FIndex && Stamp(now) && now == FIndexStamp;
}

QVector<TBookKey> TLibraryRows::Query(int AOwn, const QString& ASearch, int AIdCat)
{
    FQueryTicket->fetch_add(1);
    FLastFromCopy = IsCurrent();
    if (FLastFromCopy)
        return FIndex->Query(AOwn, ASearch, AIdCat);
    QVector<TBookKey> rows;
    {
        TSqlStmt q = FModule->QueryBookKeys(AOwn, ASearch, AIdCat);
        while (q.Step())
            rows.append({q.Int(0), q.Int(1)});
    }
    // Begun after the answer: both read the whole catalogue, and the answer is awaited.
    Update();
    return rows;
}

QVector<TBookKey> TLibraryRows::FirstRows(int AOwn, const QString& ASearch, int AIdCat, int ACount)
{
    FLastFromCopy = IsCurrent();
    if (FLastFromCopy) {
        QVector<TBookKey> rows = FIndex->Query(AOwn, ASearch, AIdCat);
        rows.resize(std::min<qsizetype>(rows.size(), std::max(0, ACount)));
        return rows;
    }
    QVector<TBookKey> rows;
    TSqlStmt q = FModule->QueryFirstBookKeys(AOwn, ASearch, AIdCat, ACount);
    while (q.Step())
        rows.append({q.Int(0), q.Int(1)});
    return rows;
}

void TLibraryRows::QueryInBackground(int AOwn, const QString& ASearch, int AIdCat,
                                     QObject* AContext,
                                     std::function<void(QVector<TBookKey>, bool)> ADone)
{
    const quint64 ticket = FQueryTicket->fetch_add(1) + 1;
    ++FQuerying;
    const QString path = FModule->DBPath();
    const std::shared_ptr<std::atomic<bool>> cancel = FCancel;
    const std::shared_ptr<std::atomic<quint64>> latest = FQueryTicket;
    QPointer<TLibraryRows> self(this);
    QPointer<QObject> context(AContext);
    // In the pool of the copy, which is begun only once these rows are in.
    FPool.start([=, done = std::move(ADone)] {
        QVector<TBookKey> rows;
        bool ok = false;
        try {
            TSqlDb db;
            db.Open(path, TAppConfig::DbPassword());
            TUnicodeLike::Register(db.Handle());
            TSqlStmt q = TdmMain::QueryBookKeys(db, AOwn, ASearch, AIdCat);
            // Rows asked for again meanwhile make these useless: the copy waits for them.
            bool superseded = false;
            while (!superseded && q.Step()) {
                rows.append({q.Int(0), q.Int(1)});
                if ((rows.size() & 0xFFF) == 0) {
                    if (cancel->load())
                        return;
                    superseded = latest->load() != ticket;
                }
            }
            ok = !superseded;
        } catch (const TSqlError& e) {
            qWarning("The library's rows were not read: %s", qPrintable(e.Message()));
        }
        if (cancel->load())
            return;
        // The owner drains the pool before it goes; the queued call is dropped if it goes
        // before delivery, and the rows are not handed to a context that has gone.
        QMetaObject::invokeMethod(
            self.data(),
            [self, context, ticket, done, rows = std::move(rows), ok]() mutable {
                if (!self)
                    return;
                --self->FQuerying;
                if (ticket != self->FQueryTicket->load() || !context)
                    return;
                done(std::move(rows), ok);
                // Begun after the answer, as Query does: both read the whole catalogue.
                if (self)
                    self->Update();
            },
            Qt::QueuedConnection);
    });
}

void TLibraryRows::Update()
{
    TStamp stamp;
    if (FBuilding || !Stamp(stamp) || (FIndex && stamp == FIndexStamp) || stamp == FFailedStamp)
        return;
    FBuilding = true;
    // The copy is begun after the stamp is read: it holds at least what the stamp stands for,
    // and anything newer changes the stamp, so it is never taken for newer than it is.
    const QString path = FModule->DBPath();
    const std::shared_ptr<std::atomic<bool>> cancel = FCancel;
    QPointer<TLibraryRows> self(this);
    FPool.start([self, path, cancel, stamp] {
        std::shared_ptr<const TLibraryIndex> index;
        try {
            TSqlDb db;
            db.Open(path, TAppConfig::DbPassword());
            index = TLibraryIndex::Build(db, cancel.get());
        } catch (const TSqlError& e) {
            qWarning("The library's copy in memory was not made: %s", qPrintable(e.Message()));
        }
        if (cancel->load())
            return;
        // The owner drains the pool before it goes, so it is alive here; the queued call is
        // dropped if it is destroyed before delivery.
        QMetaObject::invokeMethod(
            self.data(),
            [self, index, stamp] {
                if (self)
                    self->Adopt(index, stamp);
            },
            Qt::QueuedConnection);
    });
}

void TLibraryRows::Adopt(std::shared_ptr<const TLibraryIndex> AIndex, const TStamp& AStamp)
{
    FBuilding = false;
    TStamp now;
    if (!AIndex) {
        FFailedStamp = AStamp;
        return;
    }
    // One that is already out of date is not kept: the next query starts another.
    if (!Stamp(now) || !(now == AStamp))
        return;
    FIndex = std::move(AIndex);
    FIndexStamp = AStamp;
    // The connection's pages were kept for the query's scans of the whole catalogue, which
    // the copy answers now; whatever a later look-up needs is read again.
    FModule->Db().TryExec(QStringLiteral("PRAGMA shrink_memory"));
#ifdef __GLIBC__
    // The copy was made on a thread of its own, whose allocations (the sort, the growing
    // vectors, the copy it replaces) are not handed back to the system unasked: tens of
    // megabytes at a million rows.
    malloc_trim(0);
#endif
    emit Ready();
}

void TLibraryRows::WaitForBuild()
{
    while (FBuilding || FQuerying > 0) {
        FPool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}
