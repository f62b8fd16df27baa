#include "PdfOutline.h"

#include <QAbstractItemModel>

#include <functional>

QModelIndex TPdfOutline::EntryForPage(const QAbstractItemModel& AModel, int APage, int APageRole)
{
    QModelIndex best;
    int bestPage = 0;
    // Reading order: an entry, then its children. Later entries win ties, so a chapter's first
    // section on the chapter's page is the one shown.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& AParent) {
        for (int row = 0; row < AModel.rowCount(AParent); ++row) {
            const QModelIndex entry = AModel.index(row, 0, AParent);
            const int page = PageOf(entry, APageRole);
            if (page > 0 && page <= APage && page >= bestPage) {
                best = entry;
                bestPage = page;
            }
            walk(entry);
        }
    };
    walk(QModelIndex());
    return best;
}

int TPdfOutline::PageOf(const QModelIndex& AEntry, int APageRole)
{
    bool ok = false;
    const int page = AEntry.data(APageRole).toInt(&ok);
    return ok && page >= 0 ? page + 1 : 0;
}
