/*
 * Wraps one SQLCipher connection and its prepared statements, throwing TSqlError whenever a call
 * fails. Open keys the file, installs BusyWait as the busy handler and applies the journal
 * settings. Exec, Prepare and TSqlStmt::Step then report to a process-wide table of waiting
 * writers (TWriteTurns) through WaitOver and MaybeEnded, so a thread blocked on the write lock is
 * woken as soon as a connection of this process leaves its transaction. The table is shared by
 * every TSqlDb, and the per-thread flag tWaiting says whether the calling thread is counted in it.
 * While the automatic checkpoint is off, a WAL hook (LogWritten) counts the log frames added since
 * the last Checkpoint.
 */
#include "store/SqlDb.h"

// Makes sqlite3.h declare sqlite3_key, which Open uses.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
QString ErrorOf(sqlite3* ADb)
{
    // A closed connection still gets a message, so LastError is usable after Close.
    return ADb ? QString::fromUtf8(sqlite3_errmsg(ADb)) : QStringLiteral("database is closed");
}

// The connections of this process that wait for the write lock, and a signal to them when a
// transaction of this process ends: a waiter tries again at once instead of at its next look,
// and a long writer can tell that someone is waiting.
struct TWriteTurns
{
    std::mutex Mutex;
    std::condition_variable Changed;
    // Waiters react to a change of this counter, not to its value: BusyWait keeps a copy and wakes
    // when the two differ.
    quint64 Ended = 0; // transactions ended while someone waited
    // Each thread is counted at most once per busy wait, because tWaiting guards the increment.
    int Waiting = 0;
};

TWriteTurns& Turns()
{
    static TWriteTurns turns;
    return turns;
}

// Stored under the mutex together with Waiting, so MaybeEnded and LetWaitersIn can skip the lock
// when it reads 0.
std::atomic<int> gWaiting{0}; // Turns().Waiting, read without the lock
// Per thread, because a connection belongs to the thread that opened it. It is set by the first
// BusyWait call of a wait and cleared by WaitOver, so the many retries of one wait count once.
thread_local bool tWaiting = false;

// The calling thread's wait is over: it has the lock, or has given up.
void WaitOver()
{
    // Threads that did not wait take this path, without locking.
    if (!tWaiting)
        return;
    tWaiting = false;
    TWriteTurns& turns = Turns();
    {
        const std::lock_guard lock(turns.Mutex);
        gWaiting.store(--turns.Waiting);
    }
    // Also wakes LetWaitersIn, whose predicate is Waiting == 0.
    turns.Changed.notify_all();
}

// Called whenever a call returns: if ADb holds no transaction now and someone waits, a
// lock it may have held is free.
void MaybeEnded(sqlite3* ADb)
{
    // Any return from the library ends this thread's busy wait, whether or not the call succeeded.
    WaitOver();
    // A nonzero autocommit means ADb has no open transaction. A wake with nothing actually freed
    // only makes a waiter retry once early.
    if (gWaiting.load() == 0 || !ADb || !sqlite3_get_autocommit(ADb))
        return;
    TWriteTurns& turns = Turns();
    {
        const std::lock_guard lock(turns.Mutex);
        ++turns.Ended;
    }
    turns.Changed.notify_all();
}
} // namespace

TSqlDb::~TSqlDb()
{
    Close();
}

void TSqlDb::Open(const QString& APath, const QString& AKey, int ABusyTimeoutMs,
                  const QStringList& AKeyPragmas)
{
    Close();
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(APath);
    // NOMUTEX leaves the connection without a mutex of its own; this relies on each connection
    // staying on its thread.
    const int rc =
        sqlite3_open_v2(path.constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The open can fail yet still return a handle; the message is read before the handle is
        // closed.
        const QString err = db ? ErrorOf(db) : QStringLiteral("unable to open database file");
        sqlite3_close(db);
        throw TSqlError(err);
    }
    const QByteArray key = AKey.toUtf8();
    // The key must be set before any page is read; its length is the UTF-8 byte count.
    if (sqlite3_key(db, key.constData(), key.size()) != SQLITE_OK) {
        const QString err = ErrorOf(db);
        sqlite3_close(db);
        throw TSqlError(err);
    }
    // Set before the try, so Exec and Scalar can run and the catch's Close releases the handle.
    FDb = db;
    FPath = APath;
    FBusyTimeoutMs = ABusyTimeoutMs;
    // Installing a handler replaces the library's own timed wait, so BusyWait alone decides how
    // long to retry.
    sqlite3_busy_handler(FDb, &TSqlDb::BusyWait, this);
    try {
        for (const QString& pragma : AKeyPragmas)
            Exec(pragma);
        // Reading the schema is the first access that decrypts a page: a wrong key or a damaged
        // file fails here, before anything has been written.
        Scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        Exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    } catch (...) {
        // A failed Open leaves IsOpen false before the error is rethrown.
        Close();
        throw;
    }
}

// Waits for another connection's lock until a transaction of this process ends, or a
// millisecond at most (the holder may be another process). The library's own timed wait
// sleeps longer and longer (up to 100 ms a time), so a write queued behind a short
// transaction of another thread could wait several times as long as that transaction.
int TSqlDb::BusyWait(void* ADb, int ACount)
{
    auto* self = static_cast<TSqlDb*>(ADb);
    // ACount is 0 on the first call of each wait, so the timer restarts for every new wait. With
    // the default 30000 ms, the handler returns 0 once 30 s have passed and the call fails with
    // SQLITE_BUSY.
    if (ACount == 0)
        self->FBusySince.start();
    if (self->FBusySince.elapsed() >= self->FBusyTimeoutMs)
        return 0;
    TWriteTurns& turns = Turns();
    std::unique_lock lock(turns.Mutex);
    if (!tWaiting) {
        tWaiting = true;
        gWaiting.store(++turns.Waiting);
    }
    // Only a transaction that ends after this snapshot wakes the wait early. Otherwise it times
    // out after 1 ms, which covers a lock held by another process. Returning 1 asks the library to
    // try again.
    const quint64 ended = turns.Ended;
    turns.Changed.wait_for(lock, std::chrono::milliseconds(1),
                           [&turns, ended] { return turns.Ended != ended; });
    return 1;
}

void TSqlDb::LetWaitersIn(int AMaxMs)
{
    if (gWaiting.load() == 0)
        return;
    TWriteTurns& turns = Turns();
    std::unique_lock lock(turns.Mutex);
    // Call this between transactions, while holding no lock. Waiting drops as each waiter gets the
    // lock or gives up in WaitOver.
    turns.Changed.wait_for(lock, std::chrono::milliseconds(AMaxMs),
                           [&turns] { return turns.Waiting == 0; });
}

// AFrames is the log's length: it shrinks when a writer starts the log again from its beginning.
int TSqlDb::LogWritten(void* ADb, sqlite3*, const char*, int AFrames)
{
    auto* self = static_cast<TSqlDb*>(ADb);
    // Example: a log length of 100 then 130 adds 30. If the log restarts and the hook then reports
    // 12, 12 < 130, so 12 is added.
    self->FLogFrames += AFrames >= self->FLogLength ? AFrames - self->FLogLength : AFrames;
    self->FLogLength = AFrames;
    return SQLITE_OK;
}

int TSqlDb::AutoCheckpoint()
{
    return Scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt();
}

void TSqlDb::SetAutoCheckpoint(int APages)
{
    if (!FDb)
        throw TSqlError(QStringLiteral("database is closed"));
    // LogFrames counts from here.
    FLogFrames = 0;
    FLogLength = 0;
    // Both calls set the same hook slot: the automatic checkpoint replaces LogWritten, and
    // LogWritten turns the automatic checkpoint off.
    if (APages > 0)
        sqlite3_wal_autocheckpoint(FDb, APages);
    else
        sqlite3_wal_hook(FDb, &TSqlDb::LogWritten, this);
}

void TSqlDb::Checkpoint()
{
    if (!FDb)
        throw TSqlError(QStringLiteral("database is closed"));
    int frames = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr);
    WaitOver();
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        throw TSqlError(ErrorOf(FDb));
    FLogFrames = 0;
}

void TSqlDb::Close()
{
    if (FDb) {
        // Statements not yet finalized keep the connection alive until their destructors finalize
        // them.
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
}

void TSqlDb::Exec(const QString& ASql)
{
    if (!FDb)
        throw TSqlError(QStringLiteral("database is closed"));
    char* err = nullptr;
    const QByteArray sql = ASql.toUtf8();
    // sqlite3_exec runs every statement in ASql. MaybeEnded comes before the error check, so
    // waiters are told even when the call fails.
    const int rc = sqlite3_exec(FDb, sql.constData(), nullptr, nullptr, &err);
    MaybeEnded(FDb);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : ErrorOf(FDb);
        sqlite3_free(err);
        throw TSqlError(msg);
    }
}

bool TSqlDb::TryExec(const QString& ASql) noexcept
{
    try {
        Exec(ASql);
        return true;
    } catch (...) {
        return false;
    }
}

TSqlStmt TSqlDb::Prepare(const QString& ASql)
{
    if (!FDb)
        throw TSqlError(QStringLiteral("database is closed"));
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = ASql.toUtf8();
    // Only the first statement of ASql is compiled. Preparing can go through BusyWait, hence
    // WaitOver afterwards.
    const int rc = sqlite3_prepare_v2(FDb, sql.constData(), sql.size(), &stmt, nullptr);
    WaitOver();
    if (rc != SQLITE_OK)
        throw TSqlError(ErrorOf(FDb));
    return TSqlStmt(FDb, stmt);
}

QVariant TSqlDb::Scalar(const QString& ASql, const QVariantList& AParams)
{
    TSqlStmt stmt = Prepare(ASql);
    stmt.BindAll(AParams);
    // No row gives an invalid QVariant. The statement is finalized when stmt goes out of scope.
    if (!stmt.Step())
        return {};
    return stmt.Value(0);
}

void TSqlDb::Begin()
{
    // IMMEDIATE takes the write lock at the start, so any waiting for other writers happens here
    // in BusyWait.
    Exec(QStringLiteral("BEGIN IMMEDIATE"));
}
void TSqlDb::Commit()
{
    Exec(QStringLiteral("COMMIT"));
}
void TSqlDb::Rollback() noexcept
{
    // A ROLLBACK with no transaction open would fail, so it is skipped. TryExec keeps this
    // noexcept.
    if (FDb && !sqlite3_get_autocommit(FDb))
        TryExec(QStringLiteral("ROLLBACK"));
}

qint64 TSqlDb::LastInsertRowId() const
{
    return FDb ? sqlite3_last_insert_rowid(FDb) : 0;
}
int TSqlDb::Changes() const
{
    return FDb ? sqlite3_changes(FDb) : 0;
}
QString TSqlDb::LastError() const
{
    return ErrorOf(FDb);
}

TSqlStmt::~TSqlStmt()
{
    if (FStmt)
        sqlite3_finalize(FStmt);
}

TSqlStmt::TSqlStmt(TSqlStmt&& AOther) noexcept : FDb(AOther.FDb), FStmt(AOther.FStmt)
{
    // The moved-from statement keeps FDb but no handle, so its destructor finalizes nothing.
    AOther.FStmt = nullptr;
}

TSqlStmt& TSqlStmt::operator=(TSqlStmt&& AOther) noexcept
{
    // Without this guard, a self-move would finalize the statement it is meant to keep.
    if (this != &AOther) {
        if (FStmt)
            sqlite3_finalize(FStmt);
        FDb = AOther.FDb;
        FStmt = AOther.FStmt;
        AOther.FStmt = nullptr;
    }
    return *this;
}

TSqlStmt& TSqlStmt::Bind(int AIndex, const QVariant& AValue)
{
    int rc = SQLITE_OK;
    // An invalid and a null QVariant both bind SQL NULL.
    if (!AValue.isValid() || AValue.isNull()) {
        rc = sqlite3_bind_null(FStmt, AIndex);
    } else {
        switch (AValue.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(FStmt, AIndex, AValue.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(FStmt, AIndex, AValue.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = AValue.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because b is destroyed at the end of
            // this block.
            rc = sqlite3_bind_blob(FStmt, AIndex, b.constData(), b.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Every other type is bound as its QVariant::toString text.
            const QByteArray t = AValue.toString().toUtf8();
            rc = sqlite3_bind_text(FStmt, AIndex, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw TSqlError(ErrorOf(FDb));
    return *this;
}

TSqlStmt& TSqlStmt::Bind(const char* AName, const QVariant& AValue)
{
    const int index = sqlite3_bind_parameter_index(FStmt, AName);
    // Index 0 means the name, with its prefix, is not in the statement.
    if (index == 0)
        throw TSqlError(QStringLiteral("no parameter %1").arg(QLatin1String(AName)));
    return Bind(index, AValue);
}

TSqlStmt& TSqlStmt::BindAll(const QVariantList& AValues)
{
    // Positions are 1-based: {5, "x"} binds ?1 = 5 and ?2 = 'x'.
    for (int i = 0; i < AValues.size(); ++i)
        Bind(i + 1, AValues.at(i));
    return *this;
}

void TSqlStmt::ClearBindings()
{
    sqlite3_clear_bindings(FStmt);
}

bool TSqlStmt::Step()
{
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) {
        WaitOver();
        return true;
    }
    // Anything other than a row means the statement has finished, so a transaction may have ended.
    MaybeEnded(FDb);
    if (rc == SQLITE_DONE)
        return false;
    // The message is read before the reset, which reports the error again and could change it.
    const QString err = ErrorOf(FDb);
    sqlite3_reset(FStmt);
    throw TSqlError(err);
}

void TSqlStmt::Run()
{
    while (Step()) {
    }
}

void TSqlStmt::Reset()
{
    // Rewinds the statement but keeps its bindings; ClearBindings sets them all to NULL.
    sqlite3_reset(FStmt);
}

int TSqlStmt::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}
QString TSqlStmt::ColumnName(int ACol) const
{
    return QString::fromUtf8(sqlite3_column_name(FStmt, ACol));
}
int TSqlStmt::ColumnIndex(const QString& AName) const
{
    const int n = ColumnCount();
    // Case-insensitive; with duplicate names, the first column wins.
    for (int i = 0; i < n; ++i)
        if (ColumnName(i).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
bool TSqlStmt::IsNull(int ACol) const
{
    return sqlite3_column_type(FStmt, ACol) == SQLITE_NULL;
}
qint64 TSqlStmt::Int64(int ACol) const
{
    return sqlite3_column_int64(FStmt, ACol);
}
double TSqlStmt::Double(int ACol) const
{
    return sqlite3_column_double(FStmt, ACol);
}
QString TSqlStmt::Text(int ACol) const
{
    // The text is fetched before its byte count, as SQLite advises. A NULL column gives a null
    // QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, ACol));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(FStmt, ACol)) : QString();
}
QByteArray TSqlStmt::Blob(int ACol) const
{
    const void* p = sqlite3_column_blob(FStmt, ACol);
    // A zero-length blob also comes back as a null pointer, so it reads the same as NULL.
    return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(FStmt, ACol))
             : QByteArray();
}
QVariant TSqlStmt::Value(int ACol) const
{
    // The value follows the storage class of the current row's value. NULL gives an invalid
    // QVariant, which Bind turns back into NULL.
    switch (sqlite3_column_type(FStmt, ACol)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(Int64(ACol));
    case SQLITE_FLOAT:
        return Double(ACol);
    case SQLITE_TEXT:
        return Text(ACol);
    case SQLITE_BLOB:
        return Blob(ACol);
    default:
        return {};
    }
}
