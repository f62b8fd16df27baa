/*
 * Integer grid arithmetic: the constructor fixes the column count and gap once from the width, and
 * every other method maps between cell index, content coordinates and row ranges with just those
 * two values. Rows start at FirstRowTop and are CellHeight apart; column c starts at FGap + c *
 * (CellWidth + FGap).
 */
#include "ui/GridLayout.h"

#include <algorithm>
#include <cmath>

int TGridLayout::RoundEven(double AValue)
{
    // std::nearbyint rounds in the current mode, which is to nearest, ties to even.
    return static_cast<int>(std::nearbyint(AValue));
}

TGridLayout::TGridLayout(double AWidth)
{
    const int width = std::max(0, RoundEven(AWidth));
    // Example: width 710 gives 4 columns, 70 spare pixels and a gap of 17, leaving 2 pixels at the
    // right; width 100 gives 1 column, and the negative spare is clamped to a gap of 0.
    FColumns = std::max(1, width / CellWidth);
    FGap = std::max(0, RoundEven(AWidth - FColumns * CellWidth) / FColumns);
}

int TGridLayout::Rows(int ACount) const
{
    return ACount <= 0 ? 0 : (ACount + FColumns - 1) / FColumns;
}

QPoint TGridLayout::CellPos(int AIndex) const
{
    const int c = AIndex % FColumns;
    const int r = AIndex / FColumns;
    return QPoint(FGap + c * (CellWidth + FGap), FirstRowTop + r * CellHeight);
}

int TGridLayout::CellAt(const QPoint& APos, int ACount) const
{
    if (APos.y() < FirstRowTop || APos.x() < 0)
        return -1;
    const int r = (APos.y() - FirstRowTop) / CellHeight;
    const int step = CellWidth + FGap;
    const int c = APos.x() / step;
    // Points in the gap left of a cell, or right of the last column, belong to no cell.
    if (c >= FColumns || APos.x() - c * step < FGap)
        return -1;
    const int index = r * FColumns + c;
    return index < ACount ? index : -1;
}

int TGridLayout::BottomMarginTop(int ACount) const
{
    if (ACount <= 0)
        return 0;
    return CellPos(ACount - 1).y() + CellHeight;
}

int TGridLayout::ContentHeight(int ACount) const
{
    // The search field ends at 85; the spacer lets the last row clear the bottom tab bar.
    return std::max(FirstRowTop, BottomMarginTop(ACount) + BottomMarginHeight);
}

void TGridLayout::VisibleRange(int ATop, int ABottom, int ACount, int& AFirst, int& ALast) const
{
    AFirst = 0;
    ALast = -1;
    if (ACount <= 0 || ABottom < FirstRowTop)
        return;
    // Rows above the first are clamped to row 0. Example: ATop 300, ABottom 800, 4 columns gives
    // rows 1 to 3, so AFirst 4 and ALast min(ACount - 1, 15).
    const int firstRow = std::max(0, (ATop - FirstRowTop) / CellHeight);
    const int lastRow = (ABottom - FirstRowTop) / CellHeight;
    AFirst = firstRow * FColumns;
    ALast = std::min(ACount - 1, (lastRow + 1) * FColumns - 1);
}
