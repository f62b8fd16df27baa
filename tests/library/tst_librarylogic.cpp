// The library's rules without a window: grid arithmetic, count texts, query parameters, the
// tile's decision tables, the category tree and case-insensitive search.
#include "LibraryFixture.h"

#include "app/core/KvLang.h"
#include "store/BookMetaData.h"
#include "store/CategoryTree.h"
#include "ui/CoverRules.h"
#include "ui/GridLayout.h"
#include "ui/LibraryQuery.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets TTestBook travel through a QTest data column, as commands_data needs.
Q_DECLARE_METATYPE(TTestBook)

namespace {

// Renders a tree as sibling names separated by spaces, recursing one level per call and putting
// each node's children in parentheses right after it. For example, Věda with children Fyzika
// (holding Kvantová) and Chemie gives "Věda(Fyzika(Kvantová) Chemie)".
QString Describe(const QList<TCategoryNode>& ANodes)
{
    QStringList parts;
    for (const TCategoryNode& n : ANodes)
        parts << (n.Children.isEmpty()
                      ? n.Name
                      : n.Name + QLatin1Char('(') + Describe(n.Children) + QLatin1Char(')'));
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Checks rules that need no window. One TdmMain over a temporary directory serves every case, and
// init empties the catalogue tables before each data row.
class TestLibraryLogic : public QObject
{
    Q_OBJECT

    QTemporaryDir FRoot;
    // initTestCase also stores the raw pointer in the global dmMain, so that pointer is valid only
    // until cleanupTestCase resets this member.
    std::unique_ptr<TdmMain> FDm;

    // Takes the same two steps as the window: TLibraryQuery::For turns the view, the raw search
    // text and the category into Own, a wrapped Search pattern and IdCat, and then the data module
    // runs the query.
    QList<int> Query(int AFilter, const QString& ASearch, int ACategory)
    {
        const TLibraryQuery q = TLibraryQuery::For(AFilter, ASearch, ACategory);
        return FDm->QueryBookIds(q.Own, q.Search, q.IdCat);
    }

private slots:
    void initTestCase()
    {
        // Tables and Czech are set before anything else, because every count text compared below
        // is Czech.
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        TKvLang::Active()->SetLang(QStringLiteral("cs"));
        FDm = std::make_unique<TdmMain>(FRoot.path());
        dmMain = FDm.get();
    }
    void init()
    {
        // Rows are inserted with fixed ids in every data row, so the previous row's books and
        // links must go first or they would join the results.
        for (const char* table : {"book", "category", "bookcat"})
            FDm->Db().Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { FDm.reset(); }

    // Each row gives a window width and the expected column count, side gap and x of every cell in
    // the first row. At 600 there are 3 columns, a gap of 40 and cells 200 apart (40, 240, 440);
    // at 700 there are 4 columns, a gap of 15 and cells 175 apart.
    void gridArithmetic_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QList<int>>("xs");
        QTest::newRow("600") << 600.0 << 3 << 40 << QList<int>{40, 240, 440};
        QTest::newRow("640") << 640.0 << 4 << 0 << QList<int>{0, 160, 320, 480};
        QTest::newRow("700") << 700.0 << 4 << 15 << QList<int>{15, 190, 365, 540};
        QTest::newRow("799") << 799.0 << 4 << 39 << QList<int>{39, 238, 437, 636};
        QTest::newRow("800") << 800.0 << 5 << 0 << QList<int>{0, 160, 320, 480, 640};
        // 640.5 must give exactly what 640 gives, so a half pixel is rounded down to the even 640
        // and not up to 641.
        QTest::newRow("halves to even") << 640.5 << 4 << 0 << QList<int>{0, 160, 320, 480};
        QTest::newRow("narrow") << 100.0 << 1 << 0 << QList<int>{0};
    }
    void gridArithmetic()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(int, gap);
        QFETCH(QList<int>, xs);
        const TGridLayout g(width);
        QCOMPARE(g.Columns(), columns);
        QCOMPARE(g.Gap(), gap);
        // Every cell of the first row lies at y 90, and the row after it starts 192 lower.
        for (int i = 0; i < xs.size(); ++i)
            QCOMPARE(g.CellPos(i), QPoint(xs[i], 90));
        // The next row starts at the left again, one cell lower.
        QCOMPARE(g.CellPos(columns), QPoint(xs[0], 90 + 192));
        // A point 5 px inside the last cell of the first row hits index columns-1; a point inside
        // the left gap hits no cell (-1).
        QCOMPARE(g.CellAt(QPoint(xs.last() + 5, 95), columns), columns - 1);
        if (gap > 0)
            QCOMPARE(g.CellAt(QPoint(gap - 1, 95), columns), -1);
    }

    // At 600 wide there are 3 per row, so BottomMarginTop rounds the item count up to whole rows:
    // 1 to 3 items end at 90+192=282, 4 items at 474, and ContentHeight adds 65 below that (539).
    // No items give 0.
    void gridRowsAndSpacer()
    {
        const TGridLayout g(600);
        QCOMPARE(g.BottomMarginTop(0), 0);
        QCOMPARE(g.BottomMarginTop(1), 90 + 192);
        QCOMPARE(g.BottomMarginTop(3), 90 + 192);
        QCOMPARE(g.BottomMarginTop(4), 90 + 2 * 192);
        QCOMPARE(g.ContentHeight(4), 90 + 2 * 192 + 65);
        int first = 0, last = 0;
        // VisibleRange maps a vertical span and an item count to the first and last item index;
        // 0..300 touches rows 0 and 1, which at 3 per row are items 0 to 5.
        g.VisibleRange(0, 300, 100, first, last); // rows 0 and 1
        QCOMPARE(first, 0);
        QCOMPARE(last, 5);
        // 500..700 touches rows 2 and 3, items 6 to 11, but with only 7 items the last index is
        // cut to 6.
        g.VisibleRange(500, 700, 7, first, last); // rows 2 and 3, clipped to 7 cells
        QCOMPARE(first, 6);
        QCOMPARE(last, 6);
        // A span ending at 80 lies wholly above the first row's top at 90, so an empty range comes
        // back as first > last.
        g.VisibleRange(0, 80, 10, first, last); // above the first row
        QVERIFY(first > last);
    }

    // Zero has its own sentence, 1 to 4 take "publikace" and 5 or more take "publikací"; 1234
    // takes "publikací" too, so the form depends on the whole number and not on its last digit.
    void countText_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QStringLiteral("Nebyla nalezena žádná publikace");
        QTest::newRow("1") << 1 << QStringLiteral("Celkem je k dispozici 1 publikace");
        QTest::newRow("4") << 4 << QStringLiteral("Celkem je k dispozici 4 publikace");
        QTest::newRow("5") << 5 << QStringLiteral("Celkem je k dispozici 5 publikací");
        QTest::newRow("1234") << 1234 << QStringLiteral("Celkem je k dispozici 1234 publikací");
    }
    void countText()
    {
        QFETCH(int, rows);
        QFETCH(QString, text);
        QCOMPARE(TLibraryQuery::BookCountText(rows), text);
    }
    void countTextTranslated()
    {
        // TKvLang::Active is shared by all cases, so the language is set back to Czech for the
        // cases that follow.
        TKvLang::Active()->SetLang(QStringLiteral("en"));
        QCOMPARE(TLibraryQuery::BookCountText(5),
                 QStringLiteral("Overall there are 5 publications available"));
        TKvLang::Active()->SetLang(QStringLiteral("cs"));
    }

    // Each row runs against the eight books inserted in queryParameters. The library view (0)
    // lists ids 1 to 5 and 7, leaving out the demo 6 and the format-3 book 8; the my-books view
    // (1) lists only 2, 3 and 4.
    void queryParameters_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("category");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("library") << 0 << QString() << -1 << QList<int>{1, 2, 3, 4, 5, 7};
        QTest::newRow("my books") << 1 << QString() << -1 << QList<int>{2, 3, 4};
        QTest::newRow("search name") << 0 << QStringLiteral("kafka") << -1 << QList<int>{1};
        QTest::newRow("search tags") << 0 << QStringLiteral("poezie") << -1 << QList<int>{3};
        QTest::newRow("non-ASCII, other case")
            << 0 << QStringLiteral("ŽLUŤOUČKÝ") << -1 << QList<int>{2};
        // A % typed by the user stays a wildcard inside the wrapped pattern: "%K%a%" finds Kafka,
        // Sbírka and Kniha.
        QTest::newRow("percent wildcard")
            << 0 << QStringLiteral("K%a") << -1 << QList<int>{1, 3, 5};
        QTest::newRow("underscore wildcard") << 0 << QStringLiteral("k_fka") << -1 << QList<int>{1};
        QTest::newRow("category") << 0 << QString() << 10 << QList<int>{1, 2};
        // Book 3 is linked only to 11, a child of 10, and "category" above shows that 10 lists
        // only 1 and 2, so a category filter takes direct links only.
        QTest::newRow("category not its children") << 0 << QString() << 11 << QList<int>{3};
        // The three filters combine: my books, "kůň" and category 10 leave only book 2.
        QTest::newRow("all three") << 1 << QStringLiteral("kůň") << 10 << QList<int>{2};
        QTest::newRow("nothing") << 0 << QStringLiteral("xyz") << -1 << QList<int>{};
    }
    void queryParameters()
    {
        QFETCH(int, filter);
        QFETCH(QString, search);
        QFETCH(int, category);
        QFETCH(QList<int>, ids);
        TSqlDb& db = FDm->Db();
        // Ordered by publication order, not by id.
        AddTestBook(db, {.Id = 1, .Name = "Kafka: Proměna", .Order = 1});
        AddTestBook(db, {.Id = 2, .Name = "Příliš žluťoučký kůň", .Order = 2, .DVersion = 1});
        AddTestBook(db, {.Id = 3, .Name = "Sbírka", .Order = 3, .IsFree = 0, .Tags = "poezie"});
        AddTestBook(db, {.Id = 4, .Name = "S demem", .Order = 4, .DemoId = 6});
        AddTestBook(db, {.Id = 5, .Name = "Kniha", .Order = 5, .Format = 11});
        AddTestBook(db, {.Id = 6, .Name = "Demo", .Order = 6, .IsDemo = 1, .DVersion = 1});
        // Book 7 has order 0, the lowest, so it comes first in any result that holds it although
        // its id is the highest.
        AddTestBook(db, {.Id = 7, .Name = "EPUB?", .Order = 0, .Format = 12});
        AddTestBook(db, {.Id = 8, .Name = "Neznámý formát", .Order = 8, .Format = 3});
        AddTestCategory(db, 10, 0, "Próza", {1, 2});
        AddTestCategory(db, 11, 10, "Poezie", {3});
        // The data rows list ids in ascending order, so 7 is moved to the front to match the order
        // sort.
        QList<int> expected = ids;
        // 7 has the lowest order.
        if (expected.contains(7)) {
            expected.removeAll(7);
            expected.prepend(7);
        }
        QCOMPARE(Query(filter, search, category), expected);
    }

    void queryParametersAreBuilt()
    {
        // For wraps the text in % on both ends and leaves _ and % inside it as they are; a null
        // search stays empty instead of becoming "%%".
        const TLibraryQuery q = TLibraryQuery::For(1, QStringLiteral("a_b"), 12);
        QCOMPARE(q.Own, 1);
        QCOMPARE(q.Search, QStringLiteral("%a_b%"));
        QCOMPARE(q.IdCat, 12);
        QVERIFY(TLibraryQuery::For(0, QString(), -1).Search.isEmpty());
    }

    // Rows for the LIKE used by the queries. Case folding reaches Czech and Greek letters, but
    // accents still count and ß is not folded into SS. Without %, a pattern is anchored at both
    // ends.
    void unicodeLike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        QTest::newRow("czech upper/lower") << "Čapek"
                                           << "%čap%" << true;
        QTest::newRow("lower in upper") << "ŘEŠENÍ ÚLOH"
                                        << "%řešení%" << true;
        QTest::newRow("ascii") << "Hello"
                               << "h_llo" << true;
        QTest::newRow("accent is not ignored") << "Čapek"
                                               << "%capek%" << false;
        QTest::newRow("greek") << "ΣΟΦΙΑ"
                               << "%σοφια%" << true;
        QTest::newRow("german sharp s stays") << "Straße"
                                              << "%STRASSE%" << false;
        QTest::newRow("anchored") << "ab"
                                  << "b%" << false;
        QTest::newRow("percent at both ends") << "abc"
                                              << "%%" << true;
        QTest::newRow("underscore one char") << "ž"
                                             << "_" << true;
        // For "aaab" to match, the last % must stop before the final "ab"; a matcher that lets %
        // take all it can would report no match.
        QTest::newRow("backtracking") << "aaab"
                                      << "%a%ab" << true;
        // An empty pattern does not match "x".
        QTest::newRow("empty pattern") << "x"
                                       << "" << false;
    }
    void unicodeLike()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        const QVariant v = FDm->Db().Scalar(QStringLiteral("select ? like ?"), {text, pattern});
        QCOMPARE(v.toInt() == 1, match);
        // LIKE with a null operand yields SQL null; either a null or an invalid QVariant is
        // accepted, depending on how Scalar reports it.
        const QVariant nullLike = FDm->Db().Scalar(QStringLiteral("select null like 'a'"));
        QVERIFY(nullLike.isNull() || !nullLike.isValid());
    }
    void unicodeLikeEscape()
    {
        // With escape '!', "!%" is a literal percent, so the pattern needs "0%" followed later by
        // "čist" in any case: "100% Čistý" has both, while "100 Čistý" lacks the percent and gives
        // 0.
        const QVariant v =
            FDm->Db().Scalar(QStringLiteral("select ? like ? escape '!'"),
                             {QStringLiteral("100% Čistý"), QStringLiteral("%0!%%čist%")});
        QCOMPARE(v.toInt(), 1);
        const QVariant w = FDm->Db().Scalar(QStringLiteral("select ? like ? escape '!'"),
                                            {QStringLiteral("100 Čistý"), QStringLiteral("%0!%%")});
        QCOMPARE(w.toInt(), 0);
    }

    // In these rows a running download gives ribbon 3 whatever the rest; otherwise access of 0 or
    // -1 on the device gives 4, and with access a DVersion of 0 gives 0, equal versions 1, an
    // older download 2 and a download newer than the server -1.
    void ribbons_data()
    {
        QTest::addColumn<int>("onDevice");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("dversion");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("ribbon");
        QTest::newRow("downloading wins") << 0 << 2 << 1 << true << 3;
        QTest::newRow("no access") << 0 << 2 << 2 << false << 4;
        QTest::newRow("no access, negative") << -1 << 2 << 0 << false << 4;
        QTest::newRow("not downloaded") << 1 << 2 << 0 << false << 0;
        QTest::newRow("current") << 1 << 2 << 2 << false << 1;
        QTest::newRow("outdated") << 1 << 3 << 2 << false << 2;
        QTest::newRow("newer than server: keep") << 1 << 2 << 3 << false << -1;
    }
    void ribbons()
    {
        QFETCH(int, onDevice);
        QFETCH(int, version);
        QFETCH(int, dversion);
        QFETCH(bool, loading);
        QFETCH(int, ribbon);
        // The same table is checked twice, first from raw values and then through TBookMetaData
        // read back from a stored row.
        QCOMPARE(TCoverRules::StatusRibbon(onDevice, version, dversion, loading), ribbon);
        // Approved = 0 also makes the stored book show the not-approved mark checked below.
        AddTestBook(FDm->Db(), {.Id = 1,
                                .Name = "K",
                                .Version = version,
                                .DVersion = dversion,
                                .OnDevice = onDevice,
                                .Approved = 0});
        const TBookMetaData m(1);
        QCOMPARE(TCoverRules::StatusRibbon(m, loading), ribbon);
        QVERIFY(TCoverRules::ShowsNotApproved(m));
    }

    void commands_data()
    {
        // Visible items, then those of them that are enabled, as letters:
        // D detail, B buy, S download, R read, U update, X remove, and lower case for the demo.
        QTest::addColumn<TTestBook>("book");
        QTest::addColumn<int>("demoVersion"); // -1 no demo
        QTest::addColumn<int>("demoDVersion");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("enabledItems");
        // Templates that commands completes with Id and Name; the fields not named keep the
        // TTestBook defaults, so stored and outdated are also free and allowed on the device.
        const TTestBook paidNoAccess{.IsFree = 0, .OnDevice = 0};
        const TTestBook freeNew{.IsFree = 1, .OnDevice = 1};
        const TTestBook stored{.Version = 2, .DVersion = 2};
        const TTestBook outdated{.Version = 3, .DVersion = 2};
        QTest::newRow("paid, no access") << paidNoAccess << -1 << 0 << true << "DB"
                                         << "DB";
        QTest::newRow("free, not stored") << freeNew << -1 << 0 << true << "DS"
                                          << "DS";
        QTest::newRow("stored") << stored << -1 << 0 << true << "DRX"
                                << "DRX";
        QTest::newRow("outdated") << outdated << -1 << 0 << true << "DRUX"
                                  << "DRUX";
        // Not enabled, with a demo: the demo's download (s) is visible but disabled, while detail
        // and buy stay enabled.
        QTest::newRow("downloading: only detail and buy")
            << TTestBook{.IsFree = 0, .OnDevice = 0} << 1 << 0 << false << "DBs"
            << "DB";
        // When not enabled, an outdated book keeps every item visible but leaves only detail
        // enabled.
        QTest::newRow("outdated while downloading") << outdated << -1 << 0 << false << "DRUX"
                                                    << "D";
        QTest::newRow("demo not stored") << freeNew << 1 << 0 << true << "DSs"
                                         << "DSs";
        QTest::newRow("demo stored") << freeNew << 2 << 2 << true << "DSrx"
                                     << "DSrx";
        // A downloaded demo that is older than the server's demo shows its own download and update
        // items next to each other.
        QTest::newRow("outdated demo: download next to update")
            << freeNew << 3 << 2 << true << "DSsrux"
            << "DSsrux";
        // A paid book without access here but with a downloaded version shows buy together with
        // read and remove.
        QTest::newRow("paid with access on another device only")
            << TTestBook{.DVersion = 1, .IsFree = 0, .OnDevice = 0} << -1 << 0 << true << "DBRX"
            << "DBRX";
    }
    void commands()
    {
        QFETCH(TTestBook, book);
        QFETCH(int, demoVersion);
        QFETCH(int, demoDVersion);
        QFETCH(bool, enabled);
        QFETCH(QString, visible);
        QFETCH(QString, enabledItems);
        book.Id = 1;
        book.Name = "K";
        // The demo row goes in first and the book points at id 2, so TBookMetaData(1) can reach
        // its demo.
        if (demoVersion >= 0) {
            book.DemoId = 2;
            AddTestBook(FDm->Db(), {.Id = 2,
                                    .Name = "Demo",
                                    .IsDemo = 1,
                                    .Version = demoVersion,
                                    .DVersion = demoDVersion});
        }
        AddTestBook(FDm->Db(), book);
        const TBookMetaData m(1);
        const TCoverRules::TCommands c = TCoverRules::Commands(m, enabled);
        // The letters must follow the order of the TCoverRules command indexes, and the loop reads
        // CommandCount of them, so the string needs at least that many.
        const QString letters = QStringLiteral("DBSRUXsrux");
        QString v, e;
        for (int i = 0; i < TCoverRules::CommandCount; ++i) {
            if (c[i].Visible)
                v += letters[i];
            // An item counts as enabled only when it is also visible, so a hidden but enabled
            // command never shows in enabledItems.
            if (c[i].Visible && c[i].Enabled)
                e += letters[i];
        }
        QCOMPARE(v, visible);
        QCOMPARE(e, enabledItems);
        // The demo separator is expected exactly when the case added a demo row.
        QCOMPARE(TCoverRules::ShowsDemoSeparator(m), demoVersion >= 0);
    }

    void categoryTree_data()
    {
        // Names are matched with LIKE, and a child is kept only when it and every ancestor match:
        // "a" keeps Věda, Fyzika and Kvantová but drops Chemie and Umění, and "Kvant" finds
        // nothing because Věda and Fyzika do not match it.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("tree");
        QTest::newRow("all") << QString() << "Věda(Fyzika(Kvantová) Chemie) Umění";
        QTest::newRow("filter keeps matching parents only") << "a"
                                                            << "Věda(Fyzika(Kvantová))";
        QTest::newRow("child without its parent") << "Kvant"
                                                  << "";
        // "VĚDA" finds Věda, so the filter folds case beyond ASCII.
        QTest::newRow("case beyond ASCII") << "VĚDA"
                                           << "Věda";
        QTest::newRow("underscore wildcard") << "Um_n"
                                             << "Umění";
        QTest::newRow("percent wildcard") << "V%a"
                                          << "Věda";
        QTest::newRow("nothing") << "zzz"
                                 << "";
    }
    void categoryTree()
    {
        QFETCH(QString, filter);
        QFETCH(QString, tree);
        TSqlDb& db = FDm->Db();
        // Book 1 is ordinary and readable, 2 is a demo and 3 has the format 3 that the comment
        // below calls unreadable; only categories that reach book 1 through themselves and their
        // parents are listed.
        AddTestBook(db, {.Id = 1, .Name = "a"});
        AddTestBook(db, {.Id = 2, .Name = "demo", .IsDemo = 1});
        AddTestBook(db, {.Id = 3, .Name = "bad format", .Format = 3});
        AddTestCategory(db, 1, 0, "Věda", {1});
        AddTestCategory(db, 2, 1, "Fyzika", {1});
        AddTestCategory(db, 3, 2, "Kvantová", {1});
        AddTestCategory(db, 4, 1, "Chemie", {1});
        AddTestCategory(db, 5, 0, "Umění", {1});
        // Not listed: only a demo, only an unreadable format, nothing at all, and a child
        // with publications under a parent without any.
        AddTestCategory(db, 6, 0, "Jen demo", {2});
        AddTestCategory(db, 7, 0, "Jen formát 3", {3});
        AddTestCategory(db, 8, 0, "Prázdná");
        AddTestCategory(db, 9, 8, "Pod prázdnou", {1});
        // A category that is its own parent does not recurse for ever.
        AddTestCategory(db, 10, 10, "Smyčka", {1});
        QCOMPARE(Describe(TCategoryTree::Build(db, filter)), tree);
        // CategoryCount counts all ten rows, including those that Build leaves out.
        QCOMPARE(TCategoryTree::CategoryCount(db), 10);
    }
};

QTEST_MAIN(TestLibraryLogic)
#include "tst_librarylogic.moc"
