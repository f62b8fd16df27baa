// The tiles alive, by publication id: at most one per id, owned here. Taking a tile out of the
// list destroys it.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>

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

signals:
    void TileChanged(int ABookId);
    void CoverFileChanged(int ABookId);

private:
    QHash<int, TfrmCover*> FTiles;
};
