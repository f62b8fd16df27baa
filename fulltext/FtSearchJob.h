// A search of the library's text off the UI thread, for a search field that searches as the
// user types: the searches run one after another on a thread of their own, which keeps its
// keyed connection to the index (opening one derives the key, tens of milliseconds), and each
// result is handed to the UI thread unless AContext has gone by then. A caller that types on
// keeps only the answer to its latest request (ARequest comes back with it); given ALatest, the
// number of its latest request, a request already overtaken when its turn comes is not worked
// on and gets an empty answer.
#pragma once

#include "FtIndex.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class TFtSearchJob
{
public:
    using TDone = std::function<void(quint64 ARequest, const TFtAnswer& AAnswer)>;
    using TSnippetsDone = std::function<void(quint64 ARequest, const QList<TFtHit>& AHits)>;
    using TLatest = std::shared_ptr<const std::atomic<quint64>>;

    // False when there is no index to search (no indexer runs).
    static bool Start(const QString& AIndexFile, const QString& AKey, const QString& AText,
                      const TFtQueryLimits& ALimits, quint64 ARequest, QObject* AContext,
                      TDone ADone, TLatest ALatest = {});
    // The same on the program's indexer's index.
    static bool Start(const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                      QObject* AContext, TDone ADone, TLatest ALatest = {});

    // The snippets of hits that the search of AText listed without them (TFtIndex::Snippets),
    // on the same thread, after the searches asked before.
    static bool StartSnippets(const QString& AIndexFile, const QString& AKey, const QString& AText,
                              const QList<qint64>& ADocIds, quint64 ARequest, QObject* AContext,
                              TSnippetsDone ADone, TLatest ALatest = {});
    static bool StartSnippets(const QString& AText, const QList<qint64>& ADocIds, quint64 ARequest,
                              QObject* AContext, TSnippetsDone ADone, TLatest ALatest = {});
};
