/*
 * Exposes only a page count. Each row's text, for display and for screen readers, is its row
 * number plus one, and setting the count resets the whole model, clamping a negative count to 0.
 */
#include "PdfPageListModel.h"

#include <algorithm>

void TPdfPageListModel::SetPageCount(int ACount)
{
    beginResetModel();
    FCount = std::max(0, ACount);
    endResetModel();
}

int TPdfPageListModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : FCount;
}

QVariant TPdfPageListModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FCount)
        return QVariant();
    if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole)
        return QString::number(AIndex.row() + 1);
    return QVariant();
}
