// The rows of the library grid: the publications the library query returned, in publication
// order, plus the tiles kept although they no longer match (a running download). Only ids and
// orders are held per row; the tile of a row is made when the row is shown.
#pragma once

#include "store/LibraryIndex.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

class TTileList;
class TfrmCover;

using TGridEntry = TBookKey;

class TLibraryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum TRole
    {
        BookIdRole = Qt::UserRole + 1,
        BookOrderRole,
    };

    explicit TLibraryModel(TTileList* ATiles, QObject* AParent = nullptr);

    // ARows come from the library query in its order; AKept are merged in by their order.
    void SetRows(QVector<TGridEntry> ARows, const QVector<TGridEntry>& AKept, int AMatched);
    int MatchedCount() const { return FMatched; }
    const TGridEntry& Entry(int ARow) const { return FRows[ARow]; }
    int RowOf(int ABookId) const; // -1 when absent
    TfrmCover* Tile(int ARow) const;
    // The grid shows ARow: its tile's changes are passed on as dataChanged from now on.
    void NoteShown(int ARow);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void TileChanged(int ABookId);

    TTileList* FTiles;
    QVector<TGridEntry> FRows;
    int FMatched = 0;
    mutable QHash<int, int> FRowOf; // built on first use after a reset
    mutable bool FRowOfValid = false;
    QHash<int, int> FShownRowOf; // rows shown since the reset, by book id
};
