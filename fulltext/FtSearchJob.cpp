#include "FtSearchJob.h"

#include "FtIndexer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace {

QThreadPool& Pool()
{
    static QThreadPool* pool = [] {
        // One thread: searches queue, and the thread's connection is reused.
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(60000);
        return p;
    }();
    return *pool;
}

} // namespace

bool TFtSearchJob::Start(const QString& AIndexFile, const QString& AKey, const QString& AText,
                         const TFtQueryLimits& ALimits, quint64 ARequest, QObject* AContext,
                         TDone ADone)
{
    if (AIndexFile.isEmpty() || !QFileInfo(AIndexFile).isFile() || !QCoreApplication::instance())
        return false;
    QPointer<QObject> context(AContext);
    Pool().start([AIndexFile, AKey, AText, ALimits, ARequest, context, ADone = std::move(ADone)] {
        thread_local std::unique_ptr<TFtIndex> index;
        thread_local QString indexFile;
        QList<TFtGroup> groups;
        try {
            if (!index || indexFile != AIndexFile) {
                index.reset();
                index = std::make_unique<TFtIndex>(AIndexFile, AKey);
                indexFile = AIndexFile;
            }
            groups = index->Search(AText, ALimits);
        } catch (const TSqlError& e) {
            index.reset();
            qWarning("Search of the library's text failed: %s", qPrintable(e.Message()));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, ADone, ARequest, groups = std::move(groups)] {
                if (context)
                    ADone(ARequest, groups);
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool TFtSearchJob::Start(const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                         QObject* AContext, TDone ADone)
{
    const TFtIndexer* indexer = TFtIndexer::Current();
    return indexer && Start(indexer->Sources().IndexFile, indexer->Sources().Key, AText, ALimits,
                            ARequest, AContext, std::move(ADone));
}
