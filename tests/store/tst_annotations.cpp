/*
 * Tests the annotation store against a SQLite file opened with a key and rebuilt for each test:
 * saving, listing and removing annotations; adding their table to a database built from the older
 * statements; and placing them again in a new version of a book's text. init opens a fresh
 * database and sets up the schema, and cleanup closes it. Make builds an annotation whose place
 * spans its quoted text within one part.
 */
#include "store/Annotations.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The place runs from AStart to AStart plus the quote's length inside part APart, and the version
// is 1. For example, Make(3, 1, 40, "dřívější") gives {1, 40, 1, 48}.
TAnnotation Make(int ABook, int APart, int AStart, const QString& AExact, const QString& ANote = {})
{
    TAnnotation a;
    a.BookId = ABook;
    a.Version = 1;
    a.Place = {APart, AStart, APart, AStart + int(AExact.size())};
    a.Quote.Exact = AExact;
    a.Note = ANote;
    return a;
}

} // namespace

class TestAnnotations : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // One database object serves every test; it is closed after each test and opened fresh before
    // the next.
    TSqlDb FDb;

private slots:
    void init()
    {
        // The file is removed first so each test starts from an empty database.
        QFile::remove(FDir.filePath("a.sqlite"));
        FDb.Open(FDir.filePath("a.sqlite"), QStringLiteral("klic-1234"));
        TdmMain::SetUpSchema(FDb);
    }
    void cleanup() { FDb.Close(); }

    // A database made before highlights existed gains the table and keeps its rows.
    void addedToAnOlderDatabase()
    {
        // The database is rebuilt from CreateStatements alone to stand for one made before
        // highlights existed.
        FDb.Close();
        QFile::remove(FDir.filePath("a.sqlite"));
        FDb.Open(FDir.filePath("a.sqlite"), QStringLiteral("klic-1234"));
        for (const QString& sql : TdmMain::CreateStatements)
            FDb.Exec(sql);
        FDb.Exec(QStringLiteral("INSERT INTO book (id, name) VALUES (7, 'Fyzika')"));
        // SetUpSchema must keep the existing book row and may run more than once on the same file.
        TdmMain::SetUpSchema(FDb);
        TdmMain::SetUpSchema(FDb); // and again at the next start
        TAnnotation a = Make(7, 0, 0, QStringLiteral("text"));
        TAnnotations::Save(FDb, a);
        QCOMPARE(TAnnotations::Of(FDb, 7).size(), 1);
        TSqlStmt q = FDb.Prepare(QStringLiteral("SELECT name FROM book WHERE id = 7"));
        QVERIFY(q.Step());
        QCOMPARE(q.Text(0), QStringLiteral("Fyzika"));
    }

    void saveListRemove()
    {
        TAnnotation later = Make(3, 5, 10, QStringLiteral("pozdější"), QStringLiteral("Poznámka"));
        later.Colour = 2;
        TAnnotation earlier = Make(3, 1, 40, QStringLiteral("dřívější"));
        TAnnotation lost = Make(3, 0, 0, QStringLiteral("ztracená"));
        lost.Found = false;
        TAnnotation other = Make(4, 0, 0, QStringLiteral("jiná kniha"));
        for (TAnnotation* a : {&later, &earlier, &lost, &other})
            TAnnotations::Save(FDb, *a);
        // Save writes the new row's id back into the annotation passed in.
        QVERIFY(later.Id > 0 && earlier.Id > 0 && later.Id != earlier.Id);

        // Reading order; those not found in the version come last.
        QList<TAnnotation> list = TAnnotations::Of(FDb, 3);
        // Book 4's annotation is not in the list. Book 3's come ordered by part and then by start,
        // so part 1 at 40 comes before part 5 at 10.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].Id, earlier.Id);
        QCOMPARE(list[1].Id, later.Id);
        QCOMPARE(list[2].Id, lost.Id);
        QVERIFY(!list[2].Found);
        QCOMPARE(list[1].Note, QStringLiteral("Poznámka"));
        QCOMPARE(list[1].Colour, 2);
        QCOMPARE(list[1].Quote.Exact, QStringLiteral("pozdější"));
        QCOMPARE(list[1].Place, later.Place);
        QVERIFY(list[1].Created.isValid());

        later.Note = QStringLiteral("Opravená poznámka");
        // Saving an annotation that already has an id updates its row in place.
        TAnnotations::Save(FDb, later);
        QCOMPARE(TAnnotations::Of(FDb, 3)[1].Note, QStringLiteral("Opravená poznámka"));
        TAnnotations::Remove(FDb, earlier.Id);
        list = TAnnotations::Of(FDb, 3);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].Id, later.Id);
        QCOMPARE(TAnnotations::Of(FDb, 4).size(), 1);
    }

    // After an update each annotation is placed in the new text; one whose text is gone stays,
    // marked, where it was.
    void reanchorAfterUpdate()
    {
        // In v2 a new first paragraph pushes the old first one to part 1, and the sentence of v1's
        // part 1 is gone.
        const QList<QString> v1 = {
            QStringLiteral("Úvod do kapitoly. Fourierova transformace rozkládá signál."),
            QStringLiteral("Tato věta bude smazána v nové verzi textu."),
        };
        const QList<QString> v2 = {
            QStringLiteral("Nový úvod."),
            QStringLiteral("Úvod do kapitoly. Fourierova transformace rozkládá signál."),
        };
        auto quoted = [&](int APart, const QString& AExact) {
            // Worked numbers: the quote "Fourierova transformace" starts after the 18 characters
            // of "Úvod do kapitoly. ", so its place is {0, 18, 0, 41}.
            TAnnotation a = Make(9, APart, int(v1[APart].indexOf(AExact)), AExact);
            // The bare quote is replaced with one QuoteOf takes from the v1 text at that place;
            // Reanchor searches the new text with it.
            a.Quote = TTextAnchor::QuoteOf(v1, APart, a.Place.Start, a.Place.End);
            TAnnotations::Save(FDb, a);
            return a;
        };
        const TAnnotation moved = quoted(0, QStringLiteral("Fourierova transformace"));
        const TAnnotation deleted = quoted(1, QStringLiteral("bude smazána"));
        // Reanchor should return 1 here, with one annotation found again and one not. The file
        // names are given by part index, so the annotation found in part 1 gets b.html.
        QCOMPARE(TAnnotations::Reanchor(FDb, 9, 2, v2,
                                        {QStringLiteral("a.html"), QStringLiteral("b.html")}),
                 1);
        const QList<TAnnotation> list = TAnnotations::Of(FDb, 9);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].Id, moved.Id);
        QVERIFY(list[0].Found);
        QCOMPARE(list[0].Version, 2);
        // Found at the same offsets, 18 to 41, now in part 1.
        QCOMPARE(list[0].Place, (TTextPlace{1, 18, 1, 41}));
        QCOMPARE(list[0].File, QStringLiteral("b.html"));
        // Placing an annotation again leaves its Modified time unchanged.
        QCOMPARE(list[0].Modified, moved.Modified);
        QCOMPARE(list[1].Id, deleted.Id);
        QVERIFY(!list[1].Found);
        // The annotation that was not found still moves to version 2 and keeps its quote.
        QCOMPARE(list[1].Version, 2);
        QCOMPARE(list[1].Quote.Exact, QStringLiteral("bude smazána"));
        // Placed already: nothing to do.
        QCOMPARE(TAnnotations::Reanchor(FDb, 9, 2, v2), 0);
        QCOMPARE(TAnnotations::Of(FDb, 9)[0].Place, (TTextPlace{1, 18, 1, 41}));
    }
};

QTEST_GUILESS_MAIN(TestAnnotations)
#include "tst_annotations.moc"
