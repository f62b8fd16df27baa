// A small RAII layer over SQLCipher's C API: one keyed connection and its prepared statements.
//
// Concurrency: a TSqlDb belongs to the thread that opened it. The UI thread keeps the data
// module's connection; each background job opens a connection of its own on the same file
// (TdmMain::ThreadDb). The file is in WAL mode, so readers never wait for a writer
// and a job's transaction is invisible until it commits; writers wait for each other through
// the busy timeout. This keeps the UI responsive while a large synchronisation writes, which a
// single shared connection behind one lock would not.
//
// Failures throw TSqlError; callers that must not fail (migrations) use TryExec.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

class TSqlError : public std::runtime_error
{
public:
    explicit TSqlError(const QString& AMessage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
    {
    }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

class TSqlStmt;

class TSqlDb
{
public:
    TSqlDb() = default;
    ~TSqlDb();
    TSqlDb(const TSqlDb&) = delete;
    TSqlDb& operator=(const TSqlDb&) = delete;

    // Opens (creating when missing) the file and keys it. Throws when the file cannot be opened
    // or is not a database under this key; a file that fails is never written to.
    // AKeyPragmas run right after keying, before the first read (the cipher's settings).
    void Open(const QString& APath, const QString& AKey, int ABusyTimeoutMs = 30000,
              const QStringList& AKeyPragmas = {});
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    QString Path() const { return FPath; }

    void Exec(const QString& ASql);
    bool TryExec(const QString& ASql) noexcept;
    TSqlStmt Prepare(const QString& ASql);

    // Runs ASql (which may have parameters bound in order) and returns the first column of the
    // first row, or an invalid QVariant when there is no row.
    QVariant Scalar(const QString& ASql, const QVariantList& AParams = {});

    void Begin();
    void Commit();
    void Rollback() noexcept;

    // For a writer of many transactions, between two of them: lets the connections of this
    // process that wait for the write lock take it first, waiting up to AMaxMs for them to.
    static void LetWaitersIn(int AMaxMs);

    // Copying the log into the file. A commit that leaves the log longer than AutoCheckpoint()
    // pages copies it before its call returns (0: never). A writer of many transactions turns
    // that off and copies at moments of its choosing: Checkpoint copies what no reader still
    // needs, without waiting for anyone; LogFrames counts the pages the commits have added to
    // the log since the last Checkpoint, while the automatic copy is off. (A log in constant use
    // may never start again from its beginning: its length says nothing of what is new.)
    int AutoCheckpoint();
    void SetAutoCheckpoint(int APages);
    int LogFrames() const { return FLogFrames; }
    void Checkpoint();

    qint64 LastInsertRowId() const;
    int Changes() const;
    QString LastError() const;
    sqlite3* Handle() const { return FDb; }

private:
    sqlite3* FDb = nullptr;
    QString FPath;
    int FBusyTimeoutMs = 0;
    QElapsedTimer FBusySince;
    int FLogFrames = 0;
    int FLogLength = 0;

    static int BusyWait(void* ADb, int ACount);
    static int LogWritten(void* ADb, sqlite3* AHandle, const char* AName, int AFrames);
};

// A read transaction: one view of the file for all its statements. It takes no writer's lock,
// so it neither waits for a writer nor holds one up; it wrote nothing and ends when it goes.
class TSqlReadTransaction
{
public:
    explicit TSqlReadTransaction(TSqlDb& ADb) : FDb(ADb) { FDb.Exec(QStringLiteral("BEGIN")); }
    ~TSqlReadTransaction() { FDb.Rollback(); }
    TSqlReadTransaction(const TSqlReadTransaction&) = delete;
    TSqlReadTransaction& operator=(const TSqlReadTransaction&) = delete;

private:
    TSqlDb& FDb;
};

// A transaction that rolls back unless committed.
class TSqlTransaction
{
public:
    explicit TSqlTransaction(TSqlDb& ADb) : FDb(ADb) { FDb.Begin(); }
    ~TSqlTransaction()
    {
        if (!FDone)
            FDb.Rollback();
    }
    void Commit()
    {
        FDb.Commit();
        FDone = true;
    }

private:
    TSqlDb& FDb;
    bool FDone = false;
};

class TSqlStmt
{
public:
    TSqlStmt() = default;
    TSqlStmt(sqlite3* ADb, sqlite3_stmt* AStmt) : FDb(ADb), FStmt(AStmt) {}
    ~TSqlStmt();
    TSqlStmt(TSqlStmt&& AOther) noexcept;
    TSqlStmt& operator=(TSqlStmt&& AOther) noexcept;
    TSqlStmt(const TSqlStmt&) = delete;
    TSqlStmt& operator=(const TSqlStmt&) = delete;

    // Parameters are 1-based by position, or by name including its prefix (":id").
    TSqlStmt& Bind(int AIndex, const QVariant& AValue);
    TSqlStmt& Bind(const char* AName, const QVariant& AValue);
    TSqlStmt& BindAll(const QVariantList& AValues);
    void ClearBindings();

    // True while a row is available. Throws on error.
    bool Step();
    // Steps to the end, for statements that return no rows.
    void Run();
    void Reset();

    int ColumnCount() const;
    QString ColumnName(int ACol) const;
    int ColumnIndex(const QString& AName) const; // -1 when absent
    bool IsNull(int ACol) const;
    qint64 Int64(int ACol) const;
    int Int(int ACol) const { return static_cast<int>(Int64(ACol)); }
    double Double(int ACol) const;
    QString Text(int ACol) const;
    QByteArray Blob(int ACol) const;
    QVariant Value(int ACol) const;

    bool IsValid() const { return FStmt != nullptr; }
    // For reading a column in place (its bytes as SQLite holds them) where a copy would cost.
    sqlite3_stmt* Handle() const { return FStmt; }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
};
