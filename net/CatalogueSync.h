// The catalogue's mapping onto the local `book` and `bookcat` tables, apart from the network
// and the threads so that it can be tested and measured on its own.
//
// Parse reads the "publications" answer into entries, one per stored (not hidden) element, in
// the service's order. Only an element without a usable id is skipped, and it stops the clean-up
// of unlisted rows for that run (any of them might be its row); any other member that is
// missing, null or mistyped takes its empty value (see JsonMember.h for the conversions).
//
// The writing goes in short steps (see TWriter), so that a catalogue of a million publications
// keeps no other writer waiting. Rows are found through an id map built by one scan, so a
// resynchronisation costs one statement per row.
#pragma once

#include "store/SqlDb.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TCatalogueSync
{
public:
    static constexpr int UnlistedOrder = 100000;

    // One listed publication as its row receives it.
    struct TEntry
    {
        int Id = 0;
        qint64 Version = 0;
        qint64 Format = 0;
        QString Link;
        QString Cover;
        QString Name;
        qint64 CategoryId = 0;
        bool Encrypted = false;
        bool IsFree = false;
        bool Approved = false;
        bool LoginRequired = false;
        bool AccessAllowed = false;
        bool AccessAllowedOnDevice = false;
        QVariant FileSize;
        QString Annotation;
        QString Author;
        QString Publisher;
        QString Year;
        QString IsbnIos;
        QString LastUpdate; // stored form (UTC)
        QString Category;
        qint64 DemoPublicationId = 0;
        QVariant Price;
        bool IsDemo = false;
        QString Lang; // the language key when a translation was applied, else empty
        QString Tags;
        QList<int> Categories;

        bool operator==(const TEntry&) const = default;
    };

    struct TParsed
    {
        bool IsObject = false; // a JSON object with a text "status"
        QString Status;
        QString ErrorDescription;
        bool DataIsArray = false;
        std::vector<TEntry> Entries;
        int Skipped = 0; // elements skipped for want of a usable id
        bool UnidentifiedSkipped = false;

        bool operator==(const TParsed&) const = default;
    };

    // A row whose removal needs the service told first (its folder exists).
    struct TRemoval
    {
        qint64 RowId = 0;
        int Id = 0;
        bool Approved = false;
    };

    struct TStored
    {
        QList<int> IDList;         // ids stored in this run, in order
        QList<TRemoval> Removals;  // unlisted rows left for the service's remove request
        int Deleted = 0;           // unlisted rows deleted in the transaction
        QStringList DeletedCovers; // cover files removed after the commit
    };

    // ALangKey: the upper-cased language code ("EN", "CS", ...).
    static TParsed Parse(const QByteArray& ABody, const QString& ALangKey);
    // The same, handing each entry to AEach in the answer's order instead of keeping them
    // (Entries stays empty), so that a large answer need not be held twice. No entry is handed
    // out unless the whole answer reads and says "ok".
    using TEach = std::function<void(TEntry&&)>;
    static TParsed Parse(const QByteArray& ABody, const QString& ALangKey, const TEach& AEach);

    // Writes a listed catalogue (status "ok" with a data array) entry by entry, in steps: each
    // step is one transaction of whole rows (a row with its category links) that lasts about
    // AStepMs, so that a write elsewhere waits no longer than that, and every reader sees whole
    // rows. Finish then removes, in steps too, the unlisted rows that need no request to the
    // service, sorts the rest after the listed ones, and deletes the cover files of removed
    // rows that were not approved. A failure (TSqlError) or a kill keeps the steps already
    // written; the next synchronisation completes them.
    class TWriter
    {
    public:
        TWriter(TSqlDb& ADb, const QString& ACoversPath, const QString& ABooksPath,
                int AStepMs = 10);
        ~TWriter();
        void Add(const TEntry& AEntry);
        // Commits the step begun by the last Adds now. A caller that has more to do before its
        // next Add (reading the next entries) ends the step first, so that the lock is not held
        // meanwhile.
        void EndStep();
        TStored Finish(bool AUnidentifiedSkipped);

    private:
        struct TState;
        std::unique_ptr<TState> F;
    };

    // Writes AParsed.Entries through a TWriter.
    static TStored Store(TSqlDb& ADb, const TParsed& AParsed, const QString& ACoversPath,
                         const QString& ABooksPath);

    // For a row of Removals: still present and never downloaded (a download may have finished
    // since the catalogue was stored).
    static bool StillRemovable(TSqlDb& ADb, const TRemoval& ARemoval);
    // Deletes the row and its category links.
    static void RemoveRow(TSqlDb& ADb, const TRemoval& ARemoval);

    static QString CoverFile(const QString& ACoversPath, int AId);
    static QString BookFolder(const QString& ABooksPath, int AId);
};
