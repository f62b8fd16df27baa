/*
 * Owns cover tiles keyed by book id, at most one per id. Add deletes any older tile with that id,
 * and Remove and Clear delete tiles. Each tile's Changed and CoverFileChanged signals are
 * forwarded. Listed tells which rows' books have a tile.
 */
#include "ui/TileList.h"

#include "ui/CoverForm.h"

#include <bitset>
#include <memory>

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
    // The hash is emptied before the tiles are deleted, so nothing reached during a deletion finds
    // them still listed.
    const QHash<int, TfrmCover*> tiles = std::exchange(FTiles, {});
    qDeleteAll(tiles);
}

QSet<int> TTileList::Listed(const QVector<TBookKey>& ARows) const
{
    QSet<int> listed;
    if (FTiles.isEmpty())
        return listed;
    // A 65536-bit mask of held ids modulo 65536 rejects most rows without a hash lookup. A set bit
    // may be a collision, so contains() still decides.
    constexpr unsigned kBits = 1u << 16;
    const auto maybe = std::make_unique<std::bitset<kBits>>();
    for (auto it = FTiles.cbegin(); it != FTiles.cend(); ++it)
        maybe->set(unsigned(it.key()) % kBits);
    for (const TBookKey& row : ARows)
        if (maybe->test(unsigned(row.BookId) % kBits) && FTiles.contains(row.BookId))
            listed.insert(row.BookId);
    return listed;
}
