/*
 * Checks TCitation in two ways. ParseAuthors splits a free-text author field into given and family
 * names. Csn690, Apa and BibTex each render one TCitationSource as a reference string. Every case
 * comes from a _data table. People builds the expected names from flat given/family pairs, and
 * Source fills a source with a fixed cited date so the expected strings never depend on today.
 */
#include "store/Citation.h"

#include <QtTest>

// QFETCH and addColumn need these types registered as metatypes.
Q_DECLARE_METATYPE(QList<TPersonName>)
Q_DECLARE_METATYPE(TCitationSource)

namespace {

// Reads the list two items at a time as given name, then family name, and drops an odd last item.
// For example, {"A", "B", "C"} gives one person, given A and family B.
QList<TPersonName> People(const QStringList& AGivenFamily)
{
    QList<TPersonName> people;
    for (int i = 0; i + 1 < AGivenFamily.size(); i += 2)
        people << TPersonName{AGivenFamily[i], AGivenFamily[i + 1]};
    return people;
}

TCitationSource Source(const QString& AAuthor, const QString& ATitle, const QString& APublisher,
                       const QString& AYear, const QString& AIsbn, const QString& AUrl,
                       int APage = 0)
{
    TCitationSource s;
    s.Author = AAuthor;
    s.Title = ATitle;
    s.Publisher = APublisher;
    s.Year = AYear;
    s.Isbn = AIsbn;
    s.Url = AUrl;
    s.Page = APage;
    // The cited date is fixed because it appears in the ČSN "cit." part and the BibTeX urldate.
    s.Cited = QDate(2026, 12, 16);
    return s;
}

} // namespace

class TestCitation : public QObject
{
    Q_OBJECT

private slots:
    // Covers the shapes a field may take. Inverted "Family, Given" entries are split by
    // semicolons, and natural order by commas and the Czech conjunction "a". Academic degrees
    // before or after a name are dropped. A single word becomes a family name with an empty given
    // name. Stray spaces and empty parts are trimmed. A field that holds only degrees yields
    // nobody.
    void authors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TPersonName>>("people");
        QTest::newRow("inverted list") << "Novák, Jan; Dvořáková, Eva Marie"
                                       << People({"Jan", "Novák", "Eva Marie", "Dvořáková"});
        QTest::newRow("inverted single") << "Novák, Jan Karel" << People({"Jan Karel", "Novák"});
        QTest::newRow("natural list")
            << "Jan Novák, Eva Dvořáková" << People({"Jan", "Novák", "Eva", "Dvořáková"});
        QTest::newRow("natural with conjunction")
            << "Jan Novák, Petr Svoboda a Eva Dvořáková"
            << People({"Jan", "Novák", "Petr", "Svoboda", "Eva", "Dvořáková"});
        // Without semicolons, a comma list that alternates family and given names is still read as
        // two inverted names.
        QTest::newRow("two inverted without semicolons")
            << "Novák, Jan, Svoboda, Petr" << People({"Jan", "Novák", "Petr", "Svoboda"});
        QTest::newRow("degrees") << "doc. Ing. Jan Novák, CSc., prof. RNDr. Eva Dvořáková, Ph.D."
                                 << People({"Jan", "Novák", "Eva", "Dvořáková"});
        QTest::newRow("degrees inverted")
            << "Novák, Jan, Ph.D.; Svoboda, Petr" << People({"Jan", "Novák", "Petr", "Svoboda"});
        QTest::newRow("one word") << "Komenský" << People({"", "Komenský"});
        QTest::newRow("spaces and empty parts") << "  Novák ,  Jan ;; " << People({"Jan", "Novák"});
        QTest::newRow("empty") << "" << People({});
        QTest::newRow("degrees only") << "Ing., Ph.D." << People({});
    }
    void authors()
    {
        QFETCH(QString, text);
        QFETCH(QList<TPersonName>, people);
        const QList<TPersonName> parsed = TCitation::ParseAuthors(text);
        // Comparing sizes first makes a short result fail before the loop indexes past its end.
        QCOMPARE(parsed.size(), people.size());
        for (int i = 0; i < people.size(); ++i) {
            QCOMPARE(parsed[i].Given, people[i].Given);
            QCOMPARE(parsed[i].Family, people[i].Family);
        }
    }

    // Each row gives the source and the expected ČSN 690, APA and BibTeX strings. The BibTeX key
    // is the lower-cased family name without diacritics plus the year; with no author, it is the
    // title's first word, as in "sbornik".
    void references_data()
    {
        QTest::addColumn<TCitationSource>("source");
        QTest::addColumn<QString>("csn");
        QTest::addColumn<QString>("apa");
        QTest::addColumn<QString>("bibtex");

        // With a web address, ČSN adds "[online]", the citation date and "Dostupné z:", APA ends
        // with the address, and BibTeX adds url and urldate.
        QTest::newRow("full record")
            << Source("Novák, Jan; Dvořáková, Eva", "Základy matematické analýzy", "Karolinum",
                      "2019", "978-80-246-1234-5", "https://knihovna.example/p/12.zip")
            << "NOVÁK, Jan a Eva DVOŘÁKOVÁ. Základy matematické analýzy [online]. Karolinum, "
               "2019 [cit. 2026-12-16]. ISBN 978-80-246-1234-5. Dostupné z: "
               "https://knihovna.example/p/12.zip"
            << "Novák, J., & Dvořáková, E. (2019). Základy matematické analýzy. Karolinum. "
               "https://knihovna.example/p/12.zip"
            << "@book{novak2019,\n  author = {Novák, Jan and Dvořáková, Eva},\n"
               "  title = {{Základy matematické analýzy}},\n  publisher = {Karolinum},\n"
               "  year = {2019},\n  isbn = {978-80-246-1234-5},\n"
               "  url = {https://knihovna.example/p/12.zip},\n  urldate = {2026-12-16}\n}";
        // A page shows as "s. 45" in ČSN, as a second line with an in-text citation in APA, and as
        // pages in BibTeX. The "ISBN " prefix of the stored value is dropped in BibTeX.
        QTest::newRow("page, no address")
            << Source("Jan Karel Novák", "Fyzika", "Academia", "2001", "ISBN 80-200-0001-1", "", 45)
            << "NOVÁK, Jan Karel. Fyzika. Academia, 2001, s. 45. ISBN 80-200-0001-1."
            << "Novák, J. K. (2001). Fyzika. Academia.\n(Novák, 2001, p. 45)"
            << "@book{novak2001,\n  author = {Novák, Jan Karel},\n  title = {{Fyzika}},\n"
               "  publisher = {Academia},\n  year = {2001},\n  isbn = {80-200-0001-1},\n"
               "  pages = {45}\n}";
        QTest::newRow("only a title")
            << Source("", "Sborník prací", "", "", "000-00-000-0000-0", "") << "Sborník prací."
            << "Sborník prací. (n.d.)."
            << "@book{sbornik,\n  title = {{Sborník prací}}\n}";
        // With four authors, ČSN keeps the first and adds "et al.", while APA lists all four. A
        // non-web address appears in none of the three outputs.
        QTest::newRow("four authors, no publisher, address not web")
            << Source("A. Bek; C. Dub; E. Fik; G. Hon", "Co je to?", "", "2020", "",
                      "file:///etc/passwd", 3)
            << "BEK, A. et al. Co je to? 2020, s. 3."
            << "Bek, A., Dub, C., Fik, E., & Hon, G. (2020). Co je to?\n(Bek et al., 2020, p. 3)"
            << "@book{bek2020,\n  author = {Bek, A. and Dub, C. and Fik, E. and Hon, G.},\n"
               "  title = {{Co je to?}},\n  year = {2020},\n  pages = {3}\n}";
        // Only BibTeX escapes %, &, braces, _ and # with a backslash; the other two styles keep
        // the text as stored. The title sits in double braces so BibTeX keeps its case.
        QTest::newRow("characters BibTeX treats as commands")
            << Source("Novák, Jan", "50 % & {více}_x", "A#B", "2021", "", "")
            << "NOVÁK, Jan. 50 % & {více}_x. A#B, 2021."
            << "Novák, J. (2021). 50 % & {více}_x. A#B."
            << "@book{novak2021,\n  author = {Novák, Jan},\n"
               "  title = {{50 \\% \\& \\{více\\}\\_x}},\n  publisher = {A\\#B},\n"
               "  year = {2021}\n}";
    }
    void references()
    {
        QFETCH(TCitationSource, source);
        QFETCH(QString, csn);
        QFETCH(QString, apa);
        QFETCH(QString, bibtex);
        QCOMPARE(TCitation::Csn690(source), csn);
        QCOMPARE(TCitation::Apa(source), apa);
        QCOMPARE(TCitation::BibTex(source), bibtex);
    }
};

QTEST_GUILESS_MAIN(TestCitation)
#include "tst_citation.moc"
