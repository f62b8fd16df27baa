// The catalogue and category jobs against the simulator and a real keyed database.
#include "NetTestEnv.h"

#include "net/CatalogueJson.h"
#include "net/CatalogueSync.h"
#include "net/GetBooksThread.h"
#include "net/GetCategoriesThread.h"
#include "store/AppConfig.h"
#include "store/DbDateTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

// One environment serves every test. init empties the book, bookcat and category tables and resets
// the simulator and the host before each one.
class TstCatalogue : public QObject
{
    Q_OBJECT

private:
    TNetTestEnv Env;

    // A complete, approved, non-free publication that tests change one field at a time. FileSize
    // is 1000 plus the id, so id 42 stores 1042. Every copy lists categories 1 and 2.
    static TSimPublication Pub(int AId)
    {
        TSimPublication p;
        p.Id = AId;
        p.Version = 1;
        p.Format = 4;
        p.Name = QStringLiteral("Kniha %1").arg(AId);
        p.CategoryId = 7;
        p.Approved = true;
        p.FileSize = 1000 + AId;
        p.Annotation = QStringLiteral("Anotace");
        p.Author = QStringLiteral("Autor");
        p.Publisher = QStringLiteral("Nakladatel");
        p.Year = QStringLiteral("2019");
        p.IsbnIos = QStringLiteral("isbn");
        p.LastUpdate = 1528000000;
        p.Category = QStringLiteral("Kategorie");
        p.Price = 120;
        p.Tags = {QStringLiteral("a"), QStringLiteral("b")};
        p.ShowInCategories = {1, 2};
        p.FileData = "x";
        return p;
    }

    // Runs a whole catalogue job and waits for every job to end. The test fails if they do not end
    // within the default 20000 ms.
    void Sync() { QVERIFY(TNetTestEnv::Run(new TGetBooksThread)); }

    // Returns every column of one book row, keyed by column name. A missing id gives an empty map,
    // whose values convert to 0 or an empty text.
    QVariantMap Row(int AId)
    {
        TSqlStmt q = Env.Dm->Db().Prepare(QStringLiteral("SELECT * FROM book WHERE id = ?"));
        q.Bind(1, AId);
        QVariantMap row;
        if (q.Step())
            for (int i = 0; i < q.ColumnCount(); ++i)
                row.insert(q.ColumnName(i), q.Value(i));
        return row;
    }
    // Collects the first column of every row as ints; count(*) queries read their one result with
    // value(0).
    QList<int> Ids(const QString& ASql)
    {
        TSqlStmt q = Env.Dm->Db().Prepare(ASql);
        QList<int> ids;
        while (q.Step())
            ids.append(q.Int(0));
        return ids;
    }
    // Ordered by rowid so the links are compared in the order they were inserted.
    QList<int> BookCats(int AId)
    {
        return Ids(
            QStringLiteral("SELECT idcat FROM bookcat WHERE idbook = %1 ORDER BY rowid").arg(AId));
    }
    // Writes every row of the three tables as '|'-joined cells, with "--" closing each table.
    // Comparing two dumps shows whether a job changed anything at all.
    QStringList Dump()
    {
        QStringList out;
        for (const QString& sql : {QStringLiteral("SELECT * FROM book ORDER BY rowid"),
                                   QStringLiteral("SELECT * FROM bookcat ORDER BY rowid"),
                                   QStringLiteral("SELECT * FROM category ORDER BY rowid")}) {
            TSqlStmt q = Env.Dm->Db().Prepare(sql);
            while (q.Step()) {
                QStringList cells;
                for (int i = 0; i < q.ColumnCount(); ++i)
                    cells.append(q.Value(i).toString());
                out.append(cells.join('|'));
            }
            out.append(QStringLiteral("--"));
        }
        return out;
    }
    void Exec(const QString& ASql) { Env.Dm->Db().Exec(ASql); }
    QString CoverFile(int AId) { return Env.Dm->CoversPath() + QString::number(AId) + ".png"; }
    QString Folder(int AId) { return Env.Dm->BooksPath() + QString::number(AId); }
    // Creates or overwrites a small file and fails the test if it cannot be opened for writing.
    static void Touch(const QString& APath)
    {
        QFile f(APath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("png");
    }

private slots:
    void initTestCase()
    {
        // The zone is fixed before the data module and the simulator start, so every date written
        // in these tests uses it.
        TNetTestEnv::FixTimeZone();
        QVERIFY(Env.Init());
    }
    void cleanupTestCase() { Env.Done(); }
    void init()
    {
        Env.Reset();
        Exec("DELETE FROM book");
        Exec("DELETE FROM bookcat");
        Exec("DELETE FROM category");
    }

    // Checks each column stored from one element that sets most members away from Pub's defaults.
    void columnsOfARow()
    {
        TSimPublication p = Pub(42);
        p.Version = 3;
        p.Format = 10;
        p.Encrypted = true;
        p.IsFree = true;
        p.LoginRequired = true;
        p.Year = 2021;
        p.DemoPublicationId = 43;
        p.Price = 99;
        // A null author is stored as an empty text, not as the default "Autor".
        p.Overrides = QJsonObject{{"author", QJsonValue::Null}};
        // A translation keyed "XX" is left unused here: name stays "Kniha 42" and lang stays
        // empty.
        p.Translations = QJsonObject{{"XX", QJsonObject{{"name", "Other"}}}};
        Env.Sim.SetPublications({p});
        Sync();
        const QVariantMap r = Row(42);
        QCOMPARE(r.value("version").toInt(), 3);
        // A row stored for the first time starts with dversion and dcover at 0.
        QCOMPARE(r.value("dversion").toInt(), 0);
        QCOMPARE(r.value("dcover").toInt(), 0);
        QCOMPARE(r.value("format").toInt(), 10);
        // Link and cover are stored as absolute URLs, the simulator's base followed by the
        // element's path.
        QCOMPARE(r.value("link").toString(), Env.Sim.BaseUrl() + p.LinkPath());
        QCOMPARE(r.value("cover").toString(), Env.Sim.BaseUrl() + p.CoverUrlPath());
        QCOMPARE(r.value("name").toString(), QStringLiteral("Kniha 42"));
        QCOMPARE(r.value("categoryid").toInt(), 7);
        QCOMPARE(r.value("encrypted").toInt(), 1);
        QCOMPARE(r.value("isfree").toInt(), 1);
        QCOMPARE(r.value("approved").toInt(), 1);
        QCOMPARE(r.value("loginrequired").toInt(), 1);
        QCOMPARE(r.value("accessallowed").toInt(), 1); // free: open to all
        QCOMPARE(r.value("fileSize").toLongLong(), 1042);
        QCOMPARE(r.value("annotation").toString(), QStringLiteral("Anotace"));
        QCOMPARE(r.value("author").toString(), QString());
        QCOMPARE(r.value("publisher").toString(), QStringLiteral("Nakladatel"));
        QCOMPARE(r.value("year").toString(), QStringLiteral("2021"));
        QCOMPARE(r.value("isbnIos").toString(), QStringLiteral("isbn"));
        QCOMPARE(TDbDateTime::DateTimeFromDb(r.value("lastupdate")),
                 QDateTime::fromSecsSinceEpoch(1528000000, Qt::UTC));
        QCOMPARE(r.value("category").toString(), QStringLiteral("Kategorie"));
        QCOMPARE(r.value("demoPublicationId").toInt(), 43);
        QCOMPARE(r.value("price").toInt(), 99);
        QCOMPARE(r.value("isDemo").toInt(), 0);
        // bookOrder is the element's 1-based position in the answer.
        QCOMPARE(r.value("bookOrder").toInt(), 1);
        QCOMPARE(r.value("lang").toString(), QString());
        // Every tag is stored with a single space before and after it, with the spaces between
        // tags shared.
        QCOMPARE(r.value("tags").toString(), QStringLiteral(" a b "));
        QCOMPARE(BookCats(42), QList<int>({1, 2}));
        // One refresh per job, and every host call came on the UI thread.
        QCOMPARE(Env.Host.Refreshes, 1);
        QVERIFY(Env.Host.OnUiThread);
    }

    // The hidden element is not stored and takes no order number, so 3 gets 2 and 4 gets 3.
    // Element 4 has no hidden flag at all and counts as shown.
    void hiddenUsesNoOrderNumber()
    {
        TSimPublication hidden = Pub(2);
        hidden.HiddenForWindowsDesktop = true;
        TSimPublication noFlag = Pub(4);
        noFlag.Removed = {"hiddenForWindowsDesktop"};
        Env.Sim.SetPublications({Pub(1), hidden, Pub(3), noFlag});
        Sync();
        QCOMPARE(Ids("SELECT id FROM book ORDER BY bookOrder"), QList<int>({1, 3, 4}));
        QCOMPARE(Row(3).value("bookOrder").toInt(), 2);
        QCOMPARE(Row(4).value("bookOrder").toInt(), 3);
    }

    void versionRule_data()
    {
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("dcover");
        QTest::newRow("equal") << 5 << 5 << 1;
        QTest::newRow("lower") << 4 << 5 << 1;
        QTest::newRow("greater") << 6 << 6 << 0;
    }
    // The stored version is 5 and dcover was set to 1 in between. An equal or lower served version
    // leaves both alone. A higher one stores the new version and clears dcover, so the cover is
    // fetched again.
    void versionRule()
    {
        QFETCH(int, served);
        QFETCH(int, version);
        QFETCH(int, dcover);
        TSimPublication p = Pub(1);
        p.Version = 5;
        Env.Sim.SetPublications({p});
        Sync();
        Exec("UPDATE book SET dcover = 1"); // the tile fetched the cover
        p.Version = served;
        Env.Sim.SetPublications({p});
        Sync();
        QCOMPARE(Row(1).value("version").toInt(), version);
        QCOMPARE(Row(1).value("dcover").toInt(), dcover);
    }

    // A null member (element 1) and a missing one (element 2) both store 0.
    void nullableNumbers()
    {
        TSimPublication p = Pub(1);
        p.Overrides = QJsonObject{{"fileSize", QJsonValue::Null},
                                  {"demoPublicationId", QJsonValue::Null},
                                  {"price", QJsonValue::Null}};
        TSimPublication q = Pub(2);
        q.Removed = {"fileSize", "demoPublicationId", "price"};
        Env.Sim.SetPublications({p, q});
        Sync();
        for (int id : {1, 2}) {
            const QVariantMap r = Row(id);
            QCOMPARE(r.value("fileSize").toInt(), 0);
            QCOMPARE(r.value("demoPublicationId").toInt(), 0);
            QCOMPARE(r.value("price").toInt(), 0);
        }
    }

    // The translation is keyed by the data module's language code in upper case. It replaces name,
    // annotation and cover, "{base}" in the cover becomes the simulator's base URL, and lang
    // records the key.
    void translations()
    {
        const QString key = Env.Dm->LanguageCode().toUpper();
        TSimPublication p = Pub(1);
        p.Translations = QJsonObject{
            {key,
             QJsonObject{{"name", "Přeloženo"}, {"annotation", "A2"}, {"cover", "{base}/c2.png"}}}};
        Env.Sim.SetPublications({p});
        Sync();
        QVariantMap r = Row(1);
        QCOMPARE(r.value("name").toString(), QString::fromUtf8("Přeloženo"));
        QCOMPARE(r.value("annotation").toString(), QStringLiteral("A2"));
        QCOMPARE(r.value("cover").toString(), Env.Sim.BaseUrl() + "/c2.png");
        QCOMPARE(r.value("lang").toString(), key);

        Exec("UPDATE book SET dcover = 1");
        Sync(); // same language: the fetched cover stays
        QCOMPARE(Row(1).value("dcover").toInt(), 1);

        // A row stored under another language counts as changed: lang is rewritten and the
        // fetched-cover flag is cleared.
        Exec("UPDATE book SET lang = 'XX'"); // stored under another language
        Sync();
        QCOMPARE(Row(1).value("lang").toString(), key);
        QCOMPARE(Row(1).value("dcover").toInt(), 0);

        Exec("UPDATE book SET dcover = 1");
        // Once the translation is null, this sync goes back to the original texts; unlike the
        // language change above, dcover is not cleared.
        p.Translations = QJsonObject{{key, QJsonValue::Null}};
        Env.Sim.SetPublications({p});
        Sync(); // translation lost: original texts, empty lang, cover kept
        r = Row(1);
        QCOMPARE(r.value("name").toString(), QStringLiteral("Kniha 1"));
        QCOMPARE(r.value("lang").toString(), QString());
        QCOMPARE(r.value("dcover").toInt(), 1);
    }

    // An empty tag list stores a single space, and a tag containing a space keeps it. Book 1's old
    // link to category 99 is replaced by the listed 5.
    void tagsAndCategories()
    {
        TSimPublication p = Pub(1);
        p.Tags = {};
        p.ShowInCategories = {5};
        TSimPublication q = Pub(2);
        q.Tags = {"sci fi", "x"};
        Env.Sim.SetPublications({p, q});
        Exec("INSERT INTO bookcat (idbook, idcat) VALUES (1, 99)");
        Sync();
        QCOMPARE(Row(1).value("tags").toString(), QStringLiteral(" "));
        QCOMPARE(Row(2).value("tags").toString(), QStringLiteral(" sci fi x "));
        QCOMPARE(BookCats(1), QList<int>{5});
        QCOMPARE(BookCats(2), QList<int>({1, 2}));
    }

    // The first run stores seven rows. Row 13 is then marked downloaded, covers are made for 10,
    // 11 and 14, and folders with a file are made for 14 and 15. The second run lists only 1, so
    // the other six are unlisted.
    void unlistedRows()
    {
        TSimPublication notApproved = Pub(11);
        notApproved.Approved = false;
        TSimPublication freeOne = Pub(12);
        freeOne.IsFree = true;
        TSimPublication withFolder = Pub(14);
        withFolder.Approved = false;
        TSimPublication freeWithFolder = Pub(15);
        freeWithFolder.IsFree = true;
        Env.Sim.SetPublications(
            {Pub(1), Pub(10), notApproved, freeOne, Pub(13), withFolder, freeWithFolder});
        Sync();
        QCOMPARE(Ids("SELECT count(*) FROM book").value(0), 7);
        Exec("UPDATE book SET dversion = 1 WHERE id = 13");
        for (int id : {10, 11, 14})
            Touch(CoverFile(id));
        for (int id : {14, 15}) {
            QVERIFY(QDir().mkpath(Folder(id) + "/sub"));
            Touch(Folder(id) + "/sub/f.pdf");
        }
        // A link in a removed folder goes; what it points to stays.
        QTemporaryDir outside;
        Touch(outside.filePath("keep.txt"));
        QVERIFY(QFile::link(outside.path(), Folder(14) + "/sub/link"));
        // The host's last user token is "old token/1", while the signed-in token set below comes
        // from a new simulator account. The removal request carries the host's token.
        Env.Host.Token = QStringLiteral("old token/1");
        TSimAccount account;
        account.Email = QStringLiteral("ctenar@example.com");
        account.Password = QStringLiteral("heslo");
        Env.SetToken(Env.Sim.AddAccount(account).Token);
        Env.Sim.ClearRequests();
        Env.Host.Refreshes = 0;

        Env.Sim.SetPublications({Pub(1)});
        Sync();
        // Row 13 survives unlisted because it was downloaded, and is placed after the listed row
        // with order 100000. Rows 10, 11, 12, 14 and 15 are gone.
        QCOMPARE(Ids("SELECT id FROM book ORDER BY bookOrder"), QList<int>({1, 13}));
        QCOMPARE(Row(13).value("bookOrder").toInt(), 100000);
        QCOMPARE(Ids("SELECT DISTINCT idbook FROM bookcat ORDER BY idbook"), QList<int>({1, 13}));
        QVERIFY(QFile::exists(CoverFile(10)));  // approved: kept
        QVERIFY(!QFile::exists(CoverFile(11))); // not approved: deleted
        QVERIFY(!QFile::exists(CoverFile(14)));
        QVERIFY(!QFileInfo::exists(Folder(14)));
        QVERIFY(QFile::exists(outside.filePath("keep.txt")));
        QVERIFY(QFileInfo::exists(Folder(15) + "/sub/f.pdf")); // approved and free: left alone
        // Of the rows removed, only 14, not approved and with a folder, gets a removal request;
        // 15, approved and free, keeps its folder and sends none.
        const QList<TSimRequest> removes = Env.Sim.RequestsTo("/api/user/remove-publication/14");
        QCOMPARE(removes.size(), 1);
        QCOMPARE(removes[0].Header("Authorization"), QStringLiteral("old token/1"));
        QCOMPARE(Env.Sim.RequestCount(), 2); // the list and one removal
        // After a job that ended normally the host's last user token is cleared.
        QCOMPARE(Env.Host.Token, QString());
        QCOMPARE(Env.Host.Refreshes, 1);
        QDir(Folder(15)).removeRecursively();
        QFile::remove(CoverFile(10));
    }

    // A job's requests (the list, then one removal per publication gone) go over one kept
    // connection, not one each.
    void jobRequestsShareAConnection()
    {
        // Publications 20, 21 and 22 are unapproved and are given folders, so dropping them from
        // the list causes three removal requests after the list request.
        QList<TSimPublication> pubs = {Pub(1)};
        for (int id : {20, 21, 22}) {
            TSimPublication p = Pub(id);
            p.Approved = false;
            pubs << p;
        }
        Env.Sim.SetPublications(pubs);
        Sync();
        for (int id : {20, 21, 22})
            QVERIFY(QDir().mkpath(Folder(id)));
        Env.Sim.SetPublications({Pub(1)});
        Env.Sim.ClearRequests();
        Sync();
        QCOMPARE(Ids("SELECT id FROM book ORDER BY id"), QList<int>({1}));
        const QList<TSimRequest> requests = Env.Sim.Requests();
        QCOMPARE(requests.size(), 4);
        // A connection id of 0 on every request would make the equality below meaningless, so a
        // real id is required first.
        QVERIFY(requests.first().Connection != 0);
        for (const TSimRequest& r : requests)
            QCOMPARE(r.Connection, requests.first().Connection);
    }

    // When the removal request's connection is dropped, the job stops. Folder 20 and row 20 stay,
    // the host gets no refresh and its token is kept.
    void removalFailureStopsTheJob()
    {
        TSimPublication p = Pub(20);
        p.Approved = false;
        Env.Sim.SetPublications({Pub(1), p});
        Sync();
        QVERIFY(QDir().mkpath(Folder(20)));
        Env.Host.Token = QStringLiteral("old");
        Env.Host.Refreshes = 0;
        Env.Sim.AddScript(TSimScript::DropConnection("/api/user/remove-publication/20"));
        Env.Sim.SetPublications({Pub(1)});
        Sync();
        QVERIFY(QFileInfo::exists(Folder(20)));
        QCOMPARE(Ids("SELECT id FROM book ORDER BY id"), QList<int>({1, 20}));
        QCOMPARE(Env.Host.Refreshes, 0);
        QCOMPARE(Env.Host.Token, QStringLiteral("old"));
        QDir(Folder(20)).removeRecursively();
    }

    // The message is the base, then " (description)" only when the description is non-empty, then
    // the sign-out tail. An empty description reads the same as none.
    void failedAnswer_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("message");
        const QString base = QString::fromUtf8("Chyba komunikace se serverem");
        const QString tail =
            QString::fromUtf8(". Budete automaticky odhlášen. Přihlašte se znovu.");
        QTest::newRow("with description")
            << "t1" << QJsonObject{{"status", "failed"}, {"error-description", "Vypršelo"}}
            << base + " (Vypršelo)" + tail;
        QTest::newRow("empty description")
            << "t1" << QJsonObject{{"status", "failed"}, {"error-description", ""}} << base + tail;
        QTest::newRow("no description") << "t1" << QJsonObject{{"status", "failed"}} << base + tail;
        QTest::newRow("signed out") << "" << QJsonObject{{"status", "failed"}} << base + tail;
    }
    // Two publications are stored first, so the check after the failed answer shows the catalogue
    // untouched. The host's last token and the signed-in token are set apart, and each row decides
    // whether the user is signed in.
    void failedAnswer()
    {
        QFETCH(QString, token);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, message);
        Env.Sim.SetPublications({Pub(1), Pub(2)});
        Sync();
        const QStringList before = Dump();
        Env.Host.Reset();
        Env.Host.Token = QStringLiteral("previous");
        Env.SetToken(token);
        Env.Sim.AddScript(TSimScript::Json("/api/publications", answer));
        Sync();
        // Signed in, the message comes with the sign-out; signed out, it is shown alone.
        QCOMPARE(Env.Host.Errors, token.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(Env.Host.Shown, token.isEmpty() ? QStringList{message} : QStringList());
        QCOMPARE(Dump(), before);
        // Whether signed in or out, a failed answer still refreshes once and clears the host's
        // last token.
        QCOMPARE(Env.Host.Refreshes, 1);
        QCOMPARE(Env.Host.Token, QString());
    }

    // Answers that say nothing usable about the catalogue change nothing.
    void unusableAnswers_data()
    {
        // The fault number picks a branch of the switch in unusableAnswers. Only an answer with
        // another status refreshes the host, and then the job counts as ending normally.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("connection dropped") << 0 << 0;
        QTest::newRow("truncated body") << 1 << 0;
        QTest::newRow("HTML error page") << 2 << 0;
        QTest::newRow("not JSON") << 3 << 0;
        QTest::newRow("no status") << 4 << 0;
        QTest::newRow("other status") << 5 << 1;
        QTest::newRow("data not an array") << 6 << 0;
        QTest::newRow("stall past the time-out") << 7 << 0;
        QTest::newRow("JSON array") << 8 << 0;
    }
    void unusableAnswers()
    {
        QFETCH(int, fault);
        QFETCH(int, refreshes);
        Env.Sim.SetPublications({Pub(1), Pub(2)});
        Sync();
        const QStringList before = Dump();
        Env.Host.Reset();
        Env.Host.Token = QStringLiteral("kept unless the job ends normally");
        const QString path = "/api/publications";
        switch (fault) {
        case 0:
            Env.Sim.AddScript(TSimScript::DropConnection(path));
            break;
        case 1:
            Env.Sim.AddScript(TSimScript::Truncate(path, 40));
            break;
        case 2:
            Env.Sim.AddScript(TSimScript::HtmlError(path, 502));
            break;
        case 3:
            Env.Sim.AddScript(
                TSimScript::Reply(path, 200, "{\"status\": \"ok\", ", "application/json"));
            break;
        case 4:
            Env.Sim.AddScript(TSimScript::Json(path, QJsonObject{{"data", QJsonArray()}}));
            break;
        case 5:
            Env.Sim.AddScript(TSimScript::OtherStatus(path, "maintenance"));
            break;
        case 6:
            Env.Sim.AddScript(
                TSimScript::Json(path, QJsonObject{{"status", "ok"}, {"data", QJsonObject()}}));
            break;
        case 7:
            // A short transfer time-out makes the stalled route fail quickly. ReleaseStalls after
            // the job frees the held request before the next test.
            TRESTClient::SetTransferTimeout(300);
            Env.Sim.AddScript(TSimScript::StallRoute(path, 20, 5000));
            break;
        case 8:
            Env.Sim.AddScript(TSimScript::Reply(path, 200, "[1,2]"));
            break;
        }
        Sync();
        Env.Sim.ReleaseStalls();
        QCOMPARE(Dump(), before);
        QCOMPARE(Env.Host.Refreshes, refreshes);
        QCOMPARE(Env.Host.Errors, QStringList());
        // The host's token is emptied exactly when the job refreshed, that is, when it ended
        // normally.
        QCOMPARE(Env.Host.Token.isEmpty(), refreshes > 0);
    }

    // Every element keeps its place in the catalogue whatever one member looks like: a missing,
    // null or mistyped member takes its empty value, and a number sent as text (or text sent as
    // a number) is converted when it converts cleanly.
    void forgivingMembers_data()
    {
        // Each case names one member, the value it gets (or removal), the column to read, and what
        // must be stored there.
        QTest::addColumn<QJsonObject>("overrides");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("expected");
        const QJsonValue null = QJsonValue::Null;
        const QVariant none;
        struct TCase
        {
            const char* Name;
            const char* Member;
            QJsonValue Value; // Undefined: the member is left out
            const char* Column;
            QVariant Expected;
        };
        // Worked cases: "3" stores 3 but "3.5" stores 0, "true" counts as true but "yes" does not,
        // and 12.5 keeps its fraction. Tags ["a", 3, {}] store " a 3 ", with the object dropped.
        // Categories ["4", "x", 5, 1.5] keep 4 and 5 only. A missing lastupdate stores NULL.
        const TCase cases[] = {
            {"version missing", "version", QJsonValue::Undefined, "version", 0},
            {"version as text", "version", "3", "version", 3},
            {"version as fractional text", "version", "3.5", "version", 0},
            {"format as text", "format", "10", "format", 10},
            {"format as object", "format", QJsonObject(), "format", 0},
            {"link null", "link", null, "link", ""},
            {"link as number", "link", 5, "link", "5"},
            {"name missing", "name", QJsonValue::Undefined, "name", ""},
            {"name null", "name", null, "name", ""},
            {"categoryId as text", "categoryId", "8", "categoryid", 8},
            {"encrypted missing", "encrypted", QJsonValue::Undefined, "encrypted", 0},
            {"isFree as number", "isFree", 1, "isfree", 1},
            {"isFree as text", "isFree", "true", "isfree", 1},
            {"approved as a word", "approved", "yes", "approved", 0},
            {"loginRequired null", "loginRequired", null, "loginrequired", 0},
            {"accessAllowed as text", "accessAllowed", "1", "accessallowed", 1},
            {"accessAllowedOnDevice missing", "accessAllowedOnDevice", QJsonValue::Undefined,
             "accessallowedondevice", 0},
            {"fileSize as text", "fileSize", "2048", "fileSize", 2048},
            {"fileSize as a word", "fileSize", "big", "fileSize", 0},
            {"annotation as array", "annotation", QJsonArray{"a"}, "annotation", ""},
            {"author null", "author", null, "author", ""},
            {"publisher missing", "publisher", QJsonValue::Undefined, "publisher", ""},
            {"year as number", "year", 2021, "year", "2021"},
            {"isbnIos as boolean", "isbnIos", true, "isbnIos", "true"},
            {"lastupdate as text", "lastupdate", "1528000000", "lastupdate",
             TDbDateTime::DateTimeToDb(QDateTime::fromSecsSinceEpoch(1528000000, Qt::UTC))},
            {"lastupdate missing", "lastupdate", QJsonValue::Undefined, "lastupdate", none},
            {"category null", "category", null, "category", ""},
            {"demoPublicationId as text", "demoPublicationId", "43", "demoPublicationId", 43},
            {"price as text", "price", "99", "price", 99},
            {"price with a fraction", "price", 12.5, "price", 12.5},
            {"isDemo as number", "isDemo", 0, "isDemo", 0},
            {"tags missing", "tags", QJsonValue::Undefined, "tags", " "},
            {"tags of mixed types", "tags", QJsonArray{"a", 3, QJsonObject()}, "tags", " a 3 "},
            {"tags as text", "tags", "a", "tags", " "},
            {"translations mistyped", "translations", "x", "lang", ""},
            {"showInCategories missing", "showInCategories", QJsonValue::Undefined, "bookcat", ""},
            {"showInCategories as texts", "showInCategories", QJsonArray{"4", "x", 5, 1.5},
             "bookcat", "4,5"},
        };
        // An Undefined value means the member is taken out of the element; any other value
        // replaces it.
        for (const TCase& c : cases) {
            QJsonObject overrides;
            QStringList removed;
            if (c.Value.isUndefined())
                removed.append(QLatin1String(c.Member));
            else
                overrides.insert(QLatin1String(c.Member), c.Value);
            QTest::newRow(c.Name) << overrides << removed << QString::fromLatin1(c.Column)
                                  << c.Expected;
        }
    }
    // Both elements must be stored in list order, so an odd member never costs an element its row
    // or its place.
    void forgivingMembers()
    {
        QFETCH(QJsonObject, overrides);
        QFETCH(QStringList, removed);
        QFETCH(QString, column);
        QFETCH(QVariant, expected);
        TSimPublication odd = Pub(1);
        odd.Overrides = overrides;
        odd.Removed = removed;
        Env.Sim.SetPublications({odd, Pub(2)});
        Sync();
        QCOMPARE(Ids("SELECT id FROM book ORDER BY bookOrder"), QList<int>({1, 2}));
        // The bookcat pseudo-column is compared as Book 1's category ids joined with commas, in
        // insertion order.
        if (column == QLatin1String("bookcat")) {
            QStringList cats;
            for (int c : BookCats(1))
                cats.append(QString::number(c));
            QCOMPARE(cats.join(','), expected.toString());
            return;
        }
        const QVariant stored = Row(1).value(column);
        // An invalid expected value requires an SQL NULL. A double is compared numerically;
        // anything else is compared as text.
        if (!expected.isValid())
            QVERIFY2(stored.isNull(), qPrintable(stored.toString()));
        else if (expected.typeId() == QMetaType::Double)
            QCOMPARE(stored.toDouble(), expected.toDouble());
        else
            QCOMPARE(stored.toString(), expected.toString());
        // The neighbour is untouched by the odd one.
        QCOMPARE(Row(2).value("name").toString(), QStringLiteral("Kniha 2"));
    }

    // Only an element without a usable id is left out; since it might be any unlisted row, no
    // unlisted row is deleted in that run.
    void elementsWithoutUsableId_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("a word") << QJsonValue("x");
        QTest::newRow("a fraction") << QJsonValue(1.5);
        // 4294967296 is 2^32, one past the largest unsigned 32-bit value.
        QTest::newRow("beyond 32 bits") << QJsonValue(4294967296.0);
        QTest::newRow("an object") << QJsonValue(QJsonObject());
    }
    // The first run stores 1, 2 and 4. The second lists 4, the unusable element and a "7" given as
    // text.
    void elementsWithoutUsableId()
    {
        QFETCH(QJsonValue, id);
        Env.Sim.SetPublications({Pub(1), Pub(2), Pub(4)});
        Sync();
        TSimPublication noId = Pub(9);
        if (id.isUndefined())
            noId.Removed = {"id"};
        else
            noId.Overrides = QJsonObject{{"id", id}};
        TSimPublication textId = Pub(7);
        textId.Overrides = QJsonObject{{"id", "7"}};
        Env.Sim.SetPublications({Pub(4), noId, textId});
        Sync();
        // The id "7" as text is usable and gives row 7 order 2. The unusable element takes no
        // order number, and rows 1 and 2 survive unlisted with order 100000.
        QCOMPARE(Ids("SELECT id FROM book ORDER BY id"), QList<int>({1, 2, 4, 7}));
        QCOMPARE(Row(4).value("bookOrder").toInt(), 1);
        QCOMPARE(Row(7).value("bookOrder").toInt(), 2);
        QCOMPARE(Row(1).value("bookOrder").toInt(), 100000);
    }

    // Two elements share id 1. The later one's name, categories and position (3) are stored, but
    // the version stays at the higher 3 from the first element.
    void duplicateIds()
    {
        TSimPublication first = Pub(1);
        first.Name = "A";
        first.Version = 3;
        TSimPublication again = Pub(1);
        again.Name = "B";
        again.Version = 2;
        again.ShowInCategories = {9};
        Env.Sim.SetPublications({first, Pub(2), again});
        Sync();
        QCOMPARE(Ids("SELECT id FROM book ORDER BY bookOrder"), QList<int>({2, 1}));
        const QVariantMap r = Row(1);
        QCOMPARE(r.value("name").toString(), QStringLiteral("B"));
        QCOMPARE(r.value("version").toInt(), 3);
        QCOMPARE(r.value("bookOrder").toInt(), 3);
        QCOMPARE(BookCats(1), QList<int>{9});
    }

    void largeCatalogue()
    {
        // The answer is written out directly: 100,000 elements of the service's shape.
        QByteArray body = R"({"status":"ok","data":[)";
        body.reserve(100000 * 700);
        // Each element's fileSize is its id, its one tag is "t" followed by id mod 50, and its one
        // category is id mod 20. For 54321 the tag is " t21 ", since 54321 = 50 × 1086 + 21.
        for (int id = 1; id <= 100000; ++id) {
            if (id > 1)
                body += ',';
            body +=
                QStringLiteral(
                    R"({"hiddenForWindowsDesktop":false,"id":%1,"version":1,"format":4,)"
                    R"("link":"https://127.0.0.1/download/%1.pdf","cover":"https://127.0.0.1/covers/%1.png",)"
                    R"("name":"Kniha %1","categoryId":7,"encrypted":false,"isFree":false,)"
                    R"("approved":true,"loginRequired":false,"accessAllowed":false,)"
                    R"("accessAllowedOnDevice":false,"fileSize":%1,"annotation":"Anotace",)"
                    R"("author":"Autor","publisher":"Nakladatel","year":"2019","isbnIos":"x",)"
                    R"("lastupdate":1528000000,"category":"Kategorie","demoPublicationId":null,)"
                    R"("price":null,"isDemo":false,"translations":null,"tags":["t%2"],)"
                    R"("showInCategories":[%3]})")
                    .arg(id)
                    .arg(id % 50)
                    .arg(id % 20)
                    .toUtf8();
        }
        body += "]}";
        // A stored row outside the list with dversion 0 is expected to be deleted: the book count
        // below stays at exactly 100000.
        Exec("INSERT INTO book (id, version, dversion) VALUES (200001, 1, 0)");
        // The whole job: the service's answer (about 70 MB, compressed on the wire), parsing,
        // storing and the clean-up of the publication no longer listed.
        Env.Sim.AddScript(TSimScript::Reply("/api/publications", 200, body));
        // Drops the test's own reference to the large body once the script holds it.
        body = QByteArray();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(TNetTestEnv::Run(new TGetBooksThread, 120000));
        qInfo("100,000 publications: %lld ms", timer.elapsed());
        QCOMPARE(Env.Host.Errors, QStringList());
        QCOMPARE(Ids("SELECT count(*) FROM book").value(0), 100000);
        // One category per element gives exactly one link per book.
        QCOMPARE(Ids("SELECT count(*) FROM bookcat").value(0), 100000);
        QCOMPARE(Row(54321).value("bookOrder").toInt(), 54321);
        QCOMPARE(Row(54321).value("tags").toString(), QStringLiteral(" t21 "));
        // The job copies its log into the file as it goes, though its connection's automatic
        // copying is off meanwhile: the log never held the whole catalogue.
        const qint64 file = QFileInfo(Env.Dm->DBPath()).size();
        const qint64 log = QFileInfo(Env.Dm->DBPath() + QStringLiteral("-wal")).size();
        // The write-ahead log must stay below half of the database file's size.
        QVERIFY2(log < file / 2, qPrintable(QStringLiteral("log %1, file %2").arg(log).arg(file)));
    }

    // The catalogue is written in steps that other connections see whole: at every step each
    // row is either as it was or as listed now, with its own category links; an interrupted
    // run (a kill between steps) leaves a catalogue that opens and passes its check, and the
    // next run completes it.
    void writtenInSteps()
    {
        // Rows 1–3 are old and listed again, row 8 is unlisted and not downloaded, and row 9 is
        // unlisted with dversion 5.
        Exec("INSERT INTO book (id, version, dversion, name, bookOrder) VALUES "
             "(1, 1, 0, 'old', 1), (2, 1, 0, 'old', 2), (3, 1, 0, 'old', 3), "
             "(8, 1, 0, 'gone', 4), (9, 1, 5, 'kept', 5)");
        Exec("INSERT INTO bookcat (idbook, idcat) VALUES (1, 1), (2, 1), (3, 1), (8, 1), (9, 1)");
        TCatalogueSync::TParsed listed;
        for (int id : {3, 1, 2, 6}) {
            TCatalogueSync::TEntry e;
            e.Id = id;
            e.Version = 2;
            e.Name = QStringLiteral("new");
            e.Categories = {2, 3};
            listed.Entries.push_back(e);
        }

        // A second connection opened with the same password sees only what the writer's steps have
        // made visible.
        TSqlDb reader;
        reader.Open(Env.Dm->DBPath(), TAppConfig::DbPassword());
        // Each row reads as "id name version categories", for example "1 old 1 1" before and "1
        // new 2 2,3" after it is written.
        const auto snapshot = [&reader]() {
            QStringList rows;
            TSqlStmt q = reader.Prepare(QStringLiteral(
                "SELECT id, name, version, (SELECT group_concat(idcat) FROM bookcat WHERE "
                "idbook = book.id) FROM book ORDER BY id"));
            while (q.Step())
                rows << QStringLiteral("%1 %2 %3 %4")
                            .arg(q.Int(0))
                            .arg(q.Text(1))
                            .arg(q.Int(2))
                            .arg(q.Text(3));
            return rows;
        };
        const QStringList before = snapshot();

        {
            // Steps of no length: every row is its own step; the run stops after two rows.
            TCatalogueSync::TWriter writer(Env.Dm->Db(), Env.Dm->CoversPath(), Env.Dm->BooksPath(),
                                           0);
            // Entries 3 and 1 are added. After each one, every row is wholly old or wholly new,
            // and the count of new rows grows by one.
            for (int i = 0; i < 2; ++i) {
                writer.Add(listed.Entries[size_t(i)]);
                const QStringList now = snapshot();
                for (const QString& row : now)
                    QVERIFY2(row.endsWith(QLatin1String(" old 1 1")) ||
                                 row.endsWith(QLatin1String(" new 2 2,3")) ||
                                 row.startsWith(QLatin1String("8 ")) ||
                                 row.startsWith(QLatin1String("9 ")),
                             qPrintable(row));
                QCOMPARE(now.filter(QLatin1String(" new 2 2,3")).size(), i + 1);
            }
        }
        // Leaving the writer's block without Store stands for an interrupted run. The file still
        // passes SQLite's integrity check, and rows 1 and 3 are new while 2, 8 and 9 are
        // unchanged.
        QCOMPARE(reader.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        QCOMPARE(snapshot(), QStringList({"1 new 2 2,3", "2 old 1 1", "3 new 2 2,3", "8 gone 1 1",
                                          "9 kept 1 1"}));
        QVERIFY(snapshot() != before);

        const TCatalogueSync::TStored stored =
            TCatalogueSync::Store(Env.Dm->Db(), listed, Env.Dm->CoversPath(), Env.Dm->BooksPath());
        // IDList keeps the listed order. Deleted counts only row 8; row 9 survives through its
        // dversion and sorts after all listed rows.
        QCOMPARE(stored.IDList, QList<int>({3, 1, 2, 6}));
        QCOMPARE(stored.Deleted, 1);
        QCOMPARE(snapshot(), QStringList({"1 new 2 2,3", "2 new 2 2,3", "3 new 2 2,3",
                                          "6 new 2 2,3", "9 kept 1 1"}));
        QCOMPARE(Ids("SELECT id FROM book ORDER BY bookOrder"), QList<int>({3, 1, 2, 6, 9}));
        // The writer turned the connection's automatic copying of the log off while it wrote:
        // the connection's own setting is back (none, on the UI thread's).
        QCOMPARE(Env.Dm->Db().AutoCheckpoint(), 0);
    }

    // A step ends when its time is up, or when the writer is told (the job does, before it
    // reads on): only then do other connections see its rows.
    void stepEndsWhenAsked()
    {
        TSqlDb reader;
        reader.Open(Env.Dm->DBPath(), TAppConfig::DbPassword());
        // A step of an hour never ends by time within this test, so only EndStep can make the row
        // visible.
        TCatalogueSync::TWriter writer(Env.Dm->Db(), Env.Dm->CoversPath(), Env.Dm->BooksPath(),
                                       3600000);
        TCatalogueSync::TEntry e;
        e.Id = 5;
        e.Categories = {1, 2};
        writer.Add(e);
        QCOMPARE(reader.Scalar(QStringLiteral("SELECT count(*) FROM book")).toInt(), 0);
        writer.EndStep();
        QCOMPARE(reader.Scalar(QStringLiteral("SELECT count(*) FROM book")).toInt(), 1);
        QCOMPARE(reader.Scalar(QStringLiteral("SELECT count(*) FROM bookcat")).toInt(), 2);
    }

    // Rows no longer listed sort after every listed one, however long the list.
    void unlistedAfterALongList()
    {
        // The unlisted row must survive through dversion 3 and still sort last.
        Exec("INSERT INTO book (id, version, dversion, bookOrder) VALUES (1, 1, 3, 1)");
        TCatalogueSync::TParsed listed;
        for (int id = 2; id <= 100002; ++id) {
            TCatalogueSync::TEntry e;
            e.Id = id;
            listed.Entries.push_back(e);
        }
        TCatalogueSync::Store(Env.Dm->Db(), listed, Env.Dm->CoversPath(), Env.Dm->BooksPath());
        // The listed rows take orders 1 to 100001, so a fixed order such as the 100000 seen in the
        // shorter runs would sort the unlisted row before the last listed ones.
        QCOMPARE(Ids("SELECT id FROM book ORDER BY bookOrder DESC LIMIT 2"),
                 QList<int>({1, 100002}));
    }

    // The fast reader of the answer reads every document exactly as the general one does, or
    // steps aside for it: odd but valid JSON, forms only the general reader accepts, and
    // broken documents.
    void readersAgree_data()
    {
        // entries is the general reader's count of elements. fast says whether ReadFast takes the
        // document itself rather than declining it.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fast"); // the fast reader answers for it
        QTest::addColumn<int>("entries");
        // One element with mixed tag and category types and two translations, EN an object and CS
        // a number. It is read under both languages.
        const QByteArray el = R"({"id":1,"name":"Kniha","tags":["a",2,true,null,{"x":1},[3]],)"
                              R"("showInCategories":[1,"2",2.5,null],"translations":)"
                              R"({"EN":{"name":"Book","cover":null,"x":[1]},"CS":5}})";
        // Wraps the given elements in a data array after the head, which by default is the "ok"
        // status.
        const auto doc = [](const QByteArray& AData,
                            const QByteArray& AHead = "\"status\":\"ok\"") {
            return "{" + AHead + ",\"data\":[" + AData + "]}";
        };
        // The 7 and [1] in the data array are not objects, so only the two copies of el count.
        QTest::newRow("members of every kind") << doc(el + ",7,[1]," + el) << true << 2;
        QTest::newRow("status after data")
            << QByteArray(R"({"data":[)" + el + R"(],"status":"ok"})") << true << 1;
        // With a repeated member the last one counts. A numeric last status leaves no usable
        // status, so there are no entries.
        QTest::newRow("repeated status, last not a text")
            << QByteArray(R"({"status":"ok","status":1,"data":[)" + el + "]}") << true << 0;
        QTest::newRow("repeated data, last counts")
            << QByteArray(R"({"status":"ok","data":[{"id":1}],"data":[{"id":2},{"id":3}]})") << true
            << 2;
        QTest::newRow("repeated data, last not an array")
            << QByteArray(R"({"status":"ok","data":[{"id":1}],"data":{}})") << true << 0;
        QTest::newRow("repeated members, last counts")
            << doc(R"({"id":1,"id":"2","name":"a","name":{},"tags":["x"],"tags":5,)"
                   R"("translations":{"EN":{"name":"B"}},"translations":[],"hiddenForWindowsDesktop":true,)"
                   R"("hiddenForWindowsDesktop":0},{"translations":{"EN":{"name":"B"},"EN":7},"id":4})")
            << true << 2;
        // Of the three elements, two are kept.
        QTest::newRow("numbers")
            << doc(R"({"id":"12","version":9007199254740993,)"
                   R"("price":1.50,"lastupdate":"1528000000.5","year":2019.0,"isbnIos":-0,)"
                   R"("categoryId":1E+2},{"id":2147483648},{"id":-1})")
            << true << 2;
        QTest::newRow("escapes and non-ASCII")
            << doc("{\"id\":1,\"name\":\"\\u010de\\u0161tina \\\"\\\\\\/\\b\\f\\n\\r\\t "
                   "\\ud83d\\ude00 \\u0000 žluťoučký\"}")
            << true << 1;
        QTest::newRow("escaped keys") << doc("{\"i\\u0064\":5,\"n\\u0061me\":\"x\",\"\\u0074ags\":["
                                             "\"a\"],\"na\\\"me\":\"y\"}")
                                      << true << 1;
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + doc(el) << true << 1;
        // An error status yields no entries even though data holds one.
        QTest::newRow("error status")
            << QByteArray(R"({"status":"error","error-description":"x","data":[{"id":1}]})") << true
            << 0;
        QTest::newRow("no status") << QByteArray(R"({"data":[{"id":1}]})") << true << 0;
        QTest::newRow("array document") << QByteArray(R"([{"status":"ok"}])") << true << 0;
        // One more bracket than this, in the row below, is refused by both readers.
        QTest::newRow("nesting at the limit")
            << doc(R"({"id":1,"x":)" + QByteArray(1021, '[') + QByteArray(1021, ']') + "}") << true
            << 1;
        // Accepted by the general reader only.
        QTest::newRow("subnormal number") << doc(R"({"id":1,"format":1e-320})") << true << 1;
        QTest::newRow("integer past 64 bits")
            << doc(R"({"id":1,"fileSize":123456789012345678901234})") << true << 1;
        // ReadFast declines these, and the general reader still returns one element.
        QTest::newRow("lone surrogate") << doc(R"({"id":1,"name":"\ud800x"})") << false << 1;
        QTest::newRow("raw tab in a text") << doc("{\"id\":1,\"name\":\"a\tb\"}") << false << 1;
        QTest::newRow("raw NUL in a text")
            << doc(QByteArray("{\"id\":1,\"name\":\"a\0b\"}", 21)) << false << 1;
        QTest::newRow("number with a bare point") << doc(R"({"id":1,"version":1.})") << false << 1;
        QTest::newRow("number without a leading digit")
            << doc(R"({"id":1,"version":.5})") << false << 1;
        // Refused by both.
        QTest::newRow("number too large") << doc(R"({"id":1,"version":1e400})") << false << 0;
        QTest::newRow("number too small") << doc(R"({"id":1,"version":1e-400})") << false << 0;
        QTest::newRow("nesting past the limit")
            << doc(R"({"id":1,"x":)" + QByteArray(1022, '[') + QByteArray(1022, ']') + "}") << false
            << 0;
        QTest::newRow("NUL after the document") << doc(el) + QByteArray(1, '\0') << false << 0;
        QTest::newRow("text after the document") << doc(el) + " x" << false << 0;
        QTest::newRow("invalid UTF-8") << doc("{\"id\":1,\"name\":\"\xC0\x80\"}") << false << 0;
        QTest::newRow("truncated") << doc(el).left(60) << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
        // Texts followed by a colon where no key may stand (the first found by the fuzzer).
        QTest::newRow("colon after a text in an array of another member")
            << QByteArray(R"({"status":"ok","da0a":["id":1,"version":.5}]})") << false << 0;
        QTest::newRow("colon after a text in an array, closed by a brace")
            << QByteArray(R"({"status":"ok","x":["a":1}],"data":[{"id":1}]})") << false << 0;
        QTest::newRow("colon after a text in an element's array")
            << doc(R"({"id":1,"tags":["a":"b"}]})") << false << 0;
        QTest::newRow("colon after a member's text")
            << doc(R"({"id":1,"name":"a":"b"})") << false << 0;
        QTest::newRow("colon after an element") << doc(R"("a":{"id":1})") << false << 0;
        QTest::newRow("brackets crossed") << doc(R"({"id":1,"tags":["a"}])") << false << 0;
    }
    // Each document is read under EN and under CS, since the translations differ. When ReadFast
    // answers, its result must equal the general reader's, and Parse must always equal it.
    void readersAgree()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fast);
        QFETCH(int, entries);
        for (const QString& lang : {QStringLiteral("EN"), QStringLiteral("CS")}) {
            TCatalogueSync::TParsed general;
            std::vector<TCatalogueSync::TEntry> generalEntries;
            TCatalogueJson::ReadGeneral(body, lang, general, [&](TCatalogueSync::TEntry&& AEntry) {
                generalEntries.push_back(std::move(AEntry));
            });
            general.Entries = std::move(generalEntries);
            QCOMPARE(int(general.Entries.size()), entries);

            TCatalogueSync::TParsed quick;
            const bool answered =
                TCatalogueJson::ReadFast(body, lang, quick, [&](TCatalogueSync::TEntry&& AEntry) {
                    quick.Entries.push_back(std::move(AEntry));
                });
            QCOMPARE(answered, fast);
            if (answered)
                QVERIFY(quick == general);
            QVERIFY(TCatalogueSync::Parse(body, lang) == general);
        }
    }

    // Unix seconds become the stored UTC form exactly as the store's own formatting writes it,
    // across leap days, fractions, and years beyond four digits or before 1970.
    void lastUpdateStoredAsUtc_data()
    {
        // 951782400 is the start of 29 February 2000 in UTC, so adding 86399.999 gives that day's
        // last millisecond.
        QTest::addColumn<double>("seconds");
        QTest::newRow("epoch") << 0.0;
        QTest::newRow("2018") << 1528000000.0;
        QTest::newRow("fraction") << 1528000000.25;
        QTest::newRow("leap day 2000") << 951782400.0 + 86399.999;
        QTest::newRow("end of 2099") << 4102444799.0;
        QTest::newRow("beyond 9999") << 999999999999.0;
        QTest::newRow("before 1970") << -86400.5;
    }
    // The expected value floors seconds × 1000 to whole milliseconds, so 1528000000.25 keeps 250
    // ms and -86400.5 becomes -86400500 ms.
    void lastUpdateStoredAsUtc()
    {
        QFETCH(double, seconds);
        const QJsonObject element{{"id", 5},
                                  {"version", 1},
                                  {"format", 4},
                                  {"link", "l"},
                                  {"cover", "c"},
                                  {"name", "n"},
                                  {"categoryId", 1},
                                  {"encrypted", false},
                                  {"isFree", true},
                                  {"approved", true},
                                  {"loginRequired", false},
                                  {"accessAllowed", true},
                                  {"accessAllowedOnDevice", true},
                                  {"fileSize", 1},
                                  {"annotation", "a"},
                                  {"author", "a"},
                                  {"publisher", "p"},
                                  {"year", "2000"},
                                  {"isbnIos", "i"},
                                  {"lastupdate", seconds},
                                  {"category", "c"},
                                  {"isDemo", false},
                                  {"tags", QJsonArray()},
                                  {"showInCategories", QJsonArray()}};
        const QJsonObject answer{{"status", "ok"}, {"data", QJsonArray{element}}};
        const TCatalogueSync::TParsed parsed =
            TCatalogueSync::Parse(QJsonDocument(answer).toJson(), QStringLiteral("CS"));
        QCOMPARE(int(parsed.Entries.size()), 1);
        QCOMPARE(parsed.Entries[0].LastUpdate,
                 TDbDateTime::DateTimeToDb(QDateTime::fromMSecsSinceEpoch(
                     qint64(std::floor(seconds * 1000.0)), Qt::UTC)));
    }

    // The tree is stored flat with every parentid 0, nested rows included. Row 4 keeps its rowid,
    // and its old name and parent are replaced. Row 8 goes, and 1, 2 and 3 are added after 4.
    void categoryTree()
    {
        TSimCategory top{1, "Věda", {}};
        top.Subcategories = {TSimCategory{2, "Fyzika", {TSimCategory{3, "Optika", {}}}}};
        Env.Sim.SetCategories({top, TSimCategory{4, "Umění", {}}});
        Exec("INSERT INTO category (id, parentid, name) VALUES (4, 9, 'old')");
        Exec("INSERT INTO category (id, parentid, name) VALUES (8, 0, 'gone')");
        int syncs = 0;
        auto* job = new TGetCategoriesThread;
        job->SetOnSync(this, [&syncs](TGetCategoriesThread*) { ++syncs; });
        QVERIFY(TNetTestEnv::Run(job));
        QCOMPARE(syncs, 1);
        QCOMPARE(Ids("SELECT id FROM category ORDER BY rowid"), QList<int>({4, 1, 2, 3}));
        QCOMPARE(Ids("SELECT DISTINCT parentid FROM category"), QList<int>{0});
        TSqlStmt q = Env.Dm->Db().Prepare("SELECT name FROM category WHERE id = 4");
        QVERIFY(q.Step());
        QCOMPARE(q.Text(0), QString::fromUtf8("Umění"));
    }

    // Another status, an empty array or a non-JSON page each empty the table and still call OnSync
    // once. A dropped connection changes nothing and makes no call.
    void categoryAnswers_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<int>("syncs");
        QTest::newRow("other status") << 0 << true << 1;
        QTest::newRow("empty data") << 1 << true << 1;
        QTest::newRow("not JSON") << 2 << true << 1;
        QTest::newRow("request error") << 3 << false << 0;
    }
    void categoryAnswers()
    {
        QFETCH(int, fault);
        QFETCH(bool, emptied);
        QFETCH(int, syncs);
        Exec("INSERT INTO category (id, parentid, name) VALUES (1, 0, 'x')");
        const QString path = "/api/categories";
        if (fault == 0)
            Env.Sim.AddScript(TSimScript::OtherStatus(path, "error"));
        else if (fault == 1)
            Env.Sim.AddScript(
                TSimScript::Json(path, QJsonObject{{"status", "ok"}, {"data", QJsonArray()}}));
        else if (fault == 2)
            Env.Sim.AddScript(TSimScript::HtmlError(path, 500));
        else
            Env.Sim.AddScript(TSimScript::DropConnection(path));
        int called = 0;
        auto* job = new TGetCategoriesThread;
        job->SetOnSync(this, [&called](TGetCategoriesThread*) { ++called; });
        QVERIFY(TNetTestEnv::Run(job));
        QCOMPARE(called, syncs);
        QCOMPARE(Ids("SELECT count(*) FROM category").value(0), emptied ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
