// The data module: the per-user data folder, the keyed catalogue database, user defaults, the
// INI file of window geometry, the log of opened publications and the ribbon and tool pictures.
//
// Threads. Background jobs (catalogue and category synchronisation, the opened-publication
// report, sign-in) read and write the database from worker threads while the UI thread keeps
// reading it. Rather than one connection behind one lock, every thread gets a keyed connection
// of its own on the same file (ThreadDb): the UI thread uses the module's connection, any other
// thread opens one on first use that is closed when the thread ends. The file runs in WAL mode,
// so the UI reads a consistent snapshot while a synchronisation writes (it never sees half a
// batch and never waits for it), and writers queue for each other through the busy timeout.
// A single shared connection would make the UI wait for every write of a long synchronisation.
//
// User defaults are read on worker threads while each request is prepared (the token), so they
// live in an in-memory map, loaded at creation and guarded by a mutex, and every write goes
// through to the table. Writes to user defaults must go through SetValueToUserDefaults.
//
// The INI file and the pictures' cache belong to the UI thread's use; everything else may be
// called from any thread. Destroy the module only after every job that uses it has ended.
#pragma once

#include "store/SqlDb.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QSettings;
class QThread;
class TKvLang;

// One row of the log of opened publications, as a report needs it.
struct TBookOpened
{
    qint64 RowId = 0;
    int IdBook = 0;
    QDateTime Date; // the day of the opening at 00:00:00, local time
};

class TdmMain
{
public:
    // ADataRoot replaces the platform's per-user data folder (with or without a trailing
    // separator); empty means the platform's. Throws TSqlError with the database's message when
    // the database cannot be opened or set up; a file that cannot be keyed is never written.
    explicit TdmMain(const QString& ADataRoot = QString());
    ~TdmMain();
    TdmMain(const TdmMain&) = delete;
    TdmMain& operator=(const TdmMain&) = delete;

    // Creation that reports instead of throwing: nullptr and AError set on failure.
    static std::unique_ptr<TdmMain> TryCreate(QString& AError,
                                              const QString& ADataRoot = QString());
    // Starts creating the module on a thread of its own, for TakeCreated on this thread to
    // collect: opening the keyed database derives its key for tens of milliseconds, which the
    // program's start spends building its window meanwhile.
    static void BeginCreate(const QString& ADataRoot = QString());
    // The module that BeginCreate is making, once made, now owned by the calling thread (the one
    // that began); when nothing was begun, made here. nullptr and AError set on failure.
    static std::unique_ptr<TdmMain> TakeCreated(QString& AError,
                                                const QString& ADataRoot = QString());
    // The text shown (untranslated) when the module cannot be created.
    static QString DatabaseErrorMessage(const QString& AError);
    // The platform's per-user data folder, with a trailing separator.
    static QString DefaultDataRoot();

    QString DataAppPath() const { return FDataAppPath; }
    QString DBPath() const { return FDBPath; }
    QString CoversPath() const { return FCoversPath; }
    QString BooksPath() const { return FBooksPath; }
    QString CachePath() const { return FCachePath; }
    QString INIPath() const { return FINIPath; }
    QSettings& INIFile() { return *FINIFile; }
    // Resource path of the access-allowed request; callers append "/" and the publication id.
    QString AccessAllovedResource() const { return FAccessAllovedResource; }

    // The module's connection: for the thread that created the module.
    TSqlDb& Db() { return FDb; }
    // The calling thread's connection (the module's own on the creating thread).
    TSqlDb& ThreadDb();

    // Translation, through the translation component set by the main window.
    TKvLang* Lang() const { return FLang.load(); }
    void SetLang(TKvLang* ALang) { FLang.store(ALang); }
    QString TranslateText(const QString& AText) const;
    QString LanguageCode() const;
    // "en", "cs", "de" or "fr" as given, any other code "en".
    static QString ContentLanguageOf(const QString& ALang);

    // The library query with its parameters bound, on the calling thread's connection; the caller
    // steps through the rows (every column of `book`). ASearch is the LIKE pattern ("%text%") or
    // empty; AIdCat -1 for every category.
    TSqlStmt QueryBooks(int AOwn, const QString& ASearch, int AIdCat);
    // The same rows with two columns only, id (0) and bookOrder (1): what the grid needs. At
    // 50,000 rows it takes less than half the time of the full rows, whose sort carries every
    // column.
    TSqlStmt QueryBookKeys(int AOwn, const QString& ASearch, int AIdCat);
    // The same on a connection of the caller's (with TUnicodeLike registered on it).
    static TSqlStmt QueryBookKeys(TSqlDb& ADb, int AOwn, const QString& ASearch, int AIdCat);
    // The first ACount of those rows, read by a walk of the catalogue in the query's order that
    // stops there: for a view where most publications are listed (the whole library, no search);
    // one that lists few walks the whole catalogue.
    TSqlStmt QueryFirstBookKeys(int AOwn, const QString& ASearch, int AIdCat, int ACount);
    QList<int> QueryBookIds(int AOwn, const QString& ASearch, int AIdCat);
    static const QString BooksQuerySql;
    static const QString BookKeysQuerySql;

    void ResetAllPurchased();
    static const QString ResetAllPurchasedSql;
    bool BookExists(int ABookId);
    // Copies a file into the publication's user_files folder (replacing one of the same name) and
    // returns its path relative to the publication's folder. Throws TFileError.
    QString CopyFileToBook(const QString& ASourcePath, int ABookId);

    // User defaults: any thread.
    QString GetValueFromUserDefaults(const QString& AKey, const QString& ADefault = QString());
    void SetValueToUserDefaults(const QString& AKey, const QString& AValue);
    // Several keys in one transaction: all are written, or (a database failure, thrown) none.
    void SetValuesToUserDefaults(const QList<QPair<QString, QString>>& AValues);

    // INI file: every write reaches the file at once.
    int ReadIniInt(const QString& ASection, const QString& AKey, int ADefault);
    void WriteIniInt(const QString& ASection, const QString& AKey, int AValue);

    // Log of opened publications.
    void AddBookOpened(int ABookId, const QDateTime& AWhen);
    void GetBookOpenedIds(QList<int>& AList);
    QList<TBookOpened> GetBookOpened(int ABookId);
    void DeleteBookOpened(const QList<qint64>& ARowIds);

    // Pictures. Ribbons 0..5 ("ribbon1".."ribbon6"), tools 0..12 by index or name. Empty image
    // for an unknown index or name. ADpr renders for a high-density screen.
    static constexpr int RibbonCount = 6;
    static constexpr int ToolCount = 13;
    QImage RibbonImage(int AIndex, const QSize& ASize, qreal ADpr = 1.0);
    QImage ToolIcon(int AIndex, const QSize& ASize = QSize(18, 18), qreal ADpr = 1.0);
    QImage ToolIcon(const QString& AName, const QSize& ASize = QSize(18, 18), qreal ADpr = 1.0);
    static int ToolIndex(const QString& AName); // -1 when unknown
    static QString ToolName(int AIndex);
    static QString RibbonResource(int AIndex); // empty when out of range
    static QString ToolResource(int AIndex);

    // Schema set-up: creates the tables and runs every migration; exposed for tests.
    static void SetUpSchema(TSqlDb& ADb);
    static const QStringList CreateStatements;
    static const QStringList Migrations;

private:
    struct TWorkerConns;

    void OpenConnection(TSqlDb& ADb) const;
    // Hands the module (its connection and INI file) to AThread; call on the owning thread.
    void MoveToThread(QThread* AThread);
    void LoadUserDefaults();
    QImage Picture(const QString& AResource, const QSize& ASize, qreal ADpr);

    QString FDataAppPath;
    QString FDBPath;
    QString FCoversPath;
    QString FBooksPath;
    QString FCachePath;
    QString FINIPath;
    QString FAccessAllovedResource;
    std::unique_ptr<QSettings> FINIFile;
    TSqlDb FDb;
    QThread* FOwnerThread = nullptr;
    quint64 FInstanceId = 0;
    std::shared_ptr<TWorkerConns> FWorkerConns;
    std::atomic<TKvLang*> FLang{nullptr};

    QMutex FUserDefaultsMutex;
    QHash<QString, QString> FUserDefaults;

    QMutex FPicturesMutex;
    QHash<QString, QImage> FPictures;
};

extern TdmMain* dmMain;
