// The document's outline (its bookmarks) beside the page view. The engine reads it in the text
// program's process (its own engine: a large outline takes seconds there, and would hold the lock
// every drawing of the reader waits for); the reader builds its tree from that output.
#pragma once

#include <QModelIndex>
#include <QObject>

class QAbstractItemModel;
class QProcess;
class QStandardItemModel;

namespace TPdfOutline {
// The role of an entry's page (from 0) in the reader's tree.
constexpr int PageRole = Qt::UserRole + 1;
// At most so many entries are taken.
constexpr int MaxEntries = 100000;

// AModel's entries carry their page (from 0) in APageRole. The entry that holds page APage
// (from 1): the last, in reading order, whose page is at or before it; invalid when every entry
// lies after the page.
QModelIndex EntryForPage(const QAbstractItemModel& AModel, int APage, int APageRole);
// An entry's page, from 1; 0 for none.
int PageOf(const QModelIndex& AEntry, int APageRole);

// One line per entry in reading order: its depth, its page (from 1, 0 for none) and its title,
// separated by tabs.
QByteArray Output(const QAbstractItemModel& AModel, int APageRole);
// Builds the tree from Output's text into AModel (cleared first). Lines that make no sense are
// skipped; a page outside 1..APageCount leaves the entry without a page; an entry deeper than
// the one before it by more than one hangs under that one.
void Fill(QStandardItemModel& AModel, const QByteArray& AOutput, int APageCount);
} // namespace TPdfOutline

// Runs the text program for a file's outline; Loaded comes with its output (empty when there is
// no program, no outline or the program failed).
class TPdfOutlineLoader : public QObject
{
    Q_OBJECT
public:
    explicit TPdfOutlineLoader(QObject* AParent = nullptr) : QObject(AParent) {}
    ~TPdfOutlineLoader() override;
    void Start(const QString& AFileName);

signals:
    void Loaded(const QByteArray& AOutput);

private:
    QProcess* FProcess = nullptr;
};
