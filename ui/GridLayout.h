// Where the library grid puts its cells: fixed 160 x 192 cells, as many columns as fit the
// width, the spare width shared out as an equal gap left of every cell (the remainder of that
// division stays free at the right edge), the first row under the count label and search field.
#pragma once

#include <QPoint>

class TGridLayout
{
public:
    static constexpr int CellWidth = 160;
    static constexpr int CellHeight = 192;
    static constexpr int FirstRowTop = 90;
    static constexpr int BottomMarginHeight = 65;

    // AWidth is the whole width of the scrolling area. Never fewer than one column.
    explicit TGridLayout(double AWidth = 0);

    int Columns() const { return FColumns; }
    int Gap() const { return FGap; }
    int Rows(int ACount) const;
    // Top-left corner of cell AIndex in content coordinates.
    QPoint CellPos(int AIndex) const;
    // Index of the cell at APos (content coordinates), or -1 outside every cell of ACount.
    int CellAt(const QPoint& APos, int ACount) const;
    // Top of the bottom spacer: the bottom of the last cell, 0 without cells.
    int BottomMarginTop(int ACount) const;
    int ContentHeight(int ACount) const;
    // First and last cell index touched by the rows between ATop and ABottom (content
    // coordinates), clipped to ACount; First > Last when none.
    void VisibleRange(int ATop, int ABottom, int ACount, int& AFirst, int& ALast) const;

    // Nearest integer, halves to the even neighbour.
    static int RoundEven(double AValue);

private:
    int FColumns = 1;
    int FGap = 0;
};
