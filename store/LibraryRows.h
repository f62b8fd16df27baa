// The rows of the library grid for a view, a search text and a category: from the catalogue's copy
// in memory (TLibraryIndex) while it matches the database, else from the library query as
// before, and a new copy is then made on a thread of its own. Whether the copy matches is told by
// the database itself: any transaction committed on the file since the copy was begun, by any
// connection, a synchronisation step, a download, a sign-out or a removal alike, makes it old.
// Before any copy is held, the start reads its first screen along the order's index and the rest
// of the rows in the background (FirstRows, QueryInBackground).
// For the thread that owns the data module (the UI thread).
#pragma once

#include "store/LibraryIndex.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class TdmMain;

class TLibraryRows : public QObject
{
    Q_OBJECT

public:
    explicit TLibraryRows(TdmMain* AModule, QObject* AParent = nullptr);
    ~TLibraryRows() override;

    // The library query's rows (ASearch the LIKE pattern as bound, see TLibraryQuery). Starts a
    // new copy when the one held is out of date.
    QVector<TBookKey> Query(int AOwn, const QString& ASearch, int AIdCat);
    // The first ACount of those rows, without reading the whole catalogue when the copy is out
    // of date (TdmMain::QueryFirstBookKeys: for a view that lists most publications).
    QVector<TBookKey> FirstRows(int AOwn, const QString& ASearch, int AIdCat, int ACount);
    // The same rows as Query, read on a thread of their own with a connection of their own.
    // ADone gets them on this thread, unless AContext or this object has gone, or Query or
    // QueryInBackground was called meanwhile (its rows would be older than theirs); AOk is false
    // when the catalogue could not be read. A copy is begun once they are handed over.
    void QueryInBackground(int AOwn, const QString& ASearch, int AIdCat, QObject* AContext,
                           std::function<void(QVector<TBookKey> ARows, bool AOk)> ADone);
    bool IsQuerying() const { return FQuerying > 0; }
    // The last Query was answered from the copy.
    bool LastFromCopy() const { return FLastFromCopy; }
    // The copy held matches the database now.
    bool IsCurrent();
    // Starts a copy when the one held is out of date and none is being made.
    void Update();
    bool IsBuilding() const { return FBuilding; }
    // Waits until no copy is being made nor rows read in the background, and their results
    // have been taken (tests, benchmarks).
    void WaitForBuild();
    std::shared_ptr<const TLibraryIndex> Index() const { return FIndex; }

signals:
    // A copy that matches the database is in place.
    void Ready();

private:
    struct TStamp
    {
        qint64 DataVersion = -1; // others' commits, as this connection sees them
        qint64 Changes = -1;     // this connection's own writes
        bool operator==(const TStamp& A) const
        {
            return DataVersion == A.DataVersion && Changes == A.Changes;
        }
    };
    // False inside a transaction of the module's connection, whose writes are not yet for
    // others to read.
    bool Stamp(TStamp& AOut);
    void Adopt(std::shared_ptr<const TLibraryIndex> AIndex, const TStamp& AStamp);

    TdmMain* FModule;
    std::shared_ptr<const TLibraryIndex> FIndex;
    TStamp FIndexStamp;
    TStamp FFailedStamp; // a copy that could not be made is not tried again on the same data
    bool FBuilding = false;
    int FQuerying = 0; // rows being read in the background, not yet handed over
    bool FLastFromCopy = false;
    std::shared_ptr<std::atomic<bool>> FCancel;
    // The latest Query or QueryInBackground; read by the rows being read in the background.
    std::shared_ptr<std::atomic<quint64>> FQueryTicket;
    QThreadPool FPool;
};
