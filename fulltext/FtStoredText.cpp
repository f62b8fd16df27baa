/*
 * Reads a publication's stored PDF page texts in a global-pool task, using a connection opened for
 * that call alone. The pages are posted to the application's thread, where ADone runs only if
 * AContext still exists. When reading fails with an SQL error, the error is logged and ADone gets
 * an empty hash.
 */
#include "FtStoredText.h"

#include "FtIndex.h"
#include "FtIndexer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

bool TFtStoredText::LoadPdfPages(const QString& AIndexFile, const QString& AKey, int ABookId,
                                 int AVersion, QObject* AContext,
                                 std::function<void(const QHash<int, QString>&)> ADone)
{
    // Nothing is queued in this case, so ADone is never called.
    if (AIndexFile.isEmpty() || !QFileInfo(AIndexFile).isFile() || !QCoreApplication::instance())
        return false;
    QPointer<QObject> context(AContext);
    QThreadPool::globalInstance()->start(
        [AIndexFile, AKey, ABookId, AVersion, context, ADone = std::move(ADone)] {
            QHash<int, QString> pages;
            try {
                // The connection is opened per call and is closed when the task's scope ends.
                TFtIndex index(AIndexFile, AKey, TFtAccess::Read);
                pages = index.PdfPages(ABookId, AVersion);
            } catch (const TSqlError& e) {
                qWarning("Stored text of %d not read: %s", ABookId, qPrintable(e.Message()));
            }
            // Through the application, which outlives the pool's tasks; the context is checked
            // on its own thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [context, ADone, pages = std::move(pages)] {
                    if (context)
                        ADone(pages);
                },
                Qt::QueuedConnection);
        });
    return true;
}

bool TFtStoredText::LoadPdfPages(int ABookId, int AVersion, QObject* AContext,
                                 std::function<void(const QHash<int, QString>&)> ADone)
{
    // When there is no current indexer, this returns false without queuing anything.
    const TFtIndexer* indexer = TFtIndexer::Current();
    return indexer && LoadPdfPages(indexer->Sources().IndexFile, indexer->Sources().Key, ABookId,
                                   AVersion, AContext, std::move(ADone));
}
