#include "ui/TileList.h"

#include "ui/CoverForm.h"

TTileList::TTileList(QObject* AParent) : QObject(AParent) {}

TTileList::~TTileList()
{
    Clear();
}

void TTileList::Add(TfrmCover* ATile)
{
    if (FTiles.value(ATile->BookId()) == ATile)
        return;
    Remove(ATile->BookId());
    FTiles.insert(ATile->BookId(), ATile);
    connect(ATile, &TfrmCover::Changed, this, &TTileList::TileChanged);
    connect(ATile, &TfrmCover::CoverFileChanged, this, &TTileList::CoverFileChanged);
}

void TTileList::Remove(int ABookId)
{
    if (TfrmCover* tile = FTiles.take(ABookId))
        delete tile;
}

void TTileList::Clear()
{
    const QHash<int, TfrmCover*> tiles = std::exchange(FTiles, {});
    qDeleteAll(tiles);
}
