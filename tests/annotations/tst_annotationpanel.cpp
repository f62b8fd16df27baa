/*
 * Tests the annotation list model and the panel built on it. Annotations are saved into a real
 * encrypted database and read back with TAnnotations::Of, so the list gets the same records the
 * readers would give it. listed checks the order, place labels and quotes of TAnnotationList and
 * its colour filter, in Czech and in English. exported checks the Markdown and plain-text export
 * of TAnnotationPanel. panel drives the widget with the mouse and the keyboard. The language is
 * switched per data row and set back to Czech after every test function.
 */
#include "app/core/KvLang.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/AnnotationList.h"
#include "ui/AnnotationPanel.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One annotation to store: the part and start offset of its quote, the quote itself, a colour
// index, a note, whether it was found in the current version, and a file name.
struct TSpec
{
    int Part;
    int Start;
    QString Exact;
    int Colour;
    QString Note;
    bool Found;
    QString File;
};

} // namespace

// Lets QList<TSpec> travel as a column of test data.
Q_DECLARE_METATYPE(QList<TSpec>)

class TestAnnotationPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // One database serves the whole test case; it is opened in initTestCase and closed in
    // cleanupTestCase.
    TSqlDb FDb;
    int FBook = 0;

    // The annotations stored in a real database and read back as the readers read them.
    QList<TAnnotation> Stored(const QList<TSpec>& ASpecs)
    {
        // Each call stores its annotations under a new book id, so annotations from earlier rows
        // or tests never show up in this call's result.
        ++FBook;
        for (const TSpec& s : ASpecs) {
            TAnnotation a;
            a.BookId = FBook;
            a.Version = 2;
            // The place starts and ends in the same part, spanning the quote's length from Start.
            a.Place = {s.Part, s.Start, s.Part, s.Start + int(s.Exact.size())};
            a.Quote.Exact = s.Exact;
            a.Colour = s.Colour;
            a.Note = s.Note;
            a.Found = s.Found;
            a.File = s.File;
            TAnnotations::Save(FDb, a);
        }
        return TAnnotations::Of(FDb, FBook);
    }

    static QStringList Column(const TAnnotationList& AList, int ARole)
    {
        QStringList out;
        // One string per visible row, in the list's own order.
        for (int row = 0; row < AList.rowCount(); ++row)
            out << AList.data(AList.index(row), ARole).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        // The built-in tables are loaded before SetLang, so the "cs" and "en" texts the rows
        // expect exist.
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        TKvLang::Active()->SetLang(QStringLiteral("cs"));
        FDb.Open(FDir.filePath("a.sqlite"), QStringLiteral("klic-1234"));
        // Creates the tables TAnnotations writes to.
        TdmMain::SetUpSchema(FDb);
    }
    // Some rows switch to English; this keeps every test starting in Czech.
    void cleanup() { TKvLang::Active()->SetLang(QStringLiteral("cs")); }
    void cleanupTestCase() { FDb.Close(); }

    void listed_data()
    {
        // places 0 selects pages and 1 files. colour -1 shows every colour, as the first row's
        // four results show.
        QTest::addColumn<int>("places");
        QTest::addColumn<QList<TSpec>>("specs");
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("placesShown");
        QTest::addColumn<QStringList>("quotes");

        // Stored out of order. Parts are shown one-based ("Strana 5" for part 4), and the newline
        // in the first quote is shown as a space.
        const QList<TSpec> pages{
            {4, 10, QStringLiteral("pátá\nstrana"), 1, QStringLiteral("k zkoušce"), true, {}},
            {0, 50, QStringLiteral("druhá věta"), 0, {}, true, {}},
            {0, 5, QStringLiteral("první"), 2, {}, true, {}},
            {1, 0, QStringLiteral("ztracená věta"), 1, {}, false, {}},
        };
        // Reading order by page and place; the one not found last, whatever its old place.
        QTest::newRow("pages in reading order")
            << 0 << pages << -1 << "cs"
            << QStringList{"Strana 1", "Strana 1", "Strana 5", "nenalezeno v této verzi"}
            << QStringList{"první", "druhá věta", "pátá strana", "ztracená věta"};
        // Colour 1 holds the part-4 annotation and the not-found one; the not-found one still goes
        // last.
        QTest::newRow("one colour, the not found one among them")
            << 0 << pages << 1 << "cs" << QStringList{"Strana 5", "nenalezeno v této verzi"}
            << QStringList{"pátá strana", "ztracená věta"};
        QTest::newRow("a colour nobody used")
            << 0 << pages << 3 << "cs" << QStringList{} << QStringList{};
        // Only "druhá věta" has colour 0, and its place label comes in English.
        QTest::newRow("in English")
            << 0 << pages << 0 << "en" << QStringList{"Page 1"} << QStringList{"druhá věta"};
        QTest::newRow("not found in English")
            << 0 << pages << 1 << "en" << QStringList{"Page 5", "not found in this version"}
            << QStringList{"pátá strana", "ztracená věta"};

        const QList<TSpec> files{
            {2, 0, QStringLiteral("ve třetí"), 0, {}, true, QStringLiteral("kap3.html")},
            {0, 0, QStringLiteral("v úvodu"), 0, {}, true, QStringLiteral("uvod.html")},
        };
        // uvod.html gets a display name from SetFileNames. kap3.html gets none, so its file name
        // is shown after "Soubor". Part 0 sorts before part 2.
        QTest::newRow("chapters by name")
            << 1 << files << -1 << "cs" << QStringList{"Úvod", "Soubor kap3.html"}
            << QStringList{"v úvodu", "ve třetí"};
    }
    void listed()
    {
        QFETCH(int, places);
        QFETCH(QList<TSpec>, specs);
        QFETCH(int, colour);
        QFETCH(QString, lang);
        QFETCH(QStringList, placesShown);
        QFETCH(QStringList, quotes);
        TKvLang::Active()->SetLang(lang);
        TAnnotationList list(places ? TAnnotationList::TPlaces::Files
                                    : TAnnotationList::TPlaces::Pages);
        // Only uvod.html has a display name; every other file gets an empty string.
        list.SetFileNames([](const QString& AFile) {
            return AFile == QStringLiteral("uvod.html") ? QStringLiteral("Úvod") : QString();
        });
        list.SetAnnotations(Stored(specs));
        list.SetColourFilter(colour);
        QCOMPARE(Column(list, TAnnotationList::PlaceRole), placesShown);
        QCOMPARE(Column(list, TAnnotationList::QuoteRole), quotes);
        // For each shown row, the id role agrees with At, RowOf maps the id back to the same row,
        // and under a filter the row has the filtered colour.
        for (int row = 0; row < list.rowCount(); ++row) {
            QCOMPARE(list.At(row).Id,
                     list.data(list.index(row), TAnnotationList::IdRole).toLongLong());
            QCOMPARE(list.RowOf(list.At(row).Id), row);
            if (colour >= 0)
                QCOMPARE(list.At(row).Colour, colour);
        }
    }

    void exported_data()
    {
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        // Markdown backslash-escapes *, [, ], _, < and #. Each heading gives the one-based page
        // and the colour's name, the quote follows ">", and each note line ends with two spaces so
        // its line break holds.
        QTest::newRow("markdown")
            << true << "cs"
            << QStringLiteral(
                   "# Zvýraznění a poznámky\n\n"
                   "Novák, Jan. \\*Fyzika\\* \\[online\\]. Praha, 2020.\n\n"
                   "## Strana 2 · Žlutá\n\n> a\\_b \\<i\\> \\# c\n\n"
                   "## Strana 3 · Modrá\n\n> zlom řádku\n\nřádek 1  \n\\*řádek\\* 2  \n\n"
                   "## nenalezeno v této verzi · Růžová\n\n> ztracená\n\n");
        // Plain text is not escaped. The quote is indented four spaces, and the note's first line
        // starts with "Note: ".
        QTest::newRow("plain text in English")
            << false << "en"
            << QStringLiteral("Highlights and notes\n\n"
                              "Novák, Jan. *Fyzika* [online]. Praha, 2020.\n\n"
                              "Page 2 · Yellow\n    a_b <i> # c\n\n"
                              "Page 3 · Blue\n    zlom řádku\nNote: řádek 1\n*řádek* 2\n\n"
                              "not found in this version · Pink\n    ztracená\n\n");
    }
    // Every annotation, whatever the filter shows, under the citation; Markdown shows the
    // texts as they are, not as formatting.
    void exported()
    {
        QFETCH(bool, markdown);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        TKvLang::Active()->SetLang(lang);
        TAnnotationPanel panel(TAnnotationList::TPlaces::Pages);
        // The first quote holds a newline followed by a space, and a soft hyphen. The expected
        // "zlom řádku" shows both collapsed away. Export order is by part, with the not-found
        // annotation last.
        panel.SetAnnotations(Stored({
            {2,
             0,
             QStringLiteral("zlom\n řád\u00ADku"),
             2,
             QStringLiteral("řádek 1\n*řádek* 2"),
             true,
             {}},
            {1, 0, QStringLiteral("a_b <i> # c"), 0, {}, true, {}},
            {0, 0, QStringLiteral("ztracená"), 3, {}, false, {}},
        }));
        // The filter leaves one row, yet the export must hold all three annotations.
        panel.cbColour->setCurrentIndex(panel.cbColour->findData(2));
        QCOMPARE(panel.List()->rowCount(), 1);
        // The first string is written as the line under the heading: escaped in Markdown,
        // unchanged in plain text.
        panel.SetCitation(QStringLiteral("Novák, Jan. *Fyzika* [online]. Praha, 2020."),
                          QStringLiteral("Fyzika"));
        const QString name = FDir.filePath(markdown ? "out.md" : "out.txt");
        QVERIFY(panel.Export(name, markdown));
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
        // A folder that does not exist: no file, and the caller is told.
        QVERIFY(!panel.Export(FDir.filePath("chybi/out.md"), markdown));
    }

    // The panel: the filter from its list, a row activated by click or by the keyboard names
    // its annotation, the row chosen stays chosen when the list is filled again.
    void panel()
    {
        TAnnotationPanel panel(TAnnotationList::TPlaces::Pages);
        panel.resize(300, 500);
        // Before any annotations the empty label is shown and export is disabled. isVisibleTo is
        // used because the panel is not shown yet.
        QVERIFY(panel.lblEmpty->isVisibleTo(&panel));
        QVERIFY(!panel.btnExportMarkdown->isEnabled());
        const QList<TAnnotation> all = Stored({
            {0, 0, QStringLiteral("první"), 0, {}, true, {}},
            {3, 0, QStringLiteral("čtvrtá"), 1, QStringLiteral("pozor"), true, {}},
            {5, 0, QStringLiteral("šestá"), 1, {}, true, {}},
        });
        panel.SetAnnotations(all);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(panel.lvAnnotations->isVisible());
        QVERIFY(!panel.lblEmpty->isVisible());
        QVERIFY(panel.btnExportText->isEnabled());
        // Both controls carry accessible names for screen readers.
        QVERIFY(!panel.lvAnnotations->accessibleName().isEmpty());
        QVERIFY(!panel.cbColour->accessibleName().isEmpty());
        // One entry more than there are colours.
        QCOMPARE(panel.cbColour->count(), 1 + TAnnotationList::ColourCount);

        // Colour 1 leaves "čtvrtá" (part 3) at row 0 and "šestá" (part 5) at row 1.
        panel.cbColour->setCurrentIndex(panel.cbColour->findData(1));
        QCOMPARE(panel.List()->rowCount(), 2);
        QSignalSpy activated(&panel, &TAnnotationPanel::Activated);
        const QRect second = panel.lvAnnotations->visualRect(panel.List()->index(1));
        // A click on the centre of row 1 must activate "šestá", which is all[2].
        QTest::mouseClick(panel.lvAnnotations->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated[0][0].value<TAnnotation>().Id, all[2].Id);

        panel.lvAnnotations->setFocus();
        panel.lvAnnotations->setCurrentIndex(panel.List()->index(0));
        // Return on the current row 0 must activate "čtvrtá", which is all[1].
        QTest::keyClick(panel.lvAnnotations, Qt::Key_Return);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated[1][0].value<TAnnotation>().Id, all[1].Id);

        // Filled again with one more before it: the same annotation stays current.
        QList<TAnnotation> more = all;
        TAnnotation added = all[1];
        // A copy of all[1] with an id no stored annotation has. It keeps colour 1, so it passes
        // the filter.
        added.Id = all[2].Id + 100;
        // Part 1 sorts before all[1]'s part 3, so all[1] moves from row 0 to row 1. The check
        // shows that the selection follows the id, not the row number.
        added.Place.StartPart = 1;
        more.insert(1, added);
        panel.SetAnnotations(more);
        QCOMPARE(panel.List()->At(panel.lvAnnotations->currentIndex().row()).Id, all[1].Id);
    }
};

QTEST_MAIN(TestAnnotationPanel)
#include "tst_annotationpanel.moc"
