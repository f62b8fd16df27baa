/*
 * Checks that TBookMetaData loads one book row by id through the global dmMain module, including
 * its chain of demo records and its Update* writers. Each test first runs init, which opens a
 * TdmMain on one shared temporary folder, points dmMain at it and empties the book table. The test
 * then inserts rows with AddBook or raw SQL, builds a record and compares its getters with what
 * was stored. cleanup destroys the module after each test.
 */
#include "store/BookMetaData.h"
#include "store/DbDateTime.h"
#include "store/DmMain.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestBookMetaData : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object, so every init reopens the same database file; emptying
    // the book table in init keeps one test's rows out of the next.
    QTemporaryDir FRoot;
    std::unique_ptr<TdmMain> FDm;

    // Inserts a minimal row: version 3, dversion 2, format 4 and the name "Kniha <id>". ADemoId
    // goes to demoPublicationId and AIsDemo to isDemo; a null QVariant stores NULL there.
    void AddBook(int AId, int ADemoId, const QVariant& AIsDemo = 0)
    {
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, format, demoPublicationId, "
                     "isDemo) VALUES (?, 3, 2, ?, 4, ?, ?)")
            .BindAll({AId, QString("Kniha %1").arg(AId), ADemoId, AIsDemo})
            .Run();
    }

private slots:
    void init()
    {
        FDm = std::make_unique<TdmMain>(FRoot.path());
        // TBookMetaData reads through the global dmMain, so dmMain must point at this module
        // before any record is built. It also puts the pointer back after emptyRecords sets it to
        // null.
        dmMain = FDm.get();
        FDm->Db().Exec("DELETE FROM book");
    }
    void cleanup() { FDm.reset(); }

    void everyColumnReachesItsProperty()
    {
        // The insert has no column list, so the values follow the table's full order of 29
        // columns. Each column gets a value the others do not share, so a column mapped to the
        // wrong getter shows up as a mismatch.
        FDm->Db().Exec(
            "INSERT INTO book VALUES (10, 4, 3, 'https://l', 'https://c', 'Název', 11, 1, 77, 1, "
            "0, ' t1 t2 ', 1, 1, 1, 0, 123456, 9, 'Anotace', 'Autor', 'Nakladatel', '2021', "
            "'978-80', '2024-05-06 07:08:09.000', 'Kategorie', 0, 250, 0, 'EN')");
        const TBookMetaData r(10);
        QCOMPARE(r.BookId(), 10);
        QCOMPARE(r.Version(), 4);
        QCOMPARE(r.DVersion(), 3);
        QCOMPARE(r.Link(), QString("https://l"));
        QCOMPARE(r.Cover(), QString("https://c"));
        QCOMPARE(r.Name(), QString("Název"));
        QCOMPARE(r.Format(), 11);
        QCOMPARE(r.DCover(), 1);
        QCOMPARE(r.CategoryId(), 77);
        QCOMPARE(r.Encrypted(), 1);
        QCOMPARE(r.IsFree(), 0);
        // Tags keep their surrounding spaces; library searches such as "% bio %" match whole words
        // against them.
        QCOMPARE(r.Tags(), QString(" t1 t2 "));
        QCOMPARE(r.Approved(), 1);
        QCOMPARE(r.LoginRequired(), 1);
        QCOMPARE(r.AccessAllowed(), 1);
        QCOMPARE(r.AccessAllowedOnDevice(), 0);
        QCOMPARE(r.FileSize(), 123456);
        QCOMPARE(r.BookOrder(), 9);
        QCOMPARE(r.Annotation(), QString("Anotace"));
        QCOMPARE(r.Author(), QString("Autor"));
        QCOMPARE(r.Publisher(), QString("Nakladatel"));
        QCOMPARE(r.Year(), QString("2021"));
        QCOMPARE(r.Isbn(), QString("978-80"));
        QCOMPARE(r.LastUpdate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        QCOMPARE(r.Category(), QString("Kategorie"));
        QCOMPARE(r.DemoPublicationId(), 0);
        QCOMPARE(r.Price(), 250);
        QVERIFY(!r.IsDemo());
        // A demoPublicationId of 0 loads no demo record.
        QVERIFY(!r.DemoMetaData());

        // The library query's rows fill a record the same way.
        TSqlStmt q = FDm->QueryBooks(0, "", -1);
        QVERIFY(q.Step());
        TBookMetaData fromRow;
        fromRow.LoadFromRow(q);
        QCOMPARE(fromRow.BookId(), 10);
        QCOMPARE(fromRow.Annotation(), r.Annotation());
        QCOMPARE(fromRow.LastUpdate(), r.LastUpdate());
    }

    void emptyRecords_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("stored");
        QTest::newRow("id 0") << 0 << false;
        QTest::newRow("id not in book") << 42 << false;
        QTest::newRow("id stored twice") << 43 << true;
    }
    // Id 0, an id with no row and an id stored in two rows all give a record that is empty apart
    // from BookId. A duplicated id is treated like a missing one rather than taking either row.
    void emptyRecords()
    {
        QFETCH(int, id);
        QFETCH(bool, stored);
        if (stored) {
            AddBook(id, 0);
            AddBook(id, 0);
        }
        // Id 0 runs no query: it works without a data module.
        if (id == 0)
            dmMain = nullptr;
        const TBookMetaData r(id);
        QCOMPARE(r.BookId(), id);
        QCOMPARE(r.Version(), 0);
        QCOMPARE(r.Name(), QString());
        QVERIFY(!r.LastUpdate().isValid());
        QVERIFY(!r.IsDemo());
        QVERIFY(!r.DemoMetaData());
    }

    void isDemo_data()
    {
        QTest::addColumn<QVariant>("column");
        QTest::addColumn<bool>("isDemo");
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("0") << QVariant(0) << false;
        // A NULL isDemo reads as false, the same as 0.
        QTest::newRow("NULL") << QVariant() << false;
    }
    void isDemo()
    {
        QFETCH(QVariant, column);
        QFETCH(bool, isDemo);
        AddBook(5, 0, column);
        QCOMPARE(TBookMetaData(5).IsDemo(), isDemo);
    }

    // Book 1 points to demo 2, which carries isDemo 1. Book 3 points to 99, which has no row, yet
    // it still gets a demo record with id 99 and empty fields. A non-null DemoMetaData therefore
    // does not prove that the demo row exists.
    void demoRecord()
    {
        AddBook(1, 2);
        AddBook(2, 0, 1);
        AddBook(3, 99); // its demo row is missing
        const TBookMetaData withDemo(1);
        QVERIFY(withDemo.DemoMetaData());
        QCOMPARE(withDemo.DemoMetaData()->BookId(), 2);
        QCOMPARE(withDemo.DemoMetaData()->Name(), QString("Kniha 2"));
        QVERIFY(withDemo.DemoMetaData()->IsDemo());
        const TBookMetaData missingDemo(3);
        QVERIFY(missingDemo.DemoMetaData());
        QCOMPARE(missingDemo.DemoMetaData()->BookId(), 99);
        QCOMPARE(missingDemo.DemoMetaData()->Name(), QString());
    }

    void markersWriteTheRowAndReload()
    {
        AddBook(1, 2);
        AddBook(2, 0, 1);
        TBookMetaData r(1);
        r.DemoMetaData()->UpdateDVersion(5);
        QCOMPARE(r.DemoMetaData()->DVersion(), 5);
        // Changed behind the record's back: only a reload of the demo shows it.
        FDm->Db().Exec("UPDATE book SET dversion = 6 WHERE id = 2");
        QCOMPARE(r.DemoMetaData()->DVersion(), 5);
        // Writing the parent's dversion also reloads its demo record from the table. That is why
        // the demo then shows the 6 set by SQL, not the 5 it held in memory.
        r.UpdateDVersion(0);
        QCOMPARE(r.DVersion(), 0);
        QVERIFY(r.DemoMetaData());
        QCOMPARE(r.DemoMetaData()->DVersion(), 6);
        r.UpdateDCover(1);
        QCOMPARE(r.DCover(), 1);
        // Each writer changes only its own row: book 1 gets dversion 0 and dcover 1, while book 2
        // keeps the 6 set directly.
        QCOMPARE(FDm->Db().Scalar("SELECT dversion FROM book WHERE id = 1").toInt(), 0);
        QCOMPARE(FDm->Db().Scalar("SELECT dcover FROM book WHERE id = 1").toInt(), 1);
        QCOMPARE(FDm->Db().Scalar("SELECT dversion FROM book WHERE id = 2").toInt(), 6);
    }

    void demoLinksThatCycleAreCut_data()
    {
        // Traced cases: {2, 1} gives 1→2, and the link back to 1 is cut, so 2 records. {2, 3, 2}
        // gives 1→2→3, and the repeated 2 is cut, so 3 records. In the long chain book i points to
        // i + 1, so only the depth cap ends the chain, at MaxDemoDepth + 1 records.
        QTest::addColumn<QList<int>>("demoOf"); // demoOf[i] is the demo id of book i + 1
        QTest::addColumn<int>("depth");         // records in the loaded chain
        QTest::newRow("own id") << QList<int>{1} << 1;
        QTest::newRow("two back to the first") << QList<int>{2, 1} << 2;
        QTest::newRow("three back to the second") << QList<int>{2, 3, 2} << 3;
        QList<int> longChain;
        for (int i = 1; i <= 30; ++i)
            longChain << i + 1;
        QTest::newRow("long chain") << longChain << TBookMetaData::MaxDemoDepth + 1;
    }
    void demoLinksThatCycleAreCut()
    {
        QFETCH(QList<int>, demoOf);
        QFETCH(int, depth);
        for (int i = 0; i < demoOf.size(); ++i)
            AddBook(i + 1, demoOf.at(i));
        const TBookMetaData r(1);
        int n = 0;
        // Counts records by following DemoMetaData until it returns null.
        for (const TBookMetaData* p = &r; p; p = p->DemoMetaData())
            ++n;
        QCOMPARE(n, depth);
    }
};

QTEST_GUILESS_MAIN(TestBookMetaData)
#include "tst_bookmetadata.moc"
