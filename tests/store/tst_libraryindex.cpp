// The catalogue's copy in memory against the library query on the same keyed database: the same
// rows in the same order for every pattern, view and category, and the copy used only while it
// matches the database.
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/LibraryIndex.h"
#include "store/LibraryRows.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct TRow
{
    int Id;
    QVariant Name;
    QVariant Tags;
    QVariant Format;
    QVariant IsDemo;
    QVariant DVersion;
    QVariant Access;
    QVariant IsFree;
    QVariant Demo;
    QVariant Order;
};

const QVariant kNull = QVariant(QMetaType::fromType<int>());

void Insert(TSqlDb& ADb, const TRow& ARow)
{
    ADb.Prepare(QStringLiteral("insert into book (id, name, tags, format, isDemo, dversion, "
                               "accessallowed, isfree, demoPublicationId, bookOrder) values (?, ?, "
                               "?, ?, ?, ?, ?, ?, ?, ?)"))
        .BindAll({ARow.Id, ARow.Name, ARow.Tags, ARow.Format, ARow.IsDemo, ARow.DVersion,
                  ARow.Access, ARow.IsFree, ARow.Demo, ARow.Order})
        .Run();
}

void Link(TSqlDb& ADb, int ABook, const QVariant& ACategory)
{
    ADb.Prepare(QStringLiteral("insert into bookcat (idbook, idcat) values (?, ?)"))
        .BindAll({ABook, ACategory})
        .Run();
}

// Rows that try every corner of the query: case and diacritics, wildcards and backslashes in
// the text, missing names and tags, demos (one shared by two rows of the same id), formats not
// shown, missing flags, rows no longer listed sharing one order, a missing order, bytes that are
// not UTF-8.
void FillCorners(TSqlDb& ADb)
{
    // clang-format off
    const QList<TRow> rows = {
        {1, "Čapek: Válka s mloky", "román,klasika", 4, 0, 0, 0, 1, 0, 10},
        {2, "ČAPEK – R.U.R.", "drama", 10, 0, 1, 0, 1, 0, 20},
        {3, "Žluťoučký kůň", kNull, 5, 0, 0, 1, 0, 0, 30},
        {4, "Příliš 100% jisté", "procenta_a_podtržítka", 6, 0, 0, 1, 1, 0, 30},
        {5, kNull, "Bez názvu", 11, 0, 0, 0, 1, 0, 40},
        {6, "Ukázka sedmičky", "demo", 4, 1, 1, 0, 1, 0, 5},
        {7, "Straße ſ \u212A", "ΣΊΣΥΦΟΣ", 12, 0, 0, 0, 1, 6, 50},
        {8, "Čapek skrytý", "", 7, 0, 1, 1, 0, 0, 60},
        {9, "Čapek bez formátu", "", kNull, 0, 1, 1, 0, 0, 60},
        {12, "NEVYPSANÁ C", "", 4, 0, 0, 1, 0, 0, 1000},
        {10, "Nevypsaná A", "", 4, 0, 0, 0, 1, 0, 1000},
        {11, "nevypsaná b", "", 4, 0, 1, 0, 1, 0, 1000},
        {13, "Bez pořadí", "", 4, 0, 0, 1, 0, 0, kNull},
        {14, "C:\\cesta\\kniha", "a\\b", 4, 0, 0, 0, 1, 0, 70},
        {15, "Dvojí ukázka", "", 4, 0, 0, 0, 1, 16, 80},
        {16, "Ukázka A", "", 4, 1, 1, 0, 1, 0, 81},
        {16, "Ukázka B", "", 4, 1, 1, 0, 1, 0, 82},
        {17, "Bez příznaku ukázky", "", 4, kNull, 1, 1, 0, 0, 90},
        {19, "📚 Knihy aaa aab", "_%", 4, 0, 1, 0, 0, 0, 95},
        {20, "Přístup bez ceny", "", 4, 0, kNull, 1, kNull, 0, 96},
        {21, "Záporné pořadí", "", 5, 0, 0, 0, 1, 0, -5},
    };
    // clang-format on
    for (const TRow& row : rows)
        Insert(ADb, row);
    // Bytes that are not UTF-8 (a lone lead, a Latin-1 "ã", a byte never in UTF-8) and a NUL.
    ADb.Exec(
        QStringLiteral("insert into book (id, name, tags, format, isDemo, bookOrder) values "
                       "(18, cast(x'41C3E3FF4200' as text), cast(x'C3A3' as text), 4, 0, 94)"));
    for (const auto& [book, category] : QList<QPair<int, QVariant>>{{1, 100},
                                                                    {2, 100},
                                                                    {1, 100},
                                                                    {7, 100},
                                                                    {999, 100},
                                                                    {3, 200},
                                                                    {6, 200},
                                                                    {10, 300},
                                                                    {11, 300},
                                                                    {15, 400},
                                                                    {4, 500},
                                                                    {19, QVariant(2.5)},
                                                                    {14, "x"}})
        Link(ADb, book, category);
}

QVector<TBookKey> SqlRows(TdmMain& ADm, int AOwn, const QString& ASearch, int AIdCat)
{
    QVector<TBookKey> rows;
    TSqlStmt q = ADm.QueryBookKeys(AOwn, ASearch, AIdCat);
    while (q.Step())
        rows.append({q.Int(0), q.Int(1)});
    return rows;
}

QString Show(const QVector<TBookKey>& ARows)
{
    QStringList parts;
    for (const TBookKey& r : ARows)
        parts << QStringLiteral("%1@%2").arg(r.BookId).arg(r.BookOrder);
    return parts.join(QLatin1Char(' '));
}

// The pattern as the grid binds it: the search text between "%" signs, or empty.
QString Pattern(const QString& AText)
{
    return AText.isEmpty() ? QString() : QLatin1Char('%') + AText + QLatin1Char('%');
}

} // namespace

class TestLibraryIndex : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        FRoot = std::make_unique<QTemporaryDir>();
        FDm = std::make_unique<TdmMain>(FRoot->path());
    }
    void cleanup()
    {
        FDm.reset();
        FRoot.reset();
    }

    void sameRowsAsTheQuery_data()
    {
        QTest::addColumn<QString>("search");
        const QStringList texts = {QString(),   "čapek",  "ČAPEK",   "capek",  "Č",
                                   "válka",     "%",      "_",       "__",     "%%",
                                   "100%",      "100\\%", "\\",      "a\\b",   "\\c",
                                   "_ap_k",     "č%k",    "ka%a",    "_a_",    "podtržítka",
                                   "σ",         "ς",      "ΣΊΣΥΦΟΣ", "straße", "STRASSE",
                                   "s",         "ſ",      "k",       "\u212A", "ã",
                                   "Ã",         "\u00FF", "📚",       "📚 k",    "nevypsaná",
                                   "NEVYPSANÁ", "bez",    "žádná",   "Žluť",   "ŽLUŤOUČKÝ KŮŇ",
                                   " ",         "aab",    "a%a%b",   "%b",     "a_",
                                   "ukázka",    "x",      "-"};
        for (const QString& t : texts)
            QTest::newRow(t.isEmpty() ? "(empty)" : qPrintable(t)) << t;
    }
    // Every pattern in both views (and one no view has), in every category and none.
    void sameRowsAsTheQuery()
    {
        QFETCH(QString, search);
        FillCorners(FDm->Db());
        const auto index = TLibraryIndex::Build(FDm->Db());
        QVERIFY(index);
        for (int own : {0, 1, 2})
            for (int cat : {-1, 100, 200, 300, 400, 500, 12345, 2}) {
                const QVector<TBookKey> sql = SqlRows(*FDm, own, Pattern(search), cat);
                const QVector<TBookKey> mem = index->Query(own, Pattern(search), cat);
                QVERIFY2(Show(sql) == Show(mem),
                         qPrintable(QStringLiteral("own %1 category %2: query %3, "
                                                   "copy %4")
                                        .arg(own)
                                        .arg(cat)
                                        .arg(Show(sql), Show(mem))));
            }
    }

    // A larger catalogue of generated names (many hits per needle, hits in names and in tags,
    // categories large and small) against many random patterns.
    void sameRowsOnGeneratedCatalogue()
    {
        TSqlDb& db = FDm->Db();
        QRandomGenerator random(20);
        const QStringList syllables = {"ka", "Ča", "pe", "ŘÍ", "š", "ž", "o", "lý", "Ň",
                                       "a_", "%",  "\\", " ",  "ß", "Σ", "ς", "x"};
        const auto word = [&](int AMax) {
            QString w;
            const int n = random.bounded(AMax + 1);
            for (int i = 0; i < n; ++i)
                w += syllables[random.bounded(syllables.size())];
            return w;
        };
        {
            TSqlTransaction tr(db);
            for (int i = 1; i <= 3000; ++i) {
                const int r = random.bounded(100);
                Insert(db,
                       {i, r < 3 ? kNull : QVariant(word(8)), r > 95 ? kNull : QVariant(word(3)),
                        r % 17 == 0 ? 7 : 4 + (r % 3), r % 23 == 0 ? 1 : 0, r % 5 == 0 ? 1 : 0,
                        r % 4, r % 3 == 0 ? 1 : 0, r % 11 == 0 ? i - 1 : 0, random.bounded(500)});
                Link(db, i, 1 + random.bounded(40));
                if (r % 7 == 0)
                    Link(db, i, 1000); // a large one
            }
            tr.Commit();
        }
        const auto index = TLibraryIndex::Build(db);
        QVERIFY(index);
        for (int round = 0; round < 300; ++round) {
            QString text = word(3);
            if (round % 10 == 0)
                text = text.toUpper();
            const int own = random.bounded(2);
            const int cat = round % 3 == 0 ? -1 : round % 3 == 1 ? 1000 : 1 + random.bounded(40);
            const QVector<TBookKey> sql = SqlRows(*FDm, own, Pattern(text), cat);
            QCOMPARE(Show(index->Query(own, Pattern(text), cat)), Show(sql));
        }
    }

    // The copy answers only while nothing was committed since it was begun, by this connection
    // or another one; meanwhile the query answers, and the next copy catches up.
    void copyUsedOnlyWhileCurrent()
    {
        FillCorners(FDm->Db());
        TLibraryRows rows(FDm.get());
        QSignalSpy ready(&rows, &TLibraryRows::Ready);
        const QString pattern = Pattern("čapek");
        QCOMPARE(Show(rows.Query(1, QString(), -1)), Show(SqlRows(*FDm, 1, QString(), -1)));
        QVERIFY(!rows.LastFromCopy());
        QVERIFY(rows.IsBuilding());
        rows.WaitForBuild();
        QCOMPARE(ready.count(), 1);
        QCOMPARE(Show(rows.Query(0, pattern, -1)), Show(SqlRows(*FDm, 0, pattern, -1)));
        QVERIFY(rows.LastFromCopy());

        // A download on this connection: the own view changes at once.
        FDm->Db().Exec(QStringLiteral("update book set dversion = 1 where id = 1"));
        QVERIFY(!rows.IsCurrent());
        const QVector<TBookKey> own = rows.Query(1, QString(), -1);
        QVERIFY(!rows.LastFromCopy());
        QVERIFY(Show(own).split(QLatin1Char(' ')).contains(QStringLiteral("1@10")));
        rows.WaitForBuild();
        QCOMPARE(Show(rows.Query(1, QString(), -1)), Show(own));
        QVERIFY(rows.LastFromCopy());

        // A synchronisation on another connection.
        {
            TSqlDb other;
            other.Open(FDm->DBPath(), TAppConfig::DbPassword());
            Insert(other, {30, "Čapek nový", "", 4, 0, 0, 0, 1, 0, 1});
        }
        QVERIFY(!rows.IsCurrent());
        const QVector<TBookKey> found = rows.Query(0, pattern, -1);
        QVERIFY(!rows.LastFromCopy());
        QVERIFY(Show(found).split(QLatin1Char(' ')).contains(QStringLiteral("30@1")));
        rows.WaitForBuild();
        QCOMPARE(Show(rows.Query(0, pattern, -1)), Show(found));
        QVERIFY(rows.LastFromCopy());

        // Inside a transaction of this connection its writes are not yet the others' to read.
        {
            TSqlTransaction tr(FDm->Db());
            QVERIFY(!rows.IsCurrent());
            rows.Query(0, pattern, -1);
            QVERIFY(!rows.LastFromCopy());
            QVERIFY(!rows.IsBuilding());
        }
        QVERIFY(rows.IsCurrent());

        // A copy begun before a commit is not taken.
        FDm->Db().Exec(QStringLiteral("update book set name = 'Jiné' where id = 30"));
        rows.Update();
        QVERIFY(rows.IsBuilding());
        FDm->Db().Exec(QStringLiteral("update book set name = 'Čapek znovu' where id = 30"));
        rows.WaitForBuild();
        QVERIFY(!rows.IsCurrent());
        QCOMPARE(Show(rows.Query(0, pattern, -1)), Show(SqlRows(*FDm, 0, pattern, -1)));
        QVERIFY(!rows.LastFromCopy());
    }

    // The first rows (a walk of the order index, or the copy once current) are the query's first
    // rows, and the rows read in the background are the query's, for every view and category.
    void firstAndBackgroundRowsAreTheQuerys_data()
    {
        QTest::addColumn<QString>("search");
        for (const char* text : {"", "čapek", "%", "ukázka", "nevypsaná", "žádná"})
            QTest::newRow(*text ? text : "(empty)") << QString::fromUtf8(text);
    }
    void firstAndBackgroundRowsAreTheQuerys()
    {
        QFETCH(QString, search);
        FillCorners(FDm->Db());
        TLibraryRows rows(FDm.get());
        const QString pattern = Pattern(search);
        const auto check = [&](bool AFromCopy) {
            for (int own : {0, 1, 2})
                for (int cat : {-1, 100, 300, 12345}) {
                    const QVector<TBookKey> sql = SqlRows(*FDm, own, pattern, cat);
                    for (int count : {0, 1, 2, 3, 5, 8, 100}) {
                        const QString where = QStringLiteral("own %1 category %2 count %3")
                                                  .arg(own)
                                                  .arg(cat)
                                                  .arg(count);
                        QVERIFY2(Show(rows.FirstRows(own, pattern, cat, count)) ==
                                     Show(sql.mid(0, count)),
                                 qPrintable(where));
                        QCOMPARE(rows.LastFromCopy(), AFromCopy);
                    }
                }
        };
        check(false);
        QVERIFY(!rows.IsBuilding());
        for (int own : {0, 1, 2})
            for (int cat : {-1, 100, 300, 12345}) {
                QObject context;
                QVector<TBookKey> got;
                bool ok = false;
                rows.QueryInBackground(own, pattern, cat, &context,
                                       [&](QVector<TBookKey> ARows, bool AOk) {
                                           got = std::move(ARows);
                                           ok = AOk;
                                       });
                QVERIFY(rows.IsQuerying());
                rows.WaitForBuild();
                QVERIFY(ok);
                QCOMPARE(Show(got), Show(SqlRows(*FDm, own, pattern, cat)));
            }
        // Handing the rows over began a copy.
        QVERIFY(rows.IsCurrent());
        check(true);
    }

    // The first rows of a larger catalogue with many rows of one order, from the database.
    void firstRowsOnGeneratedCatalogue()
    {
        TSqlDb& db = FDm->Db();
        {
            TSqlTransaction tr(db);
            for (int i = 1; i <= 2000; ++i)
                Insert(db, {i, QStringLiteral("Kniha %1").arg(i), "", i % 13 == 0 ? 7 : 4,
                            i % 17 == 0 ? 1 : 0, i % 5 == 0 ? 1 : 0, 0, 1, 0, (i * 7919) % 97});
            tr.Commit();
        }
        TLibraryRows rows(FDm.get());
        for (int own : {0, 1}) {
            const QVector<TBookKey> sql = SqlRows(*FDm, own, QString(), -1);
            for (int count : {1, 50, 97, 500, 5000})
                QCOMPARE(Show(rows.FirstRows(own, QString(), -1, count)), Show(sql.mid(0, count)));
        }
        QVERIFY(!rows.LastFromCopy());
    }

    // Rows read in the background go only to a caller that is still there, and only while they
    // are the latest rows asked for.
    void backgroundRowsOnlyToTheLatestLiveCaller()
    {
        FillCorners(FDm->Db());
        TLibraryRows rows(FDm.get());
        int calls = 0;
        const auto count = [&calls](QVector<TBookKey>, bool) { ++calls; };
        {
            QObject gone;
            rows.QueryInBackground(0, QString(), -1, &gone, count);
        }
        rows.WaitForBuild();
        QCOMPARE(calls, 0);
        QVERIFY(!rows.IsQuerying());

        QObject context;
        rows.QueryInBackground(0, QString(), -1, &context, count);
        rows.Query(1, QString(), -1); // asked later, answered first
        rows.WaitForBuild();
        QCOMPARE(calls, 0);
        QVERIFY(!rows.IsQuerying());

        rows.QueryInBackground(0, QString(), -1, &context, count);
        rows.QueryInBackground(1, QString(), -1, &context, [&](QVector<TBookKey> ARows, bool) {
            calls += 10;
            QCOMPARE(Show(ARows), Show(SqlRows(*FDm, 1, QString(), -1)));
        });
        rows.WaitForBuild();
        QCOMPARE(calls, 10);
    }

    // Its owner going while a copy is being made: the copy is abandoned, nothing is delivered.
    void ownerGoesWhileCopying()
    {
        TSqlDb& db = FDm->Db();
        {
            TSqlTransaction tr(db);
            for (int i = 1; i <= 20000; ++i)
                Insert(db, {i, QStringLiteral("Kniha %1").arg(i), "", 4, 0, 0, 0, 1, 0, i});
            tr.Commit();
        }
        auto rows = std::make_unique<TLibraryRows>(FDm.get());
        rows->Update();
        QVERIFY(rows->IsBuilding());
        rows.reset();
        QCoreApplication::processEvents();
        // The same while rows are being read.
        QObject context;
        bool called = false;
        rows = std::make_unique<TLibraryRows>(FDm.get());
        rows->QueryInBackground(0, QString(), -1, &context,
                                [&called](QVector<TBookKey>, bool) { called = true; });
        rows.reset();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

private:
    std::unique_ptr<QTemporaryDir> FRoot;
    std::unique_ptr<TdmMain> FDm;
};

QTEST_GUILESS_MAIN(TestLibraryIndex)
#include "tst_libraryindex.moc"
