// The stored page texts of an indexed PDF publication, for the PDF reader's own search: read on
// a pool thread (opening the keyed index derives its key, tens of milliseconds) and handed to
// the UI thread, unless AContext has gone by then.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class TFtStoredText
{
public:
    // False when there is no index to read (no indexer runs). ADone gets the pages by number,
    // exactly as the PDF engine gave them, or none when the publication is not indexed at
    // AVersion.
    static bool LoadPdfPages(const QString& AIndexFile, const QString& AKey, int ABookId,
                             int AVersion, QObject* AContext,
                             std::function<void(const QHash<int, QString>&)> ADone);
    // The same from the program's indexer.
    static bool LoadPdfPages(int ABookId, int AVersion, QObject* AContext,
                             std::function<void(const QHash<int, QString>&)> ADone);
};
