/*
 * Checks TdmMain, the data module, which builds under a given root a private folder tree, an
 * encrypted SQLite database and an INI file. Its schema comes from CreateStatements followed by
 * Migrations. The module serves the library queries, user defaults, the opened-book log, settings,
 * file copies, pictures and translation. Each test opens its own module in a fresh QTemporaryDir.
 * Some tests first write a database with a bare TSqlDb to set up a stored state, then check what a
 * new TdmMain makes of it. The threaded tests cover handing a module over through BeginCreate and
 * TakeCreated, and workers writing through ThreadDb.
 */
#include "app/core/KvLang.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/FileError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The book table's columns in declaration order after every migration; comparing in order catches
// a column that is missing, extra or out of place.
const QStringList kBookColumns = {"id",
                                  "version",
                                  "dversion",
                                  "link",
                                  "cover",
                                  "name",
                                  "format",
                                  "dcover",
                                  "categoryid",
                                  "encrypted",
                                  "isfree",
                                  "tags",
                                  "approved",
                                  "loginrequired",
                                  "accessallowed",
                                  "accessallowedondevice",
                                  "fileSize",
                                  "bookOrder",
                                  "annotation",
                                  "author",
                                  "publisher",
                                  "year",
                                  "isbnIos",
                                  "lastupdate",
                                  "category",
                                  "demoPublicationId",
                                  "price",
                                  "isDemo",
                                  "lang"};

QStringList Columns(TSqlDb& ADb, const QString& ATable)
{
    QStringList names;
    TSqlStmt q = ADb.Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(ATable));
    while (q.Step())
        names << q.Text(1);
    return names;
}

// Returns an empty array when the file cannot be opened, so a database that never existed compares
// equal before and after.
QByteArray Hash(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Ends in a slash, like the module's own path getters, so it can be compared with them and joined
// to names directly.
QString AppFolder(const QTemporaryDir& ARoot)
{
    return ARoot.path() + "/" + TAppConfig::AppId() + "/";
}

// Field order matches the brace lists used in the tests: id, format, isfree, access flag,
// dversion, demo id, isDemo, order, name, tags, category ids.
struct TBookRow
{
    int Id;
    int Format;
    int IsFree;
    int AccessAllowed;
    int DVersion;
    int DemoId;
    int IsDemo;
    int Order;
    QString Name;
    QString Tags;
    QList<int> Cats;
};

// The whole batch goes in one transaction, so another connection sees all of its rows or none;
// threadsShareTheStore relies on this. Each statement is Reset before it is rebound. AccessAllowed
// fills both accessallowed and accessallowedondevice.
void InsertBooks(TSqlDb& ADb, const QList<TBookRow>& ARows)
{
    TSqlTransaction tx(ADb);
    TSqlStmt ins =
        ADb.Prepare("INSERT INTO book (id, version, dversion, format, isfree, accessallowed, "
                    "accessallowedondevice, demoPublicationId, isDemo, bookOrder, name, tags) "
                    "VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    TSqlStmt cat = ADb.Prepare("INSERT INTO bookcat (idbook, idcat) VALUES (?, ?)");
    for (const TBookRow& r : ARows) {
        ins.Reset();
        ins.BindAll({r.Id, r.DVersion, r.Format, r.IsFree, r.AccessAllowed, r.AccessAllowed,
                     r.DemoId, r.IsDemo, r.Order, r.Name, r.Tags})
            .Run();
        for (int c : r.Cats) {
            cat.Reset();
            cat.BindAll({r.Id, c}).Run();
        }
    }
    tx.Commit();
}

// Permission bits of a path (not followed when it is a link); -1 when it does not exist.
int Mode(const QString& APath)
{
    struct stat info;
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so a folder with rwx for its owner alone reads 0700.
    return lstat(QFile::encodeName(APath).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Every folder and file below APath (itself included), links not followed.
QStringList Tree(const QString& APath)
{
    // The path itself goes first because QDirIterator yields only the entries below it.
    QStringList paths{APath};
    QDirIterator it(APath, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

// Restores the process's umask when it goes.
struct TUmask
{
    // umask returns the previous mask; it is kept so the destructor can restore it, even when a
    // check fails midway.
    explicit TUmask(mode_t AMask) : Old(umask(AMask)) {}
    ~TUmask() { umask(Old); }
    mode_t Old;
};

} // namespace

class TestDmMain : public QObject
{
    Q_OBJECT

private slots:
    void firstStartCreatesFoldersAndSchema()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        const QString app = AppFolder(root);
        QCOMPARE(dm.DataAppPath(), app);
        QCOMPARE(dm.DBPath(), app + "db/database.sqlite");
        QCOMPARE(dm.CoversPath(), app + "covers/");
        QCOMPARE(dm.BooksPath(), app + "books/");
        QCOMPARE(dm.CachePath(), app + "cache/");
        QCOMPARE(dm.INIPath(), app + "ini/settings.ini");
        // The name is compared exactly as the module spells it.
        QCOMPARE(dm.AccessAllovedResource(), QString("user/access-allowed-on-device"));
        for (const char* folder : {"db", "covers", "books", "cache", "ini"})
            QVERIFY2(QFileInfo(app + folder).isDir(), folder);
        QVERIFY(QFileInfo::exists(dm.DBPath()));
        QCOMPARE(Columns(dm.Db(), "book"), kBookColumns);
        QCOMPARE(Columns(dm.Db(), "bookopened"), QStringList({"idbook", "date"}));
        QCOMPARE(Columns(dm.Db(), "userdefaults"), QStringList({"key", "value"}));
        // SQLite reads a negative cache_size as KiB, so -65536 is a 64 MiB page cache.
        QCOMPARE(dm.Db().Scalar("PRAGMA cache_size").toInt(), -65536);
        // Lookups by id use an index instead of scanning the catalogue.
        TSqlStmt plan = dm.Db().Prepare("EXPLAIN QUERY PLAN select * from book where id = 5");
        QVERIFY(plan.Step());
        QVERIFY2(plan.Text(3).contains("book_id"), qPrintable(plan.Text(3)));
    }

    // Another local user can read nothing of the reader's: with the usual umask the data
    // module's folders are 0700 and its files (database and journals, settings) 0600.
    void filesArePrivateWhateverTheUmask()
    {
        // A umask of 022 alone would give 0755 folders and 0644 files, so the module must set 0700
        // and 0600 itself.
        TUmask mask(022);
        QTemporaryDir root;
        TdmMain dm(root.path());
        // A log row and a setting make the WAL file and the INI file exist, so their modes can be
        // read.
        dm.AddBookOpened(1, QDateTime::currentDateTime());
        dm.WriteIniInt("frmMain", "Left", 10);
        QFile source(root.filePath("a.jpg"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("picture");
        source.close();
        const QString app = AppFolder(root);
        // CopyFileToBook returns the copy's path relative to the book's folder, here books/12.
        const QString copy = app + "books/12/" + dm.CopyFileToBook(source.fileName(), 12);
        // The empty entry checks the application folder itself.
        for (const char* folder : {"", "db", "covers", "books", "cache", "ini"})
            QCOMPARE(Mode(app + folder), 0700);
        // The -wal file exists only while a WAL-mode connection is open, so it also shows which
        // journal mode the module uses.
        QVERIFY(QFileInfo::exists(dm.DBPath() + "-wal"));
        for (const QString& file :
             {dm.DBPath(), dm.DBPath() + "-wal", dm.DBPath() + "-shm", dm.INIPath(), copy})
            QVERIFY2(Mode(file) == 0600, qPrintable(file + QString::number(Mode(file), 8)));
    }

    // A data folder an older version made with the umask's 0755/0644 is closed at the next start,
    // everything below it included; owner permissions are never added and links never followed.
    void olderOpenTreeIsTightenedAtStart()
    {
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        const QString app = AppFolder(root);
        {
            // The first module creates the tree and the INI file and is closed before the
            // permissions are loosened.
            TdmMain dm(root.path());
            dm.WriteIniInt("frmMain", "Left", 10);
        }
        QVERIFY(QDir().mkpath(app + "books/7/pages"));
        const QString outside = elsewhere.filePath("outside.txt");
        for (const QString& file : {app + "books/7/index.html", app + "books/7/pages/1.html",
                                    app + "covers/7.png", outside}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // A link inside the tree to a file outside it; tightening must not follow it, so the
        // outside file keeps 0644.
        QVERIFY(QFile::link(outside, app + "books/7/link"));
        for (const QString& path : Tree(app)) {
            // chmod follows links, so links are skipped here to leave the outside file's mode to
            // the check at the end.
            if (QFileInfo(path).isSymLink())
                continue;
            QVERIFY(chmod(QFile::encodeName(path).constData(),
                          QFileInfo(path).isDir() ? 0755 : 0644) == 0);
        }
        // A read-only file: tightening strips group and other bits but never adds owner write, so
        // 0444 must become 0400.
        QVERIFY(chmod(QFile::encodeName(app + "books/7/index.html").constData(), 0444) == 0);
        QVERIFY(chmod(QFile::encodeName(outside).constData(), 0644) == 0);

        TdmMain dm(root.path());
        for (const QString& path : Tree(app)) {
            const QFileInfo info(path);
            if (info.isSymLink())
                continue;
            const int expected = info.isDir() ? 0700 : path.endsWith("index.html") ? 0400 : 0600;
            QVERIFY2(Mode(path) == expected,
                     qPrintable(path + " " + QString::number(Mode(path), 8)));
        }
        QCOMPARE(Mode(outside), 0644);
        // The settings written before are still readable after the tree was tightened.
        QCOMPARE(dm.ReadIniInt("frmMain", "Left", 0), 10);
    }

    // Several user defaults go in together or not at all; a failure leaves table and memory as
    // they were.
    void userDefaultsAllOrNothing()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        dm.SetValueToUserDefaults("userToken", "old");
        // The trigger aborts only the third of the three inserts, so the first two must roll back
        // with it.
        dm.Db().Exec("CREATE TRIGGER refuse BEFORE INSERT ON userdefaults WHEN NEW.key = "
                     "'userLogged' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY_THROWS_EXCEPTION(TSqlError,
                                 dm.SetValuesToUserDefaults(
                                     {{"userToken", "new"}, {"userId", "5"}, {"userLogged", "1"}}));
        // The module's in-memory values are unchanged too: the old token stays, and userId falls
        // back to the given default.
        QCOMPARE(dm.GetValueFromUserDefaults("userToken"), QString("old"));
        QCOMPARE(dm.GetValueFromUserDefaults("userId", "none"), QString("none"));
        QCOMPARE(
            dm.Db().Scalar("SELECT value FROM userdefaults WHERE key = 'userToken'").toString(),
            QString("old"));
        // The table holds only the userToken row written before the failed batch.
        QCOMPARE(dm.Db().Scalar("SELECT count(*) FROM userdefaults").toInt(), 1);
        dm.Db().Exec("DROP TRIGGER refuse");
        dm.SetValuesToUserDefaults({{"userToken", "new"}, {"userLogged", "1"}});
        QCOMPARE(dm.GetValueFromUserDefaults("userToken"), QString("new"));
        QCOMPARE(dm.GetValueFromUserDefaults("userLogged"), QString("1"));
    }

    // The database holds only the first create statement and an old-style row. The new module adds
    // every later column. The row gets fileSize 0, an empty annotation, a NULL lastupdate, isDemo
    // 0 and an empty lang.
    void legacyDatabaseGainsTheNewColumnsAndKeepsItsRows()
    {
        QTemporaryDir root;
        const QString dbPath = AppFolder(root) + "db/database.sqlite";
        QVERIFY(QDir().mkpath(AppFolder(root) + "db"));
        {
            TSqlDb db;
            db.Open(dbPath, TAppConfig::DbPassword());
            db.Exec(TdmMain::CreateStatements.at(0));
            db.Exec("INSERT INTO book (id, version, dversion, name, format) "
                    "VALUES (7, 3, 2, 'Stará kniha', 4)");
        }
        QString schemaAfterFirst;
        {
            TdmMain dm(root.path());
            QCOMPARE(Columns(dm.Db(), "book"), kBookColumns);
            TSqlStmt q = dm.Db().Prepare("SELECT id, version, dversion, name, fileSize, "
                                         "annotation, lastupdate, isDemo, lang FROM book");
            QVERIFY(q.Step());
            QCOMPARE(q.Int(0), 7);
            QCOMPARE(q.Int(1), 3);
            QCOMPARE(q.Int(2), 2);
            QCOMPARE(q.Text(3), QString("Stará kniha"));
            QVERIFY(!q.IsNull(4));
            QCOMPARE(q.Int(4), 0);
            QVERIFY(!q.IsNull(5)); // "" is the empty string, not NULL
            QCOMPARE(q.Text(5), QString(""));
            QVERIFY(q.IsNull(6));
            QCOMPARE(q.Int(7), 0);
            QCOMPARE(q.Text(8), QString(""));
            QVERIFY(!q.Step());
            schemaAfterFirst =
                dm.Db().Scalar("SELECT group_concat(sql, ';') FROM sqlite_master").toString();
        }
        // A second start runs the migrations again; the schema text must come out unchanged, so a
        // migration that is already applied does nothing.
        TdmMain again(root.path());
        QCOMPARE(again.Db().Scalar("SELECT group_concat(sql, ';') FROM sqlite_master").toString(),
                 schemaAfterFirst);
        QCOMPARE(again.Db().Scalar("SELECT count(*) FROM book").toInt(), 1);
    }

    // A catalogue stored before the library's order and the access flags had their indexes: the
    // next start adds them. The clearing of the flags then reads only the rows that hold one and
    // clears the same rows as before, also after a flag is set again; the first rows read along
    // the order are the query's; the whole query still sorts the rows it reads.
    void indexesAddedToAStoredCatalogue()
    {
        QTemporaryDir root;
        const QString dbPath = AppFolder(root) + "db/database.sqlite";
        QVERIFY(QDir().mkpath(AppFolder(root) + "db"));
        const QStringList added = {"book_order", "book_purchased"};
        const auto indexes = [&added](TSqlDb& ADb) {
            return ADb
                .Scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                        "(?, ?)",
                        {added[0], added[1]})
                .toInt();
        };
        {
            TSqlDb db;
            db.Open(dbPath, TAppConfig::DbPassword());
            for (const QString& sql : TdmMain::CreateStatements)
                db.Exec(sql);
            // Applies every migration except those that mention the two indexes, leaving a
            // catalogue without them.
            for (const QString& sql : TdmMain::Migrations)
                if (!sql.contains(added[0]) && !sql.contains(added[1]))
                    db.Exec(sql);
            QCOMPARE(indexes(db), 0);
            // id, isfree, accessallowed, accessallowedondevice, bookOrder
            const QList<QVariantList> rows = {
                {1, 0, 1, 0, 30}, {2, 0, 0, 1, 10},         {3, 0, QVariant(), 0, 20},
                {4, 1, 1, 1, 20}, {5, 0, 0, 0, 5},          {6, 0, 0, QVariant(), 10},
                {7, 1, 0, 0, 10}, {8, QVariant(), 1, 1, 1},
            };
            for (const QVariantList& r : rows)
                db.Prepare("INSERT INTO book (id, isfree, accessallowed, accessallowedondevice, "
                           "bookOrder, format, isDemo) VALUES (?, ?, ?, ?, ?, 4, 0)")
                    .BindAll(r)
                    .Run();
        }
        TdmMain dm(root.path());
        TSqlDb& db = dm.Db();
        QCOMPARE(indexes(db), 2);
        const auto plan = [&db](const QString& ASql) {
            TSqlStmt q = db.Prepare("EXPLAIN QUERY PLAN " + ASql);
            // Only the library filter statements have :own, :search and :idcat; :limit gets 3.
            if (ASql.contains(":own"))
                q.Bind(":own", 0).Bind(":search", "").Bind(":idcat", -1);
            if (ASql.contains(":limit"))
                q.Bind(":limit", 3);
            QStringList details;
            while (q.Step())
                details << q.Text(3);
            return details.join(" | ");
        };
        QVERIFY2(plan(TdmMain::ResetAllPurchasedSql).contains("INDEX book_purchased"),
                 qPrintable(plan(TdmMain::ResetAllPurchasedSql)));
        // The full library query still sorts with a temporary B-tree, so its order does not depend
        // on which index is used.
        QVERIFY2(plan(TdmMain::BooksQuerySql).contains("TEMP B-TREE FOR ORDER BY"),
                 qPrintable(plan(TdmMain::BooksQuerySql)));
        for (int own : {0, 1}) {
            const TSqlStmt first = dm.QueryFirstBookKeys(own, "", -1, 3);
            // sqlite3_sql gives the text of the prepared statement, so exactly that SQL can be
            // explained.
            const QString firstPlan = plan(QString::fromUtf8(sqlite3_sql(first.Handle())));
            QVERIFY2(firstPlan.contains("INDEX book_order") && !firstPlan.contains("TEMP B-TREE"),
                     qPrintable(firstPlan));
        }

        // Lists each row as id:accessallowed accessallowedondevice, with "n" for NULL.
        const auto flags = [&db] {
            QStringList out;
            TSqlStmt q = db.Prepare("SELECT id, ifnull(accessallowed, 'n'), "
                                    "ifnull(accessallowedondevice, 'n') FROM book ORDER BY id");
            while (q.Step())
                out << q.Text(0) + ":" + q.Text(1) + q.Text(2);
            return out.join(' ');
        };
        dm.ResetAllPurchased();
        // Rows with isfree 0 get both flags cleared; a NULL flag becomes 0, as in row 3. Rows 4
        // and 8, with isfree 1 or NULL, keep 1 1. Row 7 is free but already held 0 0.
        QCOMPARE(flags(), QString("1:00 2:00 3:00 4:11 5:00 6:00 7:00 8:11"));
        db.Exec("UPDATE book SET accessallowed = 1 WHERE id IN (5, 7)");
        dm.ResetAllPurchased();
        // Book 5 has isfree 0, so its new flag is cleared again. Book 7 has isfree 1, so it keeps
        // accessallowed 1 and shows 10.
        QCOMPARE(flags(), QString("1:00 2:00 3:00 4:11 5:00 6:00 7:10 8:11"));

        const QList<int> all = dm.QueryBookIds(0, "", -1);
        // Sorted by bookOrder, then id: 8 (1), 5 (5), then 2, 6, 7 (all 10), then 3, 4 (20), then
        // 1 (30).
        QCOMPARE(all, (QList<int>{8, 5, 2, 6, 7, 3, 4, 1}));
        // Counts of 0 and past the row total check both ends: 0 keys give none, and 20 give all 8.
        for (int count : {0, 1, 3, 4, 8, 20}) {
            TSqlStmt first = dm.QueryFirstBookKeys(0, "", -1, count);
            QList<int> ids;
            while (first.Step())
                ids << first.Int(0);
            QCOMPARE(ids, all.mid(0, count));
        }
    }

    void databaseThatCannotBeOpenedIsReportedAndLeftAlone_data()
    {
        // Three faults: a database written with another key, a database whose first 100 bytes are
        // overwritten, and a file where the data root folder should be.
        QTest::addColumn<QString>("fault");
        QTest::newRow("other key") << "key";
        QTest::newRow("damaged file") << "damage";
        QTest::newRow("data folder cannot be created") << "folder";
    }
    void databaseThatCannotBeOpenedIsReportedAndLeftAlone()
    {
        QFETCH(QString, fault);
        QTemporaryDir root;
        QString dataRoot = root.path();
        const QString dbPath = AppFolder(root) + "db/database.sqlite";
        if (fault == "folder") {
            // A file where the data folder should be.
            QFile blocker(root.filePath("file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.write("x");
            dataRoot = root.filePath("file");
        } else {
            QVERIFY(QDir().mkpath(AppFolder(root) + "db"));
            TSqlDb db;
            db.Open(dbPath, fault == "key" ? QString("other1234") : TAppConfig::DbPassword());
            db.Exec("CREATE TABLE t (a INT)");
            db.Close();
            if (fault == "damage") {
                QFile f(dbPath);
                QVERIFY(f.open(QIODevice::ReadWrite));
                f.write(QByteArray(100, 'x'));
            }
        }
        // In the folder case dbPath never exists, so both hashes are empty.
        const QByteArray before = Hash(dbPath);
        QString error;
        // TryCreate reports failure as a null pointer plus an error text. The matching hashes show
        // that a failed open neither rewrote nor recreated the file.
        std::unique_ptr<TdmMain> dm = TdmMain::TryCreate(error, dataRoot);
        QVERIFY(!dm);
        QVERIFY(!error.isEmpty());
        QCOMPARE(TdmMain::DatabaseErrorMessage(error), "Chyba databáze (" + error + ")");
        QCOMPARE(Hash(dbPath), before);
    }

    // The program opens the database on a thread of its own while it builds its window.
    void createdOnAThreadIsHandedToTheThreadThatBegan()
    {
        QTemporaryDir root;
        // BeginCreate starts building the module for this root on another thread; TakeCreated with
        // the same root waits for it and returns it.
        TdmMain::BeginCreate(root.path());
        QString error;
        std::unique_ptr<TdmMain> dm = TdmMain::TakeCreated(error, root.path());
        QVERIFY2(dm, qPrintable(error));
        // This thread uses the module's own connection, not one of a worker's.
        QCOMPARE(&dm->ThreadDb(), &dm->Db());
        // After the handover, the INI object and the default connection belong to the thread that
        // took the module.
        QCOMPARE(dm->INIFile().thread(), QThread::currentThread());
        dm->SetValueToUserDefaults("userEmail", "ctenar@example.com");
        QCOMPARE(dm->GetValueFromUserDefaults("userEmail"), QString("ctenar@example.com"));
        dm->WriteIniInt("frmMain", "Left", 12);
        // A separate QSettings on the same file sees the value, so writes reach the file at once.
        QCOMPARE(QSettings(dm->INIPath(), QSettings::IniFormat).value("frmMain/Left").toInt(), 12);
        dm.reset();

        // A failure comes back the same way.
        QFile blocker(root.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("x");
        blocker.close();
        // The root is a file, so the background build fails, and TakeCreated returns null with the
        // error text.
        TdmMain::BeginCreate(root.filePath("file"));
        QVERIFY(!TdmMain::TakeCreated(error, root.filePath("file")));
        QVERIFY(!error.isEmpty());
        // Nothing begun: made on the calling thread.
        dm = TdmMain::TakeCreated(error, root.path());
        QVERIFY2(dm, qPrintable(error));
        QCOMPARE(dm->GetValueFromUserDefaults("userEmail"), QString("ctenar@example.com"));
    }

    void libraryQuery_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("idcat");
        QTest::addColumn<QList<int>>("ids");
        // Book 4 (isDemo 1) and book 5 (format 7) never appear, even when their name or category
        // matches. The rest follow bookOrder 1 to 5.
        QTest::newRow("library") << 0 << "" << -1 << QList<int>{2, 3, 1, 6, 7};
        QTest::newRow("my books") << 1 << "" << -1 << QList<int>{2, 3, 1};
        // "%algebr%" matches both "Algebra" and "Úvod do ALGEBRY".
        QTest::newRow("name, ASCII letter case ignored")
            << 0 << "%algebr%" << -1 << QList<int>{1, 6};
        QTest::newRow("tags") << 0 << "% bio %" << -1 << QList<int>{2};
        // Matching "DĚJEPIS" with a lower-case pattern shows that case folding also covers
        // non-ASCII letters.
        QTest::newRow("non-ASCII letter case ignored") << 0 << "%dějepis%" << -1 << QList<int>{7};
        QTest::newRow("non-ASCII same case") << 0 << "%DĚJEPIS%" << -1 << QList<int>{7};
        QTest::newRow("category") << 0 << "" << 10 << QList<int>{3, 1};
        QTest::newRow("my books in a category") << 1 << "" << 20 << QList<int>{2, 3};
        QTest::newRow("empty category") << 0 << "" << 99 << QList<int>{};
        // Of the listed books in category 10, only "Algebra" contains an "a"; "Chemie" does not.
        QTest::newRow("search and category") << 0 << "%a%" << 10 << QList<int>{1};
    }
    void libraryQuery()
    {
        QFETCH(int, own);
        QFETCH(QString, search);
        QFETCH(int, idcat);
        QFETCH(QList<int>, ids);
        QTemporaryDir root;
        TdmMain dm(root.path());
        InsertBooks(dm.Db(), {
                                 // id fmt free acc dver demo isDemo order name tags cats
                                 {1, 4, 0, 1, 0, 0, 0, 3, "Algebra", " math ", {10}},
                                 {2, 10, 1, 0, 2, 0, 0, 1, "Biologie", " bio ", {20}},
                                 {3, 5, 1, 0, 0, 4, 0, 2, "Chemie", " chem ", {10, 20}},
                                 {4, 5, 1, 0, 1, 0, 1, 0, "Chemie demo", " chem ", {10, 20}},
                                 {5, 7, 1, 1, 1, 0, 0, 0, "Neznámý formát", "", {10}},
                                 {6, 6, 0, 0, 0, 0, 0, 4, "Úvod do ALGEBRY", " math ", {}},
                                 {7, 12, 1, 1, 0, 0, 0, 5, "DĚJEPIS", " history ", {}},
                             });
        QCOMPARE(dm.QueryBookIds(own, search, idcat), ids);
        // The grid's two-column form and the full rows list the same publications.
        TSqlStmt full = dm.QueryBooks(own, search, idcat);
        QList<int> fullIds;
        while (full.Step())
            fullIds.append(full.Int(full.ColumnIndex(QStringLiteral("id"))));
        QCOMPARE(fullIds, ids);
    }

    // The paid book (isfree 0) loses both flags and drops out of my books. The free book keeps
    // accessallowed 1.
    void resetAllPurchasedHidesPaidBooksFromMyBooks()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        InsertBooks(dm.Db(), {{1, 4, 0, 1, 0, 0, 0, 1, "Placená", "", {}},
                              {2, 4, 1, 1, 0, 0, 0, 2, "Zdarma", "", {}}});
        QCOMPARE(dm.QueryBookIds(1, "", -1), QList<int>{1});
        dm.ResetAllPurchased();
        QCOMPARE(dm.QueryBookIds(1, "", -1), QList<int>{});
        QCOMPARE(dm.Db().Scalar("SELECT accessallowedondevice FROM book WHERE id = 1").toInt(), 0);
        QCOMPARE(dm.Db().Scalar("SELECT accessallowed FROM book WHERE id = 2").toInt(), 1);
    }

    void bookExists_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << 0 << false;
        QTest::newRow("once") << 1 << true;
        QTest::newRow("stored twice") << 2 << false;
    }
    // The book table accepts the same id twice here, and BookExists is true only when exactly one
    // row has it.
    void bookExists()
    {
        QFETCH(int, copies);
        QFETCH(bool, exists);
        QTemporaryDir root;
        TdmMain dm(root.path());
        for (int i = 0; i < copies; ++i)
            dm.Db().Exec("INSERT INTO book (id) VALUES (12)");
        QCOMPARE(dm.BookExists(12), exists);
    }

    void copyFileToBookReplacesAndReportsErrors()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        const QString source = root.filePath("a.jpg");
        // The second pass writes longer content over the same name; the copy must hold exactly the
        // new bytes.
        for (const QByteArray& content : {QByteArray("first"), QByteArray("second, longer")}) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.close();
            QCOMPARE(dm.CopyFileToBook(source, 12), QString("user_files/a.jpg"));
            QFile copy(dm.BooksPath() + "12/user_files/a.jpg");
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), content);
        }
        // The copy itself as source must not be truncated.
        QCOMPARE(dm.CopyFileToBook(dm.BooksPath() + "12/user_files/a.jpg", 12),
                 QString("user_files/a.jpg"));
        QCOMPARE(QFileInfo(dm.BooksPath() + "12/user_files/a.jpg").size(), qint64(14));
        // A missing source throws TFileError rather than returning an empty path.
        QVERIFY_THROWS_EXCEPTION(TFileError, dm.CopyFileToBook(root.filePath("none.jpg"), 12));
    }

    // Keys are case-sensitive, and a stored empty string is returned instead of the default.
    // Setting a key again replaces its row, so userLogged has one row.
    void userDefaults()
    {
        QTemporaryDir root;
        {
            TdmMain dm(root.path());
            QCOMPARE(dm.GetValueFromUserDefaults("userId", "0"), QString("0"));
            dm.SetValueToUserDefaults("userToken", "");
            QCOMPARE(dm.GetValueFromUserDefaults("userToken", "default"), QString(""));
            dm.SetValueToUserDefaults("userLogged", "1");
            dm.SetValueToUserDefaults("userLogged", "0");
            dm.SetValueToUserDefaults("UserLogged", "1");
            QCOMPARE(dm.GetValueFromUserDefaults("userLogged", "x"), QString("0"));
            QCOMPARE(dm.GetValueFromUserDefaults("UserLogged", "x"), QString("1"));
            QCOMPARE(dm.GetValueFromUserDefaults("userlogged", "x"), QString("x"));
            QCOMPARE(dm.Db()
                         .Scalar("SELECT count(*) FROM userdefaults WHERE key = 'userLogged'")
                         .toInt(),
                     1);
            // A NULL value written straight into the table reads back as "" after a restart, not
            // as the default.
            dm.Db().Exec(
                "INSERT INTO userdefaults (key, value) VALUES ('written elsewhere', NULL)");
        }
        // A new start reads what the table holds.
        TdmMain dm(root.path());
        QCOMPARE(dm.GetValueFromUserDefaults("userLogged", "x"), QString("0"));
        QCOMPARE(dm.GetValueFromUserDefaults("userToken", "x"), QString(""));
        QCOMPARE(dm.GetValueFromUserDefaults("written elsewhere", "x"), QString(""));
    }

    void iniFile()
    {
        QTemporaryDir root;
        {
            TdmMain dm(root.path());
            // A key that is not in the file returns the given default.
            QCOMPARE(dm.ReadIniInt("frmMain", "Left", -7), -7);
            dm.WriteIniInt("readerForm12", "Page", 40);
            // Written through at once: another reader of the file sees it now.
            QSettings other(dm.INIPath(), QSettings::IniFormat);
            QCOMPARE(other.value("readerForm12/Page").toInt(), 40);
            QCOMPARE(dm.ReadIniInt("readerForm12", "Page", 1), 40);
        }
        // A file that is not an INI file reads as defaults.
        const QString ini = AppFolder(root) + "ini/settings.ini";
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Bytes that do not form an INI file; the module must fall back to defaults instead of
        // failing.
        f.write(QByteArray("\x00\xff[[[\n=\n", 9));
        f.close();
        TdmMain dm(root.path());
        QCOMPARE(dm.ReadIniInt("readerForm12", "Page", 1), 1);
    }

    void bookOpenedKeepsTheDayAndListsEachIdOnce()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        // The module stores only the day, so each opening at 14:30 reads back as local midnight.
        const QDateTime at1430(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime);
        dm.AddBookOpened(5, at1430);
        dm.AddBookOpened(7, at1430.addDays(1));
        dm.AddBookOpened(5, at1430);
        dm.AddBookOpened(5, at1430);
        QList<int> ids{9};
        // GetBookOpenedIds appends to the given list without clearing it and lists each id once,
        // so the 9 already there stays first.
        dm.GetBookOpenedIds(ids);
        QCOMPARE(ids, QList<int>({9, 5, 7}));
        const QList<TBookOpened> rows = dm.GetBookOpened(5);
        QCOMPARE(rows.size(), 3);
        for (const TBookOpened& r : rows)
            QCOMPARE(r.Date, QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime));
        // Deletes two of book 5's three rows by RowId; book 7's row is untouched.
        dm.DeleteBookOpened({rows.at(0).RowId, rows.at(1).RowId});
        QCOMPARE(dm.GetBookOpened(5).size(), 1);
        QCOMPARE(dm.GetBookOpened(7).size(), 1);
    }

    void pictures()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        // Each ribbon has the requested size, is opaque at (24, 20) and transparent at the bottom
        // centre. Index 6 gives a null image, and a scale of 2.0 doubles 24×36 to 48×72.
        for (int i = 0; i < TdmMain::RibbonCount; ++i) {
            const QImage ribbon = dm.RibbonImage(i, QSize(48, 72));
            QCOMPARE(ribbon.size(), QSize(48, 72));
            QVERIFY(qAlpha(ribbon.pixel(24, 20)) == 255); // painted where the tile shows it
            QCOMPARE(qAlpha(ribbon.pixel(24, 71)), 0);    // the notch is transparent
        }
        QVERIFY(dm.RibbonImage(0, QSize(24, 36)) != dm.RibbonImage(1, QSize(24, 36)));
        QCOMPARE(dm.RibbonImage(0, QSize(24, 36), 2.0).size(), QSize(48, 72));
        QVERIFY(dm.RibbonImage(6, QSize(48, 72)).isNull());
        // Each tool icon is 18×18 with more than 10 pixels over half opaque. Looking it up by its
        // name gives the same image, and an unknown name gives a null image.
        for (int i = 0; i < TdmMain::ToolCount; ++i) {
            const QImage icon = dm.ToolIcon(i);
            QCOMPARE(icon.size(), QSize(18, 18));
            int painted = 0;
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 18; ++x)
                    painted += qAlpha(icon.pixel(x, y)) > 128;
            QVERIFY2(painted > 10, qPrintable(TdmMain::ToolName(i)));
            QCOMPARE(dm.ToolIcon(TdmMain::ToolName(i)), icon);
        }
        QCOMPARE(TdmMain::ToolIndex("btn_next2"), 10);
        QVERIFY(dm.ToolIcon("nothing").isNull());
    }

    void translationGoesThroughTheComponent()
    {
        QTemporaryDir root;
        TdmMain dm(root.path());
        const QString czech = "Chyba komunikace se serverem";
        // With no language component set, text passes through unchanged.
        QCOMPARE(dm.TranslateText(czech), czech);
        TKvLang component;
        component.SetTables(TKvLang::BuiltInTable());
        component.SetLang("en");
        dm.SetLang(&component);
        QCOMPARE(dm.TranslateText(czech), QString("Communication with the server failed"));
        // Text missing from the table passes through unchanged.
        QCOMPARE(dm.TranslateText("Není v tabulce"), QString("Není v tabulce"));
        QCOMPARE(dm.LanguageCode(), QString("en"));
        component.SetLang("de");
        QCOMPARE(dm.LanguageCode(), QString("de"));
        component.SetLang("sk");
        // LanguageCode keeps "de" but gives "en" for "sk".
        QCOMPARE(dm.LanguageCode(), QString("en"));
    }

    void contentLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("code");
        // Only exact lower-case en, cs, de and fr are kept; anything else, including "" and "CS",
        // becomes "en".
        for (const char* known : {"en", "cs", "de", "fr"})
            QTest::newRow(known) << known << known;
        QTest::newRow("sk") << "sk"
                            << "en";
        QTest::newRow("empty") << ""
                               << "en";
        QTest::newRow("upper case") << "CS"
                                    << "en";
    }
    void contentLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, code);
        QCOMPARE(TdmMain::ContentLanguageOf(lang), code);
    }

    // Jobs write user defaults, the log and the catalogue from threads of their own while the
    // UI thread keeps querying: nothing is locked out, nothing is lost, the file stays sound.
    void threadsShareTheStore()
    {
        QTemporaryDir root;
        // Held by pointer so it can be closed before the final reopen.
        auto dm = std::make_unique<TdmMain>(root.path());
        constexpr int kThreads = 4;
        constexpr int kRounds = 40;
        std::atomic<int> failures{0};
        // Counts the kThreads writers plus the catalogue thread; the UI-thread loop below runs
        // until every one of them has finished.
        std::atomic<int> running{kThreads + 1};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back(QThread::create([&, t] {
                try {
                    for (int i = 0; i < kRounds; ++i) {
                        // Each writer sets its own key and the shared key, reads its own key back,
                        // and logs one opening per round.
                        dm->SetValueToUserDefaults(QString("key%1").arg(t), QString::number(i));
                        dm->SetValueToUserDefaults("shared", QString("%1-%2").arg(t).arg(i));
                        if (dm->GetValueFromUserDefaults(QString("key%1").arg(t)) !=
                            QString::number(i))
                            ++failures;
                        dm->AddBookOpened(t, QDateTime::currentDateTime());
                    }
                } catch (const TSqlError& e) {
                    qWarning() << e.Message();
                    ++failures;
                }
                --running;
            }));
        }
        // A synchronisation: batches of catalogue rows in transactions.
        threads.emplace_back(QThread::create([&] {
            try {
                TSqlDb& db = dm->ThreadDb();
                // A worker must get its own connection from ThreadDb, not the module's default
                // one.
                if (&db == &dm->Db())
                    ++failures;
                for (int b = 0; b < 20; ++b) {
                    QList<TBookRow> rows;
                    for (int r = 0; r < 50; ++r)
                        rows.append(
                            {b * 50 + r + 1, 4, 1, 0, 0, 0, 0, b * 50 + r, "Kniha", "", {1}});
                    InsertBooks(db, rows);
                }
            } catch (const TSqlError& e) {
                qWarning() << e.Message();
                ++failures;
            }
            --running;
        }));
        for (auto& t : threads)
            t->start();
        int last = 0;
        while (running > 0) {
            const int n = dm->QueryBookIds(0, "", 1).size();
            // Category 1 counts the catalogue rows visible to this thread. Because each batch is
            // one transaction, the count only grows and is always a multiple of 50.
            if (n < last || n % 50 != 0) // never half a batch
                ++failures;
            last = n;
            dm->GetValueFromUserDefaults("shared");
        }
        for (auto& t : threads)
            QVERIFY(t->wait(60000));
        threads.clear();
        QCOMPARE(failures.load(), 0);

        TSqlDb& db = dm->Db();
        QCOMPARE(db.Scalar("SELECT count(*) FROM book").toInt(), 1000);
        QCOMPARE(db.Scalar("SELECT count(*) FROM bookopened").toInt(), kThreads * kRounds);
        // One key per writer plus "shared" gives kThreads + 1 rows.
        QCOMPARE(db.Scalar("SELECT count(*) FROM userdefaults").toInt(), kThreads + 1);
        const QString shared = dm->GetValueFromUserDefaults("shared");
        QCOMPARE(db.Scalar("SELECT value FROM userdefaults WHERE key = 'shared'").toString(),
                 shared);
        // integrity_check returns the single row "ok" when the file is sound.
        QCOMPARE(db.Scalar("PRAGMA integrity_check").toString(), QString("ok"));
        dm.reset();
        TdmMain again(root.path());
        QCOMPARE(again.GetValueFromUserDefaults("shared"), shared);
        // Each writer's key holds its last round's value, kRounds - 1, which is 39.
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(again.GetValueFromUserDefaults(QString("key%1").arg(t)),
                     QString::number(kRounds - 1));
    }
};

QTEST_GUILESS_MAIN(TestDmMain)
#include "tst_dmmain.moc"
