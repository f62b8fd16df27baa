// The tiles alive, by publication id: at most one per id, owned here. Taking a tile out of the
// list destroys it.
#pragma once

#include "store/LibraryIndex.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVector>

class TfrmCover;

class TTileList : public QObject
{
    Q_OBJECT

public:
    explicit TTileList(QObject* AParent = nullptr);
    ~TTileList() override;

    TfrmCover* FindCover(int ABookId) const { return FTiles.value(ABookId, nullptr); }
    // Takes ownership; the tile's changes are passed on as TileChanged.
    void Add(TfrmCover* ATile);
    // Destroys the tile of ABookId, if any.
    void Remove(int ABookId);
    void Clear();
    QList<TfrmCover*> Tiles() const { return FTiles.values(); }
    int Count() const { return int(FTiles.size()); }
    // The ids of ARows that have a tile. One pass that looks up only the ids a tile may have:
    // a million rows cost a millisecond, not a million look-ups.
    QSet<int> Listed(const QVector<TBookKey>& ARows) const;

signals:
    void TileChanged(int ABookId);
    void CoverFileChanged(int ABookId);

private:
    QHash<int, TfrmCover*> FTiles;
};
