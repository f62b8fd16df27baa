// A search of the library's text off the UI thread, for a search field that searches as the
// user types: the searches run one after another on a thread of their own, which keeps its
// keyed connection to the index (opening one derives the key, tens of milliseconds), and each
// result is handed to the UI thread unless AContext has gone by then. A caller that types on
// keeps only the answer to its latest request (ARequest comes back with it).
#pragma once

#include "FtIndex.h"

#include <QObject>

#include <functional>

class TFtSearchJob
{
public:
    using TDone = std::function<void(quint64 ARequest, const QList<TFtGroup>& AGroups)>;

    // False when there is no index to search (no indexer runs).
    static bool Start(const QString& AIndexFile, const QString& AKey, const QString& AText,
                      const TFtQueryLimits& ALimits, quint64 ARequest, QObject* AContext,
                      TDone ADone);
    // The same on the program's indexer's index.
    static bool Start(const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                      QObject* AContext, TDone ADone);
};
