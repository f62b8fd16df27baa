/*
 * Converts a document's outline between an item model and tab-separated lines and finds the entry
 * for a page, with pages kept 0-based under a role. Output walks the model depth-first, Fill
 * rebuilds a tree from those lines, and TPdfOutlineLoader runs the text program with --outline on
 * a file and hands its output to Loaded once.
 */
#include "PdfOutline.h"

#include "PdfTextPrefetch.h"

#include <QAbstractItemModel>
#include <QProcess>
#include <QStandardItemModel>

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
            // Entries without a page give 0 and are passed over; the >= lets a later entry on the
            // same page replace the earlier one.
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
    // The role holds the page from 0: a stored 4 gives 5, while -1 or a value that is no number
    // gives 0.
    return ok && page >= 0 ? page + 1 : 0;
}

QByteArray TPdfOutline::Output(const QAbstractItemModel& AModel, int APageRole)
{
    QByteArray out;
    int count = 0;
    const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& AParent,
                                                                  int ADepth) {
        // count grows with each entry at any depth, so MaxEntries caps the whole tree, cutting the
        // walk off wherever it is.
        for (int row = 0; row < AModel.rowCount(AParent) && count < MaxEntries; ++row, ++count) {
            const QModelIndex entry = AModel.index(row, 0, AParent);
            QString title = entry.data(Qt::DisplayRole).toString();
            // Tabs and line breaks left in a title would split its fields or its line when Fill
            // reads it back.
            for (QChar& c : title)
                if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    c = QLatin1Char(' ');
            out += QByteArray::number(ADepth) + '\t' +
                   QByteArray::number(PageOf(entry, APageRole)) + '\t' + title.toUtf8() + '\n';
            walk(entry, ADepth + 1);
        }
    };
    walk(QModelIndex(), 0);
    return out;
}

void TPdfOutline::Fill(QStandardItemModel& AModel, const QByteArray& AOutput, int APageCount)
{
    AModel.clear();
    // The last entry made at each depth.
    QList<QStandardItem*> open;
    int count = 0;
    for (const QByteArray& line : AOutput.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3 || count >= MaxEntries)
            continue;
        bool depthOk = false, pageOk = false;
        int depth = fields[0].toInt(&depthOk);
        const int page = fields[1].toInt(&pageOk);
        if (!depthOk || !pageOk || depth < 0)
            continue;
        // A jump in depth is clamped to one past the open path: depth 3 right after a depth-0
        // entry becomes 1, a child of that entry.
        depth = std::min<int>(depth, int(open.size()));
        auto* item = new QStandardItem(QString::fromUtf8(fields[2]).left(1000));
        item->setEditable(false);
        // A long title is cut short in the narrow panel; it shows whole where the mouse rests.
        item->setToolTip(item->text());
        // An out-of-range page is stored as -1, which PageOf reads back as 0.
        item->setData(page >= 1 && page <= APageCount ? page - 1 : -1, PageRole);
        if (depth == 0)
            AModel.appendRow(item);
        else
            open[depth - 1]->appendRow(item);
        open.resize(depth);
        open.append(item);
        ++count;
    }
}

TPdfOutlineLoader::~TPdfOutlineLoader()
{
    // Disconnected first so that killing the program runs none of the handlers on an object being
    // destroyed; the wait is bounded to a second.
    if (FProcess) {
        FProcess->disconnect(this);
        FProcess->kill();
        FProcess->waitForFinished(1000);
    }
}

void TPdfOutlineLoader::Start(const QString& AFileName)
{
    const QString helper = TPdfTextPrefetch::HelperPath();
    // Loaded is emitted before Start returns here, so the receiver must be connected beforehand.
    if (helper.isEmpty() || AFileName.isEmpty()) {
        emit Loaded(QByteArray());
        return;
    }
    FProcess = new QProcess(this);
    FProcess->setProgram(helper);
    FProcess->setArguments({QStringLiteral("--outline"), AFileName});
    FProcess->setStandardInputFile(QProcess::nullDevice());
    FProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(FProcess, &QProcess::finished, this, [this](int AExit, QProcess::ExitStatus AStatus) {
        const QByteArray out = AExit == 0 && AStatus == QProcess::NormalExit
                                   ? FProcess->readAllStandardOutput()
                                   : QByteArray();
        FProcess->deleteLater();
        FProcess = nullptr;
        emit Loaded(out);
    });
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError AError) {
        // A program that fails to start emits no finished signal, so Loaded comes from here; after
        // other errors finished still follows.
        if (AError != QProcess::FailedToStart)
            return;
        FProcess->deleteLater();
        FProcess = nullptr;
        emit Loaded(QByteArray());
    });
    FProcess->start(QIODevice::ReadOnly);
}
