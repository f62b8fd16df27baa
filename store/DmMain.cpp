#include "store/DmMain.h"

#include "app/core/KvLang.h"
#include "app/core/PlatformExtensions.h"
#include "app/core/PrivateFiles.h"
#include "store/AppConfig.h"
#include "store/DbDateTime.h"
#include "store/FileError.h"
#include "store/UnicodeLike.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QSvgRenderer>
#include <QThread>

#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

// Outside any namespace, as the resource initialiser requires.
static void InitStoreArt()
{
    Q_INIT_RESOURCE(store_art);
}

TdmMain* dmMain = nullptr;

namespace {

const QString kAccessAllowedResource = QStringLiteral("user/access-allowed-on-device");

// The rows whose access flags ResetAllPurchased clears; rows already cleared are not written
// again. The partial index book_purchased holds exactly these, and the database uses it only for
// a condition written the same way.
const QString kPurchasedRows = QStringLiteral(
    "isfree = 0 and (accessallowed <> 0 or accessallowedondevice <> 0 or accessallowed is null "
    "or accessallowedondevice is null)");

// Decrypted pages kept per connection (KiB when negative). The catalogue's searches and the
// synchronisation's lookups touch the whole book table; decrypting it again for every query is
// the cost that dominates on large catalogues.
const QString kCacheSizePragma = QStringLiteral("PRAGMA cache_size = -65536");

const char* const kToolNames[TdmMain::ToolCount] = {
    "refresh",   "search",   "user",     "user_logged", "zoomin",      "zoomout",    "btn_preview",
    "btn_prev2", "btn_prev", "btn_next", "btn_next2",   "btn_library", "btn_mybooks"};

std::atomic<quint64> gNextInstance{1};

// This thread's connections, one per data module, closed when the thread ends.
struct TThreadConns
{
    std::unordered_map<quint64, std::shared_ptr<TSqlDb>> Map;
};
thread_local TThreadConns tThreadConns;

QString WithSeparator(const QString& APath)
{
    QString p = QDir::fromNativeSeparators(APath);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

} // namespace

struct TdmMain::TWorkerConns
{
    QMutex Mutex;
    std::vector<std::weak_ptr<TSqlDb>> Conns;
};

const QStringList TdmMain::CreateStatements = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS book (id INT NOT NULL, version INT, dversion INT, "
                   "link VARCHAR(512), cover VARCHAR(512), name VARCHAR(512), format INT, dcover "
                   "INT, categoryid INT, encrypted INT, isfree INT, tags VARCHAR(512), approved "
                   "INT, loginrequired INT, accessallowed INT, accessallowedondevice INT)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS category (id INT NOT NULL, parentid INT, name "
                   "VARCHAR(512))"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS bookcat (idbook INT NOT NULL, idcat INT NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS bookopened (idbook INT NOT NULL, date DATE)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS userdefaults (key VARCHAR(128) NOT NULL, value "
                   "VARCHAR(512))"),
};

// Each statement adds one thing; one that already exists fails and the failure is ignored.
// New statements go at the end.
const QStringList TdmMain::Migrations = {
    QStringLiteral("ALTER TABLE book ADD fileSize INT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE book ADD bookOrder INT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE book ADD annotation VARCHAR(512) DEFAULT \"\""),
    QStringLiteral("ALTER TABLE book ADD author VARCHAR(512) DEFAULT \"\""),
    QStringLiteral("ALTER TABLE book ADD publisher VARCHAR(512) DEFAULT \"\""),
    QStringLiteral("ALTER TABLE book ADD year VARCHAR(512) DEFAULT \"\""),
    QStringLiteral("ALTER TABLE book ADD isbnIos VARCHAR(512) DEFAULT \"\""),
    QStringLiteral("ALTER TABLE book ADD lastupdate DATETIME"),
    QStringLiteral("ALTER TABLE book ADD category VARCHAR(512) DEFAULT \"\""),
    QStringLiteral("ALTER TABLE book ADD demoPublicationId INT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE book ADD price INT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE book ADD isDemo INT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE book ADD lang VARCHAR(10) NULL DEFAULT \"\""),
    // Lookups by id (synchronisation, records, the demo join of the library query) and by
    // category must not scan tables of 100,000 rows. Not unique: the writers keep ids unique.
    QStringLiteral("CREATE INDEX IF NOT EXISTS book_id ON book (id)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS bookcat_idbook ON bookcat (idbook)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS bookcat_idcat ON bookcat (idcat)"),
    // Highlights and notes (TAnnotations): the quote that anchors each, its place in the
    // version it was last placed in, its colour and note.
    QStringLiteral("CREATE TABLE IF NOT EXISTS annotation (id INTEGER PRIMARY KEY, idbook INT NOT "
                   "NULL, version INT NOT NULL DEFAULT 0, found INT NOT NULL DEFAULT 1, part INT "
                   "NOT NULL DEFAULT 0, startpos INT NOT NULL DEFAULT 0, endpart INT NOT NULL "
                   "DEFAULT 0, endpos INT NOT NULL DEFAULT 0, file TEXT NOT NULL DEFAULT '', "
                   "exact TEXT NOT NULL, prefix TEXT NOT NULL DEFAULT '', suffix TEXT NOT NULL "
                   "DEFAULT '', colour INT NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '', "
                   "created DATETIME, modified DATETIME)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS annotation_idbook ON annotation (idbook)"),
    // The first screenful of the library in its order, read without sorting the catalogue: its
    // entries come in the query's order (bookOrder, then rowid).
    QStringLiteral("CREATE INDEX IF NOT EXISTS book_order ON book (bookOrder)"),
    // The rows whose access flags a sign-out clears: signed out, there are none left, and each
    // start finds that without reading the catalogue. Its condition is the clearing's own.
    QStringLiteral("CREATE INDEX IF NOT EXISTS book_purchased ON book (isfree) WHERE ") +
        kPurchasedRows,
};

// Every row is read, and reading the table in its own order and sorting what matches costs the
// same whatever order the rows were stored in; a walk of book_order would look each row up in
// the table, in the stored order of the catalogue's rows, page by page.
const QString TdmMain::BooksQuerySql = QStringLiteral(
    "select a.* from book a not indexed\n"
    "left join book b on a.demoPublicationId = b.id\n"
    "where (a.format = 4 or a.format = 5 or a.format = 6 or a.format = 10 or a.format = 11 or "
    "a.format = 12) and \n"
    "((:own = 1 and a.isDemo = 0 and (a.dversion > 0 or b.dversion > 0 or (a.accessallowed  > 0 "
    "and a.isfree = 0))) or (:own = 0 and a.isDemo = 0)) and\n"
    "(:search = '' or a.name like :search or a.tags like :search) and\n"
    "(a.id in (select idbook from bookcat where idcat = :idcat) or (:idcat = -1))\n"
    // Rows of the same order (those the service no longer lists share one) in a fixed order.
    "order by a.bookOrder asc, a.rowid asc");

// The library query's filter and order exactly, over two columns.
const QString TdmMain::BookKeysQuerySql =
    QString(TdmMain::BooksQuerySql)
        .replace(QStringLiteral("select a.* from"),
                 QStringLiteral("select a.id, a.bookOrder from"));

namespace {

// The same for the whole library (own = 0), whose rows never depend on the demo's row: without
// the join, which costs a look-up per row.
const QString kLibraryKeysQuerySql =
    QString(TdmMain::BookKeysQuerySql)
        .replace(QStringLiteral("left join book b on a.demoPublicationId = b.id\n"), QString())
        .replace(QStringLiteral(" or b.dversion > 0"), QString());

// The first rows in the query's order: a walk of book_order that stops after :limit rows.
QString FirstKeysSql(const QString& AKeysSql)
{
    return QString(AKeysSql).replace(QStringLiteral("from book a not indexed\n"),
                                     QStringLiteral("from book a indexed by book_order\n")) +
           QStringLiteral("\nlimit :limit");
}

const QString kFirstLibraryKeysSql = FirstKeysSql(kLibraryKeysQuerySql);
const QString kFirstBookKeysSql = FirstKeysSql(TdmMain::BookKeysQuerySql);

} // namespace

QString TdmMain::DefaultDataRoot()
{
    return PlatformExt->GetDataAppPath();
}

TdmMain::TdmMain(const QString& ADataRoot)
    : FOwnerThread(QThread::currentThread()), FInstanceId(gNextInstance++),
      FWorkerConns(std::make_shared<TWorkerConns>())
{
    static std::once_flag artOnce;
    std::call_once(artOnce, InitStoreArt);

    const QString root = ADataRoot.isEmpty() ? DefaultDataRoot() : WithSeparator(ADataRoot);
    if (root.isEmpty())
        throw TSqlError(QStringLiteral("no folder for application data"));
    FDataAppPath = root + TAppConfig::AppId() + QLatin1Char('/');
    // Only the user may read the reader's data. A folder an older version left open to others
    // is tightened once, with everything below it.
    for (const char* folder : {"", "db", "covers", "books", "cache", "ini"})
        if (TPrivateFiles::IsOpenToOthers(FDataAppPath + QLatin1String(folder))) {
            TPrivateFiles::TightenTree(FDataAppPath);
            break;
        }
    TPrivateFiles::MakeFolder(FDataAppPath);
    // A folder that cannot be created is not reported here: opening the database then fails.
    const auto sub = [this](const char* AName) {
        const QString path = FDataAppPath + QLatin1String(AName) + QLatin1Char('/');
        TPrivateFiles::MakeFolder(path);
        return path;
    };
    const QString dbFolder = sub("db");
    FCoversPath = sub("covers");
    FBooksPath = sub("books");
    FCachePath = sub("cache");
    const QString iniFolder = sub("ini");
    FDBPath = dbFolder + QStringLiteral("database.sqlite");
    FINIPath = iniFolder + QStringLiteral("settings.ini");
    // The database's journal files take the database file's permissions when they are made.
    TPrivateFiles::MakeFile(FDBPath);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        TPrivateFiles::Tighten(FDBPath + QLatin1String(suffix));
    TPrivateFiles::MakeFile(FINIPath);

    FINIFile = std::make_unique<QSettings>(FINIPath, QSettings::IniFormat);
    FAccessAllovedResource = kAccessAllowedResource;

    OpenConnection(FDb);
    // The UI thread's writes leave copying the log into the file to the workers' connections:
    // a large synchronisation grows the log by many pages, and a click that happened to commit
    // past the limit would do that copying itself (hundreds of milliseconds at a million rows).
    FDb.Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    SetUpSchema(FDb);
    LoadUserDefaults();
}

TdmMain::~TdmMain()
{
    {
        QMutexLocker lock(&FWorkerConns->Mutex);
        for (const auto& weak : FWorkerConns->Conns)
            if (auto db = weak.lock())
                db->Close();
        FWorkerConns->Conns.clear();
    }
    FDb.Close();
    FINIFile.reset();
    if (dmMain == this)
        dmMain = nullptr;
}

std::unique_ptr<TdmMain> TdmMain::TryCreate(QString& AError, const QString& ADataRoot)
{
    try {
        AError.clear();
        return std::make_unique<TdmMain>(ADataRoot);
    } catch (const TSqlError& e) {
        AError = e.Message();
    } catch (const std::exception& e) {
        AError = QString::fromLocal8Bit(e.what());
    }
    return nullptr;
}

namespace {
struct TCreated
{
    std::unique_ptr<TdmMain> Module;
    QString Error;
};
std::future<TCreated> gCreating;
} // namespace

void TdmMain::BeginCreate(const QString& ADataRoot)
{
    if (gCreating.valid())
        return;
    QThread* owner = QThread::currentThread();
    gCreating = std::async(std::launch::async, [ADataRoot, owner] {
        TCreated created;
        created.Module = TryCreate(created.Error, ADataRoot);
        if (created.Module)
            created.Module->MoveToThread(owner);
        return created;
    });
}

std::unique_ptr<TdmMain> TdmMain::TakeCreated(QString& AError, const QString& ADataRoot)
{
    if (!gCreating.valid())
        return TryCreate(AError, ADataRoot);
    TCreated created = gCreating.get();
    AError = created.Error;
    return std::move(created.Module);
}

void TdmMain::MoveToThread(QThread* AThread)
{
    Q_ASSERT(QThread::currentThread() == FOwnerThread);
    // The connection is used by one thread at a time, and from now on only by AThread.
    FINIFile->moveToThread(AThread);
    FOwnerThread = AThread;
}

QString TdmMain::DatabaseErrorMessage(const QString& AError)
{
    return QStringLiteral("Chyba databáze (") + AError + QStringLiteral(")");
}

void TdmMain::OpenConnection(TSqlDb& ADb) const
{
    ADb.Open(FDBPath, TAppConfig::DbPassword());
    ADb.Exec(kCacheSizePragma);
    TUnicodeLike::Register(ADb.Handle());
}

void TdmMain::SetUpSchema(TSqlDb& ADb)
{
    for (const QString& sql : CreateStatements)
        ADb.Exec(sql);
    for (const QString& sql : Migrations)
        ADb.TryExec(sql);
}

TSqlDb& TdmMain::ThreadDb()
{
    if (QThread::currentThread() == FOwnerThread)
        return FDb;
    auto& conns = tThreadConns.Map;
    const auto found = conns.find(FInstanceId);
    if (found != conns.end() && found->second->IsOpen())
        return *found->second;
    if (found != conns.end())
        throw TSqlError(QStringLiteral("database is closed"));
    // Drop what modules destroyed meanwhile left behind in this thread.
    for (auto it = conns.begin(); it != conns.end();)
        it = it->second->IsOpen() ? std::next(it) : conns.erase(it);
    auto db = std::make_shared<TSqlDb>();
    OpenConnection(*db);
    {
        QMutexLocker lock(&FWorkerConns->Mutex);
        auto& list = FWorkerConns->Conns;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const std::weak_ptr<TSqlDb>& w) { return w.expired(); }),
                   list.end());
        list.push_back(db);
    }
    conns.emplace(FInstanceId, db);
    return *db;
}

QString TdmMain::TranslateText(const QString& AText) const
{
    const TKvLang* lang = FLang.load();
    return lang ? lang->TranslateText(AText) : AText;
}

QString TdmMain::LanguageCode() const
{
    // Before the main window hands over its component: the language it will pick.
    const TKvLang* lang = FLang.load();
    return lang ? lang->LanguageCode()
                : ContentLanguageOf(TKvLang::LocaleLanguage(QLocale::system()));
}

QString TdmMain::ContentLanguageOf(const QString& ALang)
{
    static const QStringList known = {QStringLiteral("en"), QStringLiteral("cs"),
                                      QStringLiteral("de"), QStringLiteral("fr")};
    return known.contains(ALang) ? ALang : QStringLiteral("en");
}

namespace {

TSqlStmt LibraryQuery(TSqlDb& ADb, const QString& ASql, int AOwn, const QString& ASearch,
                      int AIdCat)
{
    TSqlStmt q = ADb.Prepare(ASql);
    q.Bind(":own", AOwn);
    // Never NULL: ":search = ''" would then exclude every row.
    q.Bind(":search", ASearch.isEmpty() ? QStringLiteral("") : ASearch);
    q.Bind(":idcat", AIdCat);
    return q;
}

} // namespace

TSqlStmt TdmMain::QueryBooks(int AOwn, const QString& ASearch, int AIdCat)
{
    return LibraryQuery(ThreadDb(), BooksQuerySql, AOwn, ASearch, AIdCat);
}

TSqlStmt TdmMain::QueryBookKeys(int AOwn, const QString& ASearch, int AIdCat)
{
    return QueryBookKeys(ThreadDb(), AOwn, ASearch, AIdCat);
}

TSqlStmt TdmMain::QueryBookKeys(TSqlDb& ADb, int AOwn, const QString& ASearch, int AIdCat)
{
    return LibraryQuery(ADb, AOwn == 0 ? kLibraryKeysQuerySql : BookKeysQuerySql, AOwn, ASearch,
                        AIdCat);
}

TSqlStmt TdmMain::QueryFirstBookKeys(int AOwn, const QString& ASearch, int AIdCat, int ACount)
{
    TSqlStmt q = LibraryQuery(ThreadDb(), AOwn == 0 ? kFirstLibraryKeysSql : kFirstBookKeysSql,
                              AOwn, ASearch, AIdCat);
    q.Bind(":limit", std::max(0, ACount));
    return q;
}

QList<int> TdmMain::QueryBookIds(int AOwn, const QString& ASearch, int AIdCat)
{
    TSqlStmt q = QueryBookKeys(AOwn, ASearch, AIdCat);
    QList<int> ids;
    while (q.Step())
        ids.append(q.Int(0));
    return ids;
}

// Signed out, every start runs this: through the partial index, a walk of the rows still holding
// a flag (none, after the first time) instead of a scan of the catalogue.
const QString TdmMain::ResetAllPurchasedSql =
    QStringLiteral("update book set accessallowed = 0, accessallowedondevice = 0 where ") +
    kPurchasedRows;

void TdmMain::ResetAllPurchased()
{
    ThreadDb().Exec(ResetAllPurchasedSql);
}

bool TdmMain::BookExists(int ABookId)
{
    TSqlStmt q = ThreadDb().Prepare(QStringLiteral("select * from book where id = :id"));
    q.Bind(":id", ABookId);
    int count = 0;
    while (count < 2 && q.Step())
        ++count;
    return count == 1;
}

QString TdmMain::CopyFileToBook(const QString& ASourcePath, int ABookId)
{
    const QFileInfo source(ASourcePath);
    const QString name = source.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw TFileError(QStringLiteral("%1: not a file").arg(ASourcePath));
    const QString folder = FBooksPath + QString::number(ABookId) + QStringLiteral("/user_files/");
    if (!QDir().mkpath(folder))
        throw TFileError(QStringLiteral("%1: cannot create the folder").arg(folder));
    const QString target = folder + name;
    const QString relative = QStringLiteral("user_files/") + name;
    // Copying a file onto itself would truncate it.
    if (QFileInfo::exists(target) &&
        source.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return relative;

    QFile in(ASourcePath);
    if (!in.open(QIODevice::ReadOnly))
        throw TFileError(QStringLiteral("%1: %2").arg(ASourcePath, in.errorString()));
    // Written beside the target and renamed over it, so an old copy is replaced only by a
    // complete new one.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw TFileError(QStringLiteral("%1: %2").arg(target, out.errorString()));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw TFileError(QStringLiteral("%1: %2").arg(ASourcePath, in.errorString()));
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            throw TFileError(QStringLiteral("%1: %2").arg(target, out.errorString()));
    }
    if (!out.commit())
        throw TFileError(QStringLiteral("%1: %2").arg(target, out.errorString()));
    return relative;
}

void TdmMain::LoadUserDefaults()
{
    TSqlStmt q = FDb.Prepare(QStringLiteral("SELECT key, value FROM userdefaults ORDER BY rowid"));
    QHash<QString, QString> values;
    while (q.Step()) {
        const QString key = q.Text(0);
        if (!values.contains(key)) // the first row of a key is the one a lookup finds
            values.insert(key, q.Text(1));
    }
    QMutexLocker lock(&FUserDefaultsMutex);
    FUserDefaults = std::move(values);
}

QString TdmMain::GetValueFromUserDefaults(const QString& AKey, const QString& ADefault)
{
    QMutexLocker lock(&FUserDefaultsMutex);
    const auto it = FUserDefaults.constFind(AKey);
    if (it == FUserDefaults.constEnd())
        return ADefault;
    return it->isNull() ? QStringLiteral("") : *it;
}

void TdmMain::SetValueToUserDefaults(const QString& AKey, const QString& AValue)
{
    SetValuesToUserDefaults({{AKey, AValue}});
}

void TdmMain::SetValuesToUserDefaults(const QList<QPair<QString, QString>>& AValues)
{
    TSqlDb& db = ThreadDb();
    // The map is changed while this connection holds the database's write lock (taken by the
    // first UPDATE, kept until RELEASE), so writers change map and table in the same order
    // without a process lock held across a wait for the database. All values or none: a sign-in
    // half written would leave a token stored for an account shown as signed out.
    db.Exec(QStringLiteral("SAVEPOINT userdefaults"));
    QList<QPair<QString, std::optional<QString>>> previous; // restored if the write fails
    try {
        TSqlStmt update =
            db.Prepare(QStringLiteral("UPDATE userdefaults SET value = ? WHERE key = ?"));
        for (const auto& [key, raw] : AValues) {
            const QString value = raw.isNull() ? QStringLiteral("") : raw;
            update.Reset();
            update.BindAll({value, key}).Run();
            if (db.Changes() == 0)
                db.Prepare(QStringLiteral("INSERT INTO userdefaults (key, value) VALUES (?, ?)"))
                    .BindAll({key, value})
                    .Run();
            QMutexLocker lock(&FUserDefaultsMutex);
            const auto it = FUserDefaults.constFind(key);
            previous.append({key, it == FUserDefaults.constEnd() ? std::optional<QString>()
                                                                 : std::optional<QString>(*it)});
            FUserDefaults.insert(key, value);
        }
        db.Exec(QStringLiteral("RELEASE userdefaults"));
    } catch (...) {
        db.TryExec(QStringLiteral("ROLLBACK TO userdefaults"));
        db.TryExec(QStringLiteral("RELEASE userdefaults"));
        QMutexLocker lock(&FUserDefaultsMutex);
        for (auto it = previous.crbegin(); it != previous.crend(); ++it) {
            if (it->second)
                FUserDefaults.insert(it->first, *it->second);
            else
                FUserDefaults.remove(it->first);
        }
        throw;
    }
}

int TdmMain::ReadIniInt(const QString& ASection, const QString& AKey, int ADefault)
{
    bool ok = false;
    const int value = FINIFile->value(ASection + QLatin1Char('/') + AKey).toInt(&ok);
    return ok ? value : ADefault;
}

void TdmMain::WriteIniInt(const QString& ASection, const QString& AKey, int AValue)
{
    FINIFile->setValue(ASection + QLatin1Char('/') + AKey, AValue);
    FINIFile->sync();
}

void TdmMain::AddBookOpened(int ABookId, const QDateTime& AWhen)
{
    ThreadDb()
        .Prepare(QStringLiteral("INSERT INTO bookopened (idbook, date) VALUES (?, ?)"))
        .BindAll({ABookId, TDbDateTime::DateToDb(AWhen.toLocalTime().date())})
        .Run();
}

void TdmMain::GetBookOpenedIds(QList<int>& AList)
{
    TSqlStmt q = ThreadDb().Prepare(QStringLiteral("SELECT idbook FROM bookopened ORDER BY rowid"));
    while (q.Step()) {
        const int id = q.Int(0);
        if (!AList.contains(id))
            AList.append(id);
    }
}

QList<TBookOpened> TdmMain::GetBookOpened(int ABookId)
{
    TSqlStmt q = ThreadDb().Prepare(QStringLiteral(
        "SELECT rowid, idbook, date FROM bookopened WHERE idbook = ? ORDER BY rowid"));
    q.Bind(1, ABookId);
    QList<TBookOpened> rows;
    while (q.Step())
        rows.append({q.Int64(0), q.Int(1), TDbDateTime::DateFromDb(q.Value(2))});
    return rows;
}

void TdmMain::DeleteBookOpened(const QList<qint64>& ARowIds)
{
    TSqlDb& db = ThreadDb();
    TSqlTransaction tx(db);
    TSqlStmt del = db.Prepare(QStringLiteral("DELETE FROM bookopened WHERE rowid = ?"));
    for (qint64 id : ARowIds) {
        del.Reset();
        del.Bind(1, id).Run();
    }
    tx.Commit();
}

int TdmMain::ToolIndex(const QString& AName)
{
    for (int i = 0; i < ToolCount; ++i)
        if (AName == QLatin1String(kToolNames[i]))
            return i;
    return -1;
}

QString TdmMain::ToolName(int AIndex)
{
    return AIndex >= 0 && AIndex < ToolCount ? QString::fromLatin1(kToolNames[AIndex]) : QString();
}

QString TdmMain::RibbonResource(int AIndex)
{
    if (AIndex < 0 || AIndex >= RibbonCount)
        return {};
    return QStringLiteral(":/store/art/ribbon%1.svg").arg(AIndex + 1);
}

QString TdmMain::ToolResource(int AIndex)
{
    const QString name = ToolName(AIndex);
    return name.isEmpty() ? QString() : QStringLiteral(":/store/art/%1.svg").arg(name);
}

QImage TdmMain::RibbonImage(int AIndex, const QSize& ASize, qreal ADpr)
{
    return Picture(RibbonResource(AIndex), ASize, ADpr);
}

QImage TdmMain::ToolIcon(int AIndex, const QSize& ASize, qreal ADpr)
{
    return Picture(ToolResource(AIndex), ASize, ADpr);
}

QImage TdmMain::ToolIcon(const QString& AName, const QSize& ASize, qreal ADpr)
{
    return ToolIcon(ToolIndex(AName), ASize, ADpr);
}

QImage TdmMain::Picture(const QString& AResource, const QSize& ASize, qreal ADpr)
{
    if (AResource.isEmpty() || ASize.isEmpty() || !(ADpr > 0) || ADpr > 8)
        return {};
    const QSize pixels = (QSizeF(ASize) * ADpr).toSize();
    const QString key =
        AResource + QStringLiteral("@%1x%2").arg(pixels.width()).arg(pixels.height());
    QMutexLocker lock(&FPicturesMutex);
    auto it = FPictures.constFind(key);
    if (it == FPictures.constEnd()) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer svg(AResource);
        if (!svg.isValid())
            return {};
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        it = FPictures.insert(key, image);
    }
    QImage result = *it;
    result.setDevicePixelRatio(ADpr);
    return result;
}
