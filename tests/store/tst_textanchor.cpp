/*
 * Tests TTextAnchor, which takes a quote of marked text from one list of page texts and finds it
 * again in another. quoteOf checks QuoteOf on its own. find locates the marked text in the old
 * pages, builds a quote from it with QuoteOf, and passes that quote with a page hint to Find on
 * the new pages. Each data row states the place Find must return, or none. The rows cover moves,
 * rewrites, repeats, text broken differently and matches across a page break.
 */
#include "store/TextAnchor.h"

#include <QtTest>

// Registering both types lets data columns and QFETCH carry them.
Q_DECLARE_METATYPE(TTextPlace)
Q_DECLARE_METATYPE(std::optional<TTextPlace>)

namespace {

// Filler gives the marked sentence context on both sides, and rows that use at rely on the
// sentence starting at Filler.size().
const QString Filler = QStringLiteral(
    "Tato kapitola shrnuje základní pojmy a postupy, které budeme potřebovat dále. ");

} // namespace

class TestTextAnchor : public QObject
{
    Q_OBJECT

private slots:
    void quoteOf()
    {
        const QList<QString> parts = {QStringLiteral("konec první stránky"),
                                      QStringLiteral("Začátek druhé stránky a dál")};
        // Part 1, characters 0 to 7, covers exactly the first word of the second page.
        const TTextQuote quote = TTextAnchor::QuoteOf(parts, 1, 0, 7);
        QCOMPARE(quote.Exact, QStringLiteral("Začátek"));
        // Context runs over to the page before.
        QCOMPARE(quote.Prefix, QStringLiteral("konec první stránky\n"));
        // The suffix is the rest of the same part after the end offset.
        QCOMPARE(quote.Suffix, QStringLiteral(" druhé stránky a dál"));
    }

    // The quote is taken from the old version (part, start, end of the marked text in it) and
    // looked for in the new one.
    void find_data()
    {
        QTest::addColumn<QStringList>("oldParts");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<int>("occurrence"); // which occurrence of marked in the old part
        QTest::addColumn<QStringList>("newParts");
        QTest::addColumn<int>("hint");
        // An empty optional means Find must return no place.
        QTest::addColumn<std::optional<TTextPlace>>("place");

        const QString sentence =
            QStringLiteral("Fourierova transformace rozkládá signál na harmonické složky.");
        const int at = int(Filler.size());
        const int len = int(sentence.size());
        // As the rows use it, a place gives the start part and offset, then the end part and
        // offset.
        QTest::newRow("unchanged") << QStringList{Filler + sentence + Filler} << 0 << sentence << 0
                                   << QStringList{Filler + sentence + Filler} << 0
                                   << std::optional(TTextPlace{0, at, 0, at + len});
        QTest::newRow("moved to another page")
            << QStringList{Filler + sentence + Filler, Filler} << 0 << sentence << 0
            << QStringList{Filler, Filler, Filler + sentence} << 0
            << std::optional(TTextPlace{2, at, 2, at + len});
        // The new opening sentence with its space is 17 characters long, so the unchanged sentence
        // now starts at 17 even though none of its old neighbours remain.
        QTest::newRow("its neighbours rewritten")
            << QStringList{Filler + sentence + Filler} << 0 << sentence << 0
            << QStringList{QStringLiteral("Zcela nový úvod. ") + sentence +
                           QStringLiteral(" Zcela nový závěr.")}
            << 0 << std::optional(TTextPlace{0, 17, 0, 17 + len});
        QTest::newRow("deleted") << QStringList{Filler + sentence + Filler} << 0 << sentence << 0
                                 << QStringList{Filler + Filler} << 0
                                 << std::optional<TTextPlace>();
        // One verb is changed, so the sentence itself no longer matches and no place is expected.
        QTest::newRow("rewritten")
            << QStringList{Filler + sentence + Filler} << 0 << sentence << 0
            << QStringList{Filler +
                           QStringLiteral("Fourierova transformace rozloží signál "
                                          "na harmonické složky.") +
                           Filler}
            << 0 << std::optional<TTextPlace>();

        // The same words twice: the context tells which.
        const QString one =
            QStringLiteral("Jablka jsou červená. Viz obrázek 3. Hrušky jsou zelené.");
        const QString two =
            QStringLiteral("Švestky jsou modré. Viz obrázek 3. Meruňky jsou oranžové.");
        // Occurrence 1 marks the second copy. The new text has a 15-character sentence in front,
        // and within two the marked words run from 20 to 34, hence 15 + one.size() + 1 + 20.
        QTest::newRow("repeated, second by its context")
            << QStringList{one + QLatin1Char(' ') + two} << 0 << QStringLiteral("Viz obrázek 3.")
            << 1 << QStringList{QStringLiteral("Nový odstavec. ") + one + QLatin1Char(' ') + two}
            << 0
            << std::optional(
                   TTextPlace{0, 15 + int(one.size()) + 1 + 20, 0, 15 + int(one.size()) + 1 + 34});
        // Identical context on two pages: the page it was on decides.
        QTest::newRow("repeated, same context, page decides")
            << QStringList{two, two, two} << 1 << QStringLiteral("Viz obrázek 3.") << 0
            << QStringList{Filler, two, two, two} << 2 << std::optional(TTextPlace{2, 20, 2, 34});
        // Two identical pages and a hint of -1 leave nothing to choose by, so no place is
        // expected.
        QTest::newRow("repeated, nothing decides")
            << QStringList{two} << 0 << QStringLiteral("Viz obrázek 3.") << 0
            << QStringList{two, two} << -1 << std::optional<TTextPlace>();

        // How a page's text is broken does not count.
        QTest::newRow("hyphenated at a line end")
            << QStringList{QStringLiteral("Vlastnosti transfor-\nmace jsou tyto.")} << 0
            << QStringLiteral("transfor-\nmace") << 0
            << QStringList{QStringLiteral("Hlavní vlastnosti transformace jsou tyto.")} << 0
            << std::optional(TTextPlace{0, 18, 0, 30});
        // The old text spells fi as one ligature character, so the 14-character quote must match
        // 15 characters in the new text, from 10 to 25.
        QTest::newRow("ligature") << QStringList{QStringLiteral(
                                         "Metoda je velmi oﬁciální v praxi.")}
                                  << 0 << QStringLiteral("velmi oﬁciální") << 0
                                  << QStringList{QStringLiteral("Metoda je velmi oficiální a "
                                                                "spolehlivá v praxi.")}
                                  << 0 << std::optional(TTextPlace{0, 10, 0, 25});
        // The line break becomes a space and the capitals become lower case; the match runs from 6
        // to 41.
        QTest::newRow("line breaks and case")
            << QStringList{QStringLiteral("Úvod. Fourierova Transformace\nje užitečná.")} << 0
            << QStringLiteral("Fourierova Transformace\nje užitečná") << 0
            << QStringList{QStringLiteral("Úvod. fourierova transformace je užitečná.")} << 0
            << std::optional(TTextPlace{0, 6, 0, 41});
        // Each of the three accented letters is written as a base letter plus a combining mark, so
        // the 17 characters of the quote take 20 in the new text.
        QTest::newRow("decomposed accents")
            << QStringList{QStringLiteral("Řeka teče do moře pomalu a klidně dál.")} << 0
            << QStringLiteral("Řeka teče do moře") << 0
            << QStringList{QStringLiteral("R\u030Ceka tec\u030Ce do mor\u030Ce pomalu a klidně.")}
            << 0 << std::optional(TTextPlace{0, 0, 0, 20});
        // Accents dropped outright count as a real difference, so no place is expected.
        QTest::newRow("diacritics differ")
            << QStringList{QStringLiteral("Řeka teče do moře pomalu a klidně dál.")} << 0
            << QStringLiteral("Řeka teče do moře") << 0
            << QStringList{QStringLiteral("Reka tece do more pomalu a klidne dal.")} << 0
            << std::optional<TTextPlace>();
        // The sentence is split over two pages, so the place starts in part 0 at at and ends in
        // part 1 at 28, the length of the second half.
        QTest::newRow("now across a page break")
            << QStringList{Filler + sentence + Filler} << 0 << sentence << 0
            << QStringList{Filler + QStringLiteral("Fourierova transformace rozkládá"),
                           QStringLiteral("signál na harmonické složky.") + Filler}
            << 0 << std::optional(TTextPlace{0, at, 1, 28});
        // A short quote found once but elsewhere, without any of its context, is not taken.
        QTest::newRow("short quote, context gone")
            << QStringList{QStringLiteral("Výsledek je kladný, jak ukazuje tabulka.")} << 0
            << QStringLiteral("kladný") << 0
            << QStringList{QStringLiteral("Nic z toho. Úplně jiný text, kde je číslo kladný "
                                          "zlomek.")}
            << 0 << std::optional<TTextPlace>();
    }
    void find()
    {
        QFETCH(QStringList, oldParts);
        QFETCH(int, part);
        QFETCH(QString, marked);
        QFETCH(int, occurrence);
        QFETCH(QStringList, newParts);
        QFETCH(int, hint);
        QFETCH(std::optional<TTextPlace>, place);
        // Starting from -1 makes the first search begin at 0. Each pass moves past the previous
        // match, so occurrence 1 gives the second match.
        int start = -1;
        for (int i = 0; i <= occurrence; ++i)
            start = int(oldParts[part].indexOf(marked, start + 1));
        // A negative start would mean the row's marked text is not in its old part.
        QVERIFY(start >= 0);
        const TTextQuote quote =
            TTextAnchor::QuoteOf(oldParts, part, start, start + int(marked.size()));
        // The quote's exact text must equal the marked text unchanged, including a hyphen and line
        // break.
        QCOMPARE(quote.Exact, marked);
        const std::optional<TTextPlace> found = TTextAnchor::Find(newParts, quote, hint);
        // Presence is compared first, so found is only dereferenced below when a place is both
        // expected and found.
        QCOMPARE(found.has_value(), place.has_value());
        if (!place)
            return;
        QCOMPARE(found->StartPart, place->StartPart);
        QCOMPARE(found->Start, place->Start);
        QCOMPARE(found->EndPart, place->EndPart);
        QCOMPARE(found->End, place->End);
    }
};

QTEST_GUILESS_MAIN(TestTextAnchor)
#include "tst_textanchor.moc"
