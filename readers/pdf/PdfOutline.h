// The document's outline (its bookmarks) beside the page view: which entry holds a page.
#pragma once

#include <QModelIndex>

class QAbstractItemModel;

namespace TPdfOutline {
// AModel's entries carry their page (from 0) in APageRole. The entry that holds page APage
// (from 1): the last, in reading order, whose page is at or before it; invalid when every entry
// lies after the page.
QModelIndex EntryForPage(const QAbstractItemModel& AModel, int APage, int APageRole);
// An entry's page, from 1; 0 for none.
int PageOf(const QModelIndex& AEntry, int APageRole);
} // namespace TPdfOutline
