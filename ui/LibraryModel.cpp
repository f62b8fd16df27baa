/*
 * A flat list model of grid entries, each a book id and order, whose tiles are looked up by id in
 * the shared tile list. SetRows replaces every row in one reset. RowOf builds its id-to-row map
 * lazily after each reset, while FShownRowOf gathers the rows the grid has shown, so TileChanged
 * can emit dataChanged for a book without scanning every row.
 */
#include "ui/LibraryModel.h"

#include "store/BookMetaData.h"
#include "ui/CoverForm.h"
#include "ui/TileList.h"

#include <algorithm>

TLibraryModel::TLibraryModel(TTileList* ATiles, QObject* AParent)
    : QAbstractListModel(AParent), FTiles(ATiles)
{
    connect(ATiles, &TTileList::TileChanged, this, &TLibraryModel::TileChanged);
}

void TLibraryModel::SetRows(QVector<TGridEntry> ARows, const QVector<TGridEntry>& AKept,
                            int AMatched)
{
    beginResetModel();
    // std::merge needs both inputs sorted by BookOrder: ARows are taken as already ordered, and
    // AKept is stable-sorted here; on equal orders the ARows entry comes first.
    if (!AKept.isEmpty()) {
        QVector<TGridEntry> kept = AKept;
        const auto byOrder = [](const TGridEntry& A, const TGridEntry& B) {
            return A.BookOrder < B.BookOrder;
        };
        std::stable_sort(kept.begin(), kept.end(), byOrder);
        QVector<TGridEntry> merged;
        merged.reserve(ARows.size() + kept.size());
        std::merge(ARows.begin(), ARows.end(), kept.begin(), kept.end(), std::back_inserter(merged),
                   byOrder);
        ARows = std::move(merged);
    }
    FRows = std::move(ARows);
    FMatched = AMatched;
    // Both maps hold row numbers that no longer apply after the reset; the shown map is filled
    // again as the grid calls NoteShown.
    FRowOf.clear();
    FRowOfValid = false;
    FShownRowOf.clear();
    endResetModel();
}

int TLibraryModel::RowOf(int ABookId) const
{
    if (!FRowOfValid) {
        FRowOf.clear();
        FRowOf.reserve(FRows.size());
        // With duplicate book ids the last row wins, since insert replaces the value.
        for (int i = 0; i < FRows.size(); ++i)
            FRowOf.insert(FRows[i].BookId, i);
        FRowOfValid = true;
    }
    return FRowOf.value(ABookId, -1);
}

void TLibraryModel::NoteShown(int ARow)
{
    // ARow must lie in 0 to rowCount() - 1.
    FShownRowOf.insert(FRows[ARow].BookId, ARow);
}

TfrmCover* TLibraryModel::Tile(int ARow) const
{
    return FTiles->FindCover(FRows[ARow].BookId);
}

int TLibraryModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FRows.size());
}

QVariant TLibraryModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FRows.size())
        return QVariant();
    const TGridEntry& e = FRows[AIndex.row()];
    switch (ARole) {
    case BookIdRole:
        return e.BookId;
    case BookOrderRole:
        return e.BookOrder;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Display and accessible text come from the tile, so a row without a tile yet has an empty
        // name.
        const TfrmCover* tile = FTiles->FindCover(e.BookId);
        return tile ? tile->BookMetaData().Name() : QString();
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> TLibraryModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(BookIdRole, "bookId");
    names.insert(BookOrderRole, "bookOrder");
    return names;
}

void TLibraryModel::TileChanged(int ABookId)
{
    // Only rows shown can have a tile that changes; no look-up over every row.
    const int row = FShownRowOf.value(ABookId, -1);
    // A book not shown since the last reset emits no signal.
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}
