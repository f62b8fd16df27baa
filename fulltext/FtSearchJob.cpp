/*
 * Runs library-text searches and snippet lookups on a one-thread pool that keeps a single read
 * connection to the index, then posts each result to the application's thread. Start and
 * StartSnippets only choose the result type and the work on the index, and hand both to the shared
 * Run template. The overloads without a file take the index file and key from the current indexer
 * and return false when there is none. A request whose number no longer matches ALatest is
 * skipped, and its callback gets a default-constructed result.
 */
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
    // A function-local static is built once, and its construction is thread-safe. Parenting the
    // pool to the application deletes the pool along with it.
    static QThreadPool* pool = [] {
        // One thread: searches queue, and the thread's connection is reused.
        auto* p = new QThreadPool(QCoreApplication::instance());
        // With a single thread the tasks run in the order they were started, and they all share
        // the same thread_local connection.
        p->setMaxThreadCount(1);
        // After 60000 ms idle the thread ends and its thread_local connection is destroyed with
        // it, so the next search opens the index again.
        p->setExpiryTimeout(60000);
        return p;
    }();
    return *pool;
}

// The pool thread's connection, opened once and kept with its prepared statements and its
// cache of pages, for searches and snippets alike.
struct TThreadIndex
{
    std::unique_ptr<TFtIndex> Index;
    QString File;
};

TThreadIndex& ThreadIndex()
{
    // Each pool thread has its own instance. Index stays null until the first request that is
    // actually worked on.
    thread_local TThreadIndex index;
    return index;
}

// Runs AWork on the pool thread's own connection to AIndexFile (opened once, kept with its
// prepared statements) unless the request has been overtaken, then hands its result to AHand
// on the UI thread while AContext lives.
template <class TResult>
bool Run(const QString& AIndexFile, const QString& AKey, quint64 ARequest, QObject* AContext,
         const TFtSearchJob::TLatest& ALatest, std::function<TResult(TFtIndex&)> AWork,
         std::function<void(quint64, const TResult&)> AHand)
{
    // Nothing is queued here, so the caller's callback is never called.
    if (AIndexFile.isEmpty() || !QFileInfo(AIndexFile).isFile() || !QCoreApplication::instance())
        return false;
    // The QPointer turns null when AContext is destroyed; it is tested on the application's thread
    // before AHand runs.
    QPointer<QObject> context(AContext);
    Pool().start([AIndexFile, AKey, ARequest, context, ALatest, AWork = std::move(AWork),
                  AHand = std::move(AHand)] {
        TThreadIndex& index = ThreadIndex();
        TResult result{};
        // An empty ALatest means every request is worked on. An overtaken one keeps the empty
        // TResult{} and is still handed back.
        if (!ALatest || ALatest->load() == ARequest) {
            try {
                // The connection is reopened only when there is none yet or another index file is
                // asked for.
                if (!index.Index || index.File != AIndexFile) {
                    // Resetting first closes the old connection before the new one opens.
                    index.Index.reset();
                    index.Index = std::make_unique<TFtIndex>(AIndexFile, AKey, TFtAccess::Read);
                    index.File = AIndexFile;
                }
                result = AWork(*index.Index);
            } catch (const TSqlError& e) {
                // After an SQL error the connection is dropped so the next request opens a fresh
                // one. This result stays empty.
                index.Index.reset();
                qWarning("Search of the library's text failed: %s", qPrintable(e.Message()));
            }
        }
        // Queuing to the application object runs the lambda on its thread even when the context is
        // already gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, AHand, ARequest, result = std::move(result)] {
                if (context)
                    AHand(ARequest, result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace

bool TFtSearchJob::Start(const QString& AIndexFile, const QString& AKey, const QString& AText,
                         const TFtQueryLimits& ALimits, quint64 ARequest, QObject* AContext,
                         TDone ADone, TLatest ALatest)
{
    return Run<TFtAnswer>(
        AIndexFile, AKey, ARequest, AContext, ALatest,
        [AText, ALimits](TFtIndex& AIndex) { return AIndex.Answer(AText, ALimits); },
        std::move(ADone));
}

bool TFtSearchJob::Start(const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                         QObject* AContext, TDone ADone, TLatest ALatest)
{
    // Current() may return nullptr, and then no job is started.
    const TFtIndexer* indexer = TFtIndexer::Current();
    return indexer && Start(indexer->Sources().IndexFile, indexer->Sources().Key, AText, ALimits,
                            ARequest, AContext, std::move(ADone), std::move(ALatest));
}

bool TFtSearchJob::StartSnippets(const QString& AIndexFile, const QString& AKey,
                                 const QString& AText, const QList<qint64>& ADocIds,
                                 quint64 ARequest, QObject* AContext, TSnippetsDone ADone,
                                 TLatest ALatest)
{
    return Run<QList<TFtHit>>(
        AIndexFile, AKey, ARequest, AContext, ALatest,
        [AText, ADocIds](TFtIndex& AIndex) { return AIndex.Snippets(AText, ADocIds); },
        std::move(ADone));
}

bool TFtSearchJob::StartSnippets(const QString& AText, const QList<qint64>& ADocIds,
                                 quint64 ARequest, QObject* AContext, TSnippetsDone ADone,
                                 TLatest ALatest)
{
    const TFtIndexer* indexer = TFtIndexer::Current();
    return indexer &&
           StartSnippets(indexer->Sources().IndexFile, indexer->Sources().Key, AText, ADocIds,
                         ARequest, AContext, std::move(ADone), std::move(ALatest));
}
