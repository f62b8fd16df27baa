// The full-text index: the text kept of pages and web book files, the query's semantics on a
// real keyed index, the indexer on real PDFs read by the page-text program and real web books,
// removal, update, and a kill during indexing.
#include "fulltext/FtHtmlText.h"
#include "fulltext/FtIndex.h"
#include "fulltext/FtIndexer.h"
#include "fulltext/FtSearchJob.h"
#include "fulltext/FtStoredText.h"
#include "fulltext/FtText.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include "../readers/PdfFixtures.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <csignal>
#include <optional>

namespace {

const QString kProgram = QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext");
const QString kKey = QStringLiteral("test-key-1234");

using THitSet = QSet<QPair<int, int>>; // book, part

THitSet HitsOf(const QList<TFtGroup>& AGroups)
{
    THitSet out;
    for (const TFtGroup& g : AGroups)
        for (const TFtHit& h : g.Hits)
            out.insert({g.BookId, h.Part});
    return out;
}

// A data folder with a catalogue and books in it.
struct TLibrary
{
    QTemporaryDir Dir;
    std::unique_ptr<TdmMain> Dm;
    TLibrary() { Dm = std::make_unique<TdmMain>(Dir.path()); }
    TFtSources Sources() const
    {
        return TFtSources{Dm->DBPath(), TFtIndex::FileIn(Dm->DataAppPath()),
                          TAppConfig::DbPassword(), Dm->BooksPath(), kProgram};
    }
    void AddBook(int AId, int AFormat, int ADVersion, int ADemoOf = 0)
    {
        Dm->Db()
            .Prepare(QStringLiteral("INSERT INTO book (id, version, dversion, format, isDemo, "
                                    "demoPublicationId, name) VALUES (?,?,?,?,?,0,?)"))
            .BindAll({AId, ADVersion, ADVersion, AFormat, ADemoOf ? 1 : 0,
                      QStringLiteral("Kniha %1").arg(AId)})
            .Run();
        if (ADemoOf)
            Dm->Db()
                .Prepare(QStringLiteral("UPDATE book SET demoPublicationId = ? WHERE id = ?"))
                .BindAll({AId, ADemoOf})
                .Run();
    }
    void SetVersion(int AId, int AVersion)
    {
        Dm->Db()
            .Prepare(QStringLiteral("UPDATE book SET version = ?, dversion = ? WHERE id = ?"))
            .BindAll({AVersion, AVersion, AId})
            .Run();
    }
    QString Folder(int AId) const
    {
        const QString f = Dm->BooksPath() + QString::number(AId) + QLatin1Char('/');
        QDir().mkpath(f);
        return f;
    }
    void WritePdf(int AId, const QList<QStringList>& APages)
    {
        TPdfFixtures::Write(Folder(AId) + QString::number(AId) + ".pdf", APages);
    }
    void WriteHtml(int AId, const QString& ARel, const QByteArray& AHtml)
    {
        const QString path = Folder(AId) + ARel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(AHtml);
    }
};

bool RunPass(TFtIndexer& AIndexer)
{
    QSignalSpy idle(&AIndexer, &TFtIndexer::Idle);
    AIndexer.Refresh();
    return idle.wait(60000);
}

// A fresh index holding one PDF page of AText.
struct TOnePage
{
    QTemporaryDir Dir;
    TFtIndex Index{Dir.filePath("ft.sqlite"), kKey};

    explicit TOnePage(const QString& AText)
    {
        TFtIndex::TWriter w(Index, 1, 1, TFtKind::Pdf);
        w.Add(1, {}, TFtText::Prepare(AText));
        w.Commit();
    }

    // The words a hit's snippet marks.
    static QStringList Marked(const TFtHit& AHit)
    {
        QStringList words;
        for (const auto& mark : AHit.Marks)
            words.append(AHit.Snippet.mid(mark.first, mark.second));
        return words;
    }
};

} // namespace

class TstFulltext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo(kProgram).isExecutable(), qPrintable(kProgram)); }

    void prepareAndRestore_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("body");
        const QString m(QChar(TFtText::LineEndHyphen));
        QTest::newRow("plain") << "Fourierova transformace"
                               << ""
                               << "Fourierova transformace";
        QTest::newRow("engine's line-end hyphen") << "Fourierova transfor" + m + "\r\nmace je"
                                                  << ""
                                                  << "Fourierova transformace je";
        QTest::newRow("hyphen and line break") << "transfor-\nmace"
                                               << ""
                                               << "transformace";
        QTest::newRow("hyphen before a capital stays") << "Fourier-\nStieltjes"
                                                       << ""
                                                       << "Fourier-\nStieltjes";
        QTest::newRow("hyphen without a break stays") << "černo-bílý"
                                                      << ""
                                                      << "černo-bílý";
        QTest::newRow("split at the page's end") << "Fourierova transfor-"
                                                 << "  mace je"
                                                 << "Fourierova transformace";
        QTest::newRow("engine's hyphen at the page's end") << "the Fourier trans" + m + "\r\n"
                                                           << "form is"
                                                           << "the Fourier transform";
        QTest::newRow("page's end, next page a capital") << "end of Fourier-"
                                                         << "Stieltjes"
                                                         << "end of Fourier-";
        QTest::newRow("last page ends in a hyphen") << "see page-"
                                                    << ""
                                                    << "see page-";
    }
    void prepareAndRestore()
    {
        QFETCH(QString, raw);
        QFETCH(QString, next);
        QFETCH(QString, body);
        const TFtPartText t = TFtText::Prepare(raw, next);
        QCOMPARE(t.Body, body);
        QCOMPARE(TFtText::Restore(t.Body, t.Edits), raw);
        QList<TFtEdit> decoded;
        QVERIFY(TFtText::DecodeEdits(TFtText::EncodeEdits(t.Edits), &decoded));
        QCOMPARE(decoded, t.Edits);
        // Every character of the kept text that came from this page maps back to itself.
        for (int i = 0; i < t.Body.size(); ++i) {
            const int at = TFtText::RawPosition(i, t.Edits);
            QVERIFY(at >= 0 && at <= raw.size());
            if (at < raw.size() && raw.at(at) != QChar(TFtText::LineEndHyphen) &&
                raw.at(at) != QLatin1Char('-'))
                QCOMPARE(raw.at(at), t.Body.at(i));
        }
    }

    void htmlText()
    {
        const QByteArray html =
            "<!DOCTYPE html><html><head><title>Titulek</title><style>p{color:red}</style>"
            "<script>var skryto = 'skrytý skript';</script></head><body>"
            "<h1>Kapitola&nbsp;1</h1><p>Fourierova <b>trans</b>formace</p><p>druhý odstavec</p>"
            "<div hidden>skrytý blok</div><p style=\"display: none\">neviditelný</p>"
            "<span style='VISIBILITY:hidden'>schovaný</span><noscript>bez skriptu</noscript>"
            "<template><p>šablona</p></template><p>roz\xC2\xAD"
            "dělení &amp; konec<br>řádek</p>"
            "<!-- komentář --></body></html>";
        const QString text = TFtHtmlText::Extract(html);
        QCOMPARE(text, QString::fromUtf8("Kapitola 1\nFourierova transformace\ndruhý "
                                         "odstavec\nrozdělení & konec\nřádek"));
        // Unclosed markup is read as a browser would.
        QCOMPARE(TFtHtmlText::Extract("<div><p>první<p>druhý<ul><li>jedna<li>dva"),
                 QStringLiteral("první\ndruhý\njedna\ndva"));
    }

    void matchExpression_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("match");
        QTest::newRow("words") << "Fourierova  transformace"
                               << "\"Fourierova\" \"transformace\"";
        QTest::newRow("prefix") << "fourier*"
                                << "\"fourier*\"";
        QTest::newRow("phrase") << "\"Fourierova transformace\" řada"
                                << "\"Fourierova transformace\" \"řada\"";
        QTest::newRow("unclosed phrase") << "\"a b"
                                         << "\"a b\"";
        QTest::newRow("syntax is no syntax") << "a OR -b NEAR(c) col:d"
                                             << "\"a\" \"OR\" \"b\" \"NEAR c\" \"col d\"";
        QTest::newRow("nothing to find") << " \" * - "
                                         << "";
    }
    void matchExpression()
    {
        QFETCH(QString, text);
        QFETCH(QString, match);
        QCOMPARE(TFtIndex::MatchExpression(text), match);
    }

    // Pages written straight into a real keyed index: what each query finds.
    void query_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("hits"); // book * 100 + part
        QTest::newRow("diacritics ignored") << "fourierova transformace" << QList<int>{101, 201};
        QTest::newRow("diacritics typed") << "žluťoučký kůň" << QList<int>{102};
        QTest::newRow("without diacritics") << "zlutoucky kun" << QList<int>{102};
        QTest::newRow("case") << "FOURIEROVA" << QList<int>{101, 201};
        QTest::newRow("prefix") << "fourier*" << QList<int>{101, 201, 301};
        QTest::newRow("phrase") << "\"Fourierova transformace\"" << QList<int>{101};
        QTest::newRow("words apart, not a phrase")
            << "transformace Fourierova" << QList<int>{101, 201};
        QTest::newRow("line-break hyphen") << "spektrální" << QList<int>{103};
        QTest::newRow("split across pages") << "konvoluce" << QList<int>{103};
        QTest::newRow("last word of a page") << "poslední" << QList<int>{104};
        QTest::newRow("first word of a page") << "úvodní" << QList<int>{105};
        QTest::newRow("English") << "fourier transform" << QList<int>{301};
        QTest::newRow("web book file") << "kapitola signály" << QList<int>{401};
        QTest::newRow("nothing") << "neexistuje" << QList<int>{};
    }
    void query()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, hits);
        QTemporaryDir dir;
        TFtIndex index(dir.filePath("ft.sqlite"), kKey);
        const QString m(QChar(TFtText::LineEndHyphen));
        const QStringList pages1 = {
            "Fourierova transformace rozkládá signál.",
            "Žluťoučký kůň úpěl ďábelské ódy.",
            "Hustota spek" + m + "\r\ntrální výkonové je dána; kon-",
            "voluce dvou signálů je poslední",
            "úvodní slovo druhé části.",
        };
        {
            TFtIndex::TWriter w(index, 1, 1, TFtKind::Pdf);
            for (int p = pages1.size(); p >= 1; --p)
                w.Add(p, {}, TFtText::Prepare(pages1[p - 1], p < pages1.size() ? pages1[p] : ""));
            w.Commit();
        }
        {
            TFtIndex::TWriter w(index, 2, 1, TFtKind::Pdf);
            w.Add(1, {}, TFtText::Prepare("Transformace, kterou popsal Fourier: Fourierova."));
            w.Commit();
        }
        {
            TFtIndex::TWriter w(index, 3, 1, TFtKind::Pdf);
            w.Add(1, {}, TFtText::Prepare("The Fourier transform of a signal."));
            w.Commit();
        }
        {
            TFtIndex::TWriter w(index, 4, 1, TFtKind::Html);
            w.Add(0, "index.html", TFtText::Prepare("Obsah"));
            w.Add(1, "kap/1.html", TFtText::Prepare("Kapitola první: Signály a systémy"));
            w.Commit();
        }
        THitSet expected;
        for (int h : hits)
            expected.insert({h / 100, h % 100});
        QCOMPARE(HitsOf(index.Search(query)), expected);
        QCOMPARE(index.Check(), QStringLiteral("ok"));
    }

    // Books added one at a time, each followed by the merge a pass ends with: the segments stay
    // few (at most one per level), removals are merged away too, and every book is still found.
    void mergesKeepSegmentsFew()
    {
        QTemporaryDir dir;
        TFtIndex index(dir.filePath("ft.sqlite"), kKey);
        constexpr int Books = 40;
        for (int b = 1; b <= Books; ++b) {
            TFtIndex::TWriter w(index, b, 1, TFtKind::Html);
            for (int p = 0; p < 3; ++p)
                w.Add(p, QStringLiteral("kap/%1.html").arg(p),
                      TFtText::Prepare(
                          QStringLiteral("Kniha číslo%1 a kapitola %2 o signálech").arg(b).arg(p)));
            w.Commit();
            QVERIFY(index.Merge({}));
        }
        const auto segments = [&] {
            return index.Db().Scalar("SELECT count(*) FROM fttext_segdir").toInt();
        };
        // 40 segments without merging; levels of up to 16 with it.
        QVERIFY2(segments() <= 3, qPrintable(QString::number(segments())));
        index.RemoveBook(7);
        QVERIFY(index.Merge({}));
        QVERIFY2(segments() <= 3, qPrintable(QString::number(segments())));
        QCOMPARE(index.Search("signálech").size(), Books - 1);
        QCOMPARE(HitsOf(index.Search("číslo33")), (THitSet{{33, 0}, {33, 1}, {33, 2}}));
        QVERIFY(index.Search("číslo7").isEmpty());
        QCOMPARE(index.Check(), QStringLiteral("ok"));
        // A stop asked for before the first step merges nothing.
        TFtIndex::TWriter w(index, 99, 1, TFtKind::Html);
        w.Add(0, "index.html", TFtText::Prepare("Dodatek"));
        w.Commit();
        const int before = segments();
        QVERIFY(!index.Merge([] { return true; }));
        QCOMPARE(segments(), before);
    }

    // The snippet's marks: the words of the query as the index matched them, whatever their
    // case or accents, a prefix's whole word, a phrase's words only where they stand together.
    void snippetMarks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("marked");
        const QString text = "Žluťoučký kůň a Fourierova řada. Pak Fourierova transformace "
                             "signálu, FOURIEROVA TRANSFORMACE znovu.";
        QTest::newRow("diacritics left out")
            << "zlutoucky kun" << text << QStringList{"Žluťoučký", "kůň"};
        QTest::newRow("case") << "fourierova" << text
                              << QStringList{"Fourierova", "Fourierova", "FOURIEROVA"};
        QTest::newRow("prefix") << "signál*" << text << QStringList{"signálu"};
        QTest::newRow("phrase") << "\"fourierova transformace\"" << text
                                << QStringList{"Fourierova", "transformace", "FOURIEROVA",
                                               "TRANSFORMACE"};
    }

    void snippetMarks()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(QStringList, marked);
        TOnePage page(text);
        TFtQueryLimits limits;
        limits.SnippetWords = 64;
        const QList<TFtGroup> groups = page.Index.Search(query, limits);
        QCOMPARE(groups.size(), 1);
        const TFtHit& hit = groups[0].Hits.value(0);
        QCOMPARE(TOnePage::Marked(hit), marked);
        QCOMPARE(hit.Snippet, text);
        // The hit's place is the first marked word.
        QCOMPARE(text.mid(hit.Position, hit.Length), marked.first());
    }

    // A page longer than what is uncompressed at a time (accented letters split between the
    // parts): the words found wherever they are, the snippet cut around them, the place in the
    // page's text exact.
    void snippetOfLongPage_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("first"); // where the first marked word starts
        QTest::newRow("phrase at the end")
            << "\"fourierova transformace\"" << QStringList{"Fourierová", "transformace"}
            << "Fourierová transformace konec";
        // Never together: the first place wins.
        QTest::newRow("words at both ends")
            << "začátek konec" << QStringList{"Začátek"} << "Začátek žluťoučký";
        QTest::newRow("words at the start")
            << "začátek žluťoučký" << QStringList{"Začátek", "žluťoučký", "žluťoučký", "žluťoučký"}
            << "Začátek žluťoučký";
    }
    void snippetOfLongPage()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, marked);
        QFETCH(QString, first);
        const QString text =
            "Začátek " + QString("žluťoučký kůň ").repeated(500) + "Fourierová transformace konec";
        TOnePage page(text);
        TFtQueryLimits limits;
        limits.SnippetWords = 6;
        const QList<TFtGroup> groups = page.Index.Search(query, limits);
        QCOMPARE(groups.size(), 1);
        const TFtHit& hit = groups[0].Hits.value(0);
        QCOMPARE(TOnePage::Marked(hit), marked);
        QCOMPARE(hit.Snippet.count(' ') + 1, 6);
        QCOMPARE(hit.Position, int(text.indexOf(first)));
        QCOMPARE(text.mid(hit.Position, hit.Length), first.section(' ', 0, 0));
        QCOMPARE(page.Index.Snippets(query, {hit.DocId}, limits.SnippetWords).value(0).Snippet,
                 hit.Snippet);
    }

    // A search beside a publication being written (the indexer's transaction, open for a whole
    // book): it reads what was committed, neither waiting for the writer nor holding it up.
    void searchBesideWriter()
    {
        TOnePage page("Fourierova transformace");
        TFtIndex reading(page.Dir.filePath("ft.sqlite"), kKey);
        // No waiting for a lock: a search that needed the writer's would fail at once.
        reading.Db().Exec(QStringLiteral("PRAGMA busy_timeout = 0"));
        TFtIndex::TWriter open(page.Index, 2, 1, TFtKind::Pdf);
        open.Add(1, {}, TFtText::Prepare("Fourierova řada"));
        const QList<TFtGroup> groups = reading.Search("fourierova");
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].BookId, 1);
        QCOMPARE(reading.Snippets("fourierova", {groups[0].Hits.value(0).DocId}).size(), 1);
        open.Add(2, {}, TFtText::Prepare("Fourierova řada pokračuje"));
        open.Commit();
        QCOMPARE(reading.Search("řada").size(), 1);
    }

    // The search thread and the PDF reader's page load open their connection while a book is
    // being indexed (one transaction a book, long for a large one): opening reads the index as
    // it is, never waiting for the writer's lock (a wait would end in failure after 30 s).
    void openBesideWriter()
    {
        TOnePage page("Fourierova transformace");
        const QString file = page.Dir.filePath("ft.sqlite");
        TFtIndex::TWriter open(page.Index, 2, 1, TFtKind::Pdf);
        open.Add(1, {}, TFtText::Prepare("Fourierova řada"));
        QObject context;
        QList<int> books;
        bool answered = false;
        QVERIFY(TFtSearchJob::Start(file, kKey, "fourierova", {}, 1, &context,
                                    [&](quint64, const TFtAnswer& AAnswer) {
                                        for (const TFtGroup& g : AAnswer.Groups)
                                            books.append(g.BookId);
                                        answered = true;
                                    }));
        QHash<int, QString> pages;
        bool loaded = false;
        QVERIFY(TFtStoredText::LoadPdfPages(file, kKey, 1, 1, &context,
                                            [&](const QHash<int, QString>& APages) {
                                                pages = APages;
                                                loaded = true;
                                            }));
        QTRY_VERIFY_WITH_TIMEOUT(answered && loaded, 10000);
        QCOMPARE(books, QList<int>{1});
        QCOMPARE(pages, (QHash<int, QString>{{1, "Fourierova transformace"}}));
        open.Commit();

        // Only a writer sets a file up: reading one that is empty or of another format fails
        // and writes nothing.
        const QString empty = page.Dir.filePath("empty.sqlite");
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        QVERIFY_THROWS_EXCEPTION(TSqlError, TFtIndex(empty, kKey, TFtAccess::Read));
        QCOMPARE(QFileInfo(empty).size(), 0);
        page.Index.Db().Exec("PRAGMA user_version = 2");
        QVERIFY_THROWS_EXCEPTION(TSqlError, TFtIndex(file, kKey, TFtAccess::Read));
        page.Index.Db().Exec("PRAGMA user_version = 1");
        QCOMPARE(TFtIndex(file, kKey, TFtAccess::Read).Search("řada").size(), 1);
    }

    // Ranking, snippets and the hit's place in the page's own text.
    void rankingAndSnippets()
    {
        QTemporaryDir dir;
        TFtIndex index(dir.filePath("ft.sqlite"), kKey);
        const QString m(QChar(TFtText::LineEndHyphen));
        const QString page = "Úvod. Fourierova trans" + m + "\r\nformace a Fourierova řada.";
        {
            TFtIndex::TWriter w(index, 7, 3, TFtKind::Pdf);
            w.Add(1, {},
                  TFtText::Prepare("Jen jednou Fourierova věta v dlouhém textu o "
                                   "mnoha jiných věcech, které s ní nesouvisí vůbec."));
            w.Add(2, {}, TFtText::Prepare(page));
            w.Commit();
        }
        {
            TFtIndex::TWriter w(index, 8, 1, TFtKind::Pdf);
            w.Add(1, {}, TFtText::Prepare("Fourierova Fourierova Fourierova transformace."));
            w.Commit();
        }
        const QList<TFtGroup> groups = index.Search("fourierova");
        QCOMPARE(groups.size(), 2);
        // Book 7 has two pages with the word, book 8 one: the sum of relevance puts 7 first.
        QCOMPARE(groups[0].BookId, 7);
        QCOMPARE(groups[0].HitCount, 2);
        QCOMPARE(groups[0].Hits.size(), 2);
        QCOMPARE(groups[0].Hits[0].Part, 2); // two occurrences in a short page
        QVERIFY(groups[0].Hits[0].Score > groups[0].Hits[1].Score);

        // Snippets for the first publications only; every hit has its place.
        TFtQueryLimits first;
        first.SnippetGroups = 1;
        const QList<TFtGroup> cheap = index.Search("fourierova", first);
        QCOMPARE(cheap.size(), 2);
        QVERIFY(!cheap[0].Hits[0].Snippet.isEmpty());
        QVERIFY(cheap[1].Hits[0].Snippet.isEmpty());
        QCOMPARE(cheap[1].Hits[0].Part, 1);

        const QList<TFtGroup> phrase = index.Search("\"fourierova transformace\"");
        QCOMPARE(phrase.size(), 2);
        for (const TFtGroup& g : phrase) {
            const TFtHit& hit = g.Hits.value(0);
            QVERIFY2(hit.Snippet.contains("Fourierova"), qPrintable(hit.Snippet));
            QVERIFY(!hit.Marks.isEmpty());
            for (const auto& mark : hit.Marks)
                QVERIFY(QStringList({"Fourierova", "transformace"})
                            .contains(hit.Snippet.mid(mark.first, mark.second)));
            QVERIFY(hit.SnippetHtml().contains("<b>Fourierova</b>"));
            // The phrase whole, as the page has it (the web book's reader looks for it so).
            QCOMPARE(hit.Phrase, QStringLiteral("Fourierova transformace"));
        }
        // In the page's own text, the hit is where the word is: after the split it still points
        // at the engine's characters.
        const QList<TFtGroup> split = index.Search("transformace");
        std::optional<TFtHit> hit7;
        for (const TFtGroup& g : split)
            if (g.BookId == 7 && !g.Hits.isEmpty())
                hit7 = g.Hits.first();
        QVERIFY(hit7);
        QCOMPARE(hit7->Part, 2);
        QCOMPARE(page.mid(hit7->Position, hit7->Length), "trans" + m + "\r\nformace");
        // The pages come back exactly as the engine gave them, for the stored version only.
        QCOMPARE(index.PdfPages(7, 3).value(2), page);
        QVERIFY(index.PdfPages(7, 2).isEmpty());
    }

    // Snippets only for the first screen's hits; the others' asked for later by their rows come
    // out as the search would have made them. The count of publications is not capped.
    void lazySnippets()
    {
        QTemporaryDir dir;
        TFtIndex index(dir.filePath("ft.sqlite"), kKey);
        const QString m(QChar(TFtText::LineEndHyphen));
        for (int b = 1; b <= 6; ++b) {
            TFtIndex::TWriter w(index, b, 1, b % 2 ? TFtKind::Pdf : TFtKind::Html);
            for (int p = 1; p <= 3; ++p)
                w.Add(p, b % 2 ? QString() : QStringLiteral("kap/%1.html").arg(p),
                      TFtText::Prepare(
                          QStringLiteral("Kniha %1, strana %2: úvod, pak trans").arg(b).arg(p) + m +
                          "\r\nformace Fourierova " + QString("a Fourierova ").repeated(b)));
            w.Commit();
        }
        TFtQueryLimits all;
        all.Snippets = 1000;
        all.SnippetGroups = 1000;
        int publications = 0;
        const QList<TFtGroup> full = index.Search("transformace fourierova", all, &publications);
        QCOMPARE(publications, 6);
        QCOMPARE(full.size(), 6);

        TFtQueryLimits first;
        first.Snippets = 4;
        first.Groups = 2;
        const TFtAnswer answer = index.Answer("transformace fourierova", first);
        QCOMPARE(answer.Publications, 6);
        QCOMPARE(answer.Groups.size(), 2);
        QList<qint64> later;
        int withSnippet = 0;
        for (int g = 0; g < answer.Groups.size(); ++g) {
            QCOMPARE(answer.Groups[g].BookId, full[g].BookId);
            QCOMPARE(answer.Groups[g].HitCount, 3);
            for (int h = 0; h < answer.Groups[g].Hits.size(); ++h) {
                const TFtHit& hit = answer.Groups[g].Hits[h];
                QCOMPARE(hit.DocId, full[g].Hits[h].DocId);
                QCOMPARE(hit.Part, full[g].Hits[h].Part);
                QCOMPARE(hit.File, full[g].Hits[h].File);
                // In the order listed: the first four have snippets, the rest none yet.
                QCOMPARE(hit.Snippet.isEmpty(), withSnippet >= 4);
                if (hit.Snippet.isEmpty())
                    later.append(hit.DocId);
                else
                    ++withSnippet;
            }
        }
        QCOMPARE(later.size(), 2);

        // The list's height known: only the hits whose rows begin within it, taken at their
        // least height, get snippets. Publication rows 60 high, hit rows at least 20: the
        // second publication's first hit begins at 60 + 3 * 20 + 60 = 180. Not known: 15.
        for (const auto& [height, snippets] :
             {std::pair{150, 3}, std::pair{180, 3}, std::pair{181, 4}, std::pair{0, 15}}) {
            TFtQueryLimits screen;
            screen.ScreenHeight = height;
            screen.GroupRowHeight = 60;
            screen.HitRowHeight = 20;
            int listed = 0;
            for (const TFtGroup& g : index.Search("transformace fourierova", screen))
                for (const TFtHit& hit : g.Hits) {
                    QVERIFY(hit.Part > 0);
                    QCOMPARE(hit.Snippet.isEmpty(), listed++ >= snippets);
                }
            QCOMPARE(listed, 18);
        }
        // Rows of other publications too, and one that is not in the index.
        later << full[4].Hits[1].DocId << full[5].Hits[0].DocId << TFtIndex::DocId(99, 0);
        const QList<TFtHit> made = index.Snippets("transformace fourierova", later);
        QCOMPARE(made.size(), later.size() - 1);
        QHash<qint64, TFtHit> expected;
        for (const TFtGroup& g : full)
            for (const TFtHit& h : g.Hits)
                expected.insert(h.DocId, h);
        for (const TFtHit& hit : made) {
            QVERIFY(expected.contains(hit.DocId));
            const TFtHit& want = expected[hit.DocId];
            QVERIFY(!hit.Snippet.isEmpty());
            QCOMPARE(hit.Snippet, want.Snippet);
            QCOMPARE(hit.Marks, want.Marks);
            QCOMPARE(hit.Part, want.Part);
            QCOMPARE(hit.File, want.File);
            QCOMPARE(hit.Position, want.Position);
            QCOMPARE(hit.Length, want.Length);
        }
        // A PDF page's hit points at the engine's characters across the split word.
        for (const TFtHit& hit : made)
            if (TFtIndex::BookOfDocId(hit.DocId) % 2) {
                const QString raw =
                    index.PdfPages(TFtIndex::BookOfDocId(hit.DocId), 1).value(hit.Part);
                QCOMPARE(raw.mid(hit.Position, hit.Length), "trans" + m + "\r\nformace");
            }
        QVERIFY(index.Snippets("", later).isEmpty());
    }

    // The PDF reader's search takes the stored pages: read on a pool thread, handed over only
    // while the asking object lives; none for another version.
    void storedPages()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("ft.sqlite");
        const QString m(QChar(TFtText::LineEndHyphen));
        const QStringList raw = {"První stra" + m + "\r\nna", "Druhá strana"};
        {
            TFtIndex index(file, kKey);
            TFtIndex::TWriter w(index, 5, 2, TFtKind::Pdf);
            w.Add(2, {}, TFtText::Prepare(raw[1]));
            w.Add(1, {}, TFtText::Prepare(raw[0], raw[1]));
            w.Commit();
        }
        QHash<int, QString> got;
        bool called = false;
        QObject context;
        QVERIFY(TFtStoredText::LoadPdfPages(file, kKey, 5, 2, &context,
                                            [&](const QHash<int, QString>& APages) {
                                                got = APages;
                                                called = true;
                                            }));
        QTRY_VERIFY(called);
        QCOMPARE(got, (QHash<int, QString>{{1, raw[0]}, {2, raw[1]}}));

        called = false;
        QVERIFY(TFtStoredText::LoadPdfPages(file, kKey, 5, 3, &context,
                                            [&](const QHash<int, QString>& APages) {
                                                got = APages;
                                                called = true;
                                            }));
        QTRY_VERIFY(called);
        QVERIFY(got.isEmpty());

        // The asker gone before the pages come: nothing is handed over.
        auto* gone = new QObject;
        bool late = false;
        QVERIFY(TFtStoredText::LoadPdfPages(file, kKey, 5, 2, gone,
                                            [&](const QHash<int, QString>&) { late = true; }));
        delete gone;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!late);
        QVERIFY(!TFtStoredText::LoadPdfPages(dir.filePath("none.sqlite"), kKey, 5, 2, &context,
                                             [](const QHash<int, QString>&) {}));
    }

    // Searches as the user types: off the UI thread, answered in order, with the request they
    // answer; nothing for an asker that has gone.
    void searchJob()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("ft.sqlite");
        {
            TFtIndex index(file, kKey);
            TFtIndex::TWriter w(index, 3, 1, TFtKind::Pdf);
            w.Add(1, {}, TFtText::Prepare("Fourierova transformace"));
            w.Commit();
        }
        QList<QPair<quint64, int>> answers;
        QObject context;
        for (const auto& [request, text] :
             {std::pair{1ull, "fou"}, std::pair{2ull, "fourier*"}, std::pair{3ull, "\"ová tr\""}})
            QVERIFY(TFtSearchJob::Start(file, kKey, QString::fromUtf8(text), {}, request, &context,
                                        [&](quint64 ARequest, const TFtAnswer& AAnswer) {
                                            answers.append({ARequest, int(AAnswer.Groups.size())});
                                        }));
        QTRY_COMPARE(answers.size(), 3);
        QCOMPARE(answers, (QList<QPair<quint64, int>>{{1, 0}, {2, 1}, {3, 0}}));

        auto* gone = new QObject;
        bool late = false;
        QVERIFY(TFtSearchJob::Start(file, kKey, "fourierova", {}, 4, gone,
                                    [&](quint64, const TFtAnswer&) { late = true; }));
        delete gone;
        // A later request on a living asker is answered after it: the earlier one was dropped.
        QVERIFY(TFtSearchJob::Start(file, kKey, "fourierova", {}, 5, &context,
                                    [&](quint64 ARequest, const TFtAnswer& AAnswer) {
                                        answers.append({ARequest, int(AAnswer.Groups.size())});
                                    }));
        QTRY_COMPARE(answers.size(), 4);
        QCOMPARE(answers.last(), (QPair<quint64, int>{5, 1}));
        QVERIFY(!late);

        // Overtaken by a later request before its turn: no work, an empty answer.
        auto latest = std::make_shared<std::atomic<quint64>>(7);
        QList<QPair<quint64, int>> latestAnswers;
        QList<int> snippetAnswers;
        for (quint64 request : {6ull, 7ull})
            QVERIFY(TFtSearchJob::Start(
                file, kKey, "fourierova", {}, request, &context,
                [&](quint64 ARequest, const TFtAnswer& AAnswer) {
                    latestAnswers.append({ARequest, int(AAnswer.Groups.size())});
                },
                latest));
        for (quint64 request : {6ull, 7ull})
            QVERIFY(TFtSearchJob::StartSnippets(
                file, kKey, "fourierova", {TFtIndex::DocId(3, 0)}, request, &context,
                [&](quint64, const QList<TFtHit>& AHits) { snippetAnswers.append(AHits.size()); },
                latest));
        QTRY_COMPARE(snippetAnswers.size(), 2);
        QCOMPARE(latestAnswers, (QList<QPair<quint64, int>>{{6, 0}, {7, 1}}));
        QCOMPARE(snippetAnswers, (QList<int>{0, 1}));
    }

    // The indexer on real files: PDFs read by the page-text program, a web book, a demo; then
    // removal and update.
    void indexerRemovalAndUpdate()
    {
        TLibrary lib;
        lib.AddBook(10, 4, 1);
        lib.WritePdf(10, {{"Fourierova transformace", "je lineární."},
                          {"Druhá strana", "obsahuje konvoluci."}});
        lib.AddBook(20, 10, 2);
        lib.WriteHtml(20, "index.html",
                      "<html><body><p>Úvodní stránka</p><script>skryteslovo()</script></body>"
                      "</html>");
        lib.WriteHtml(20, "kapitoly/jedna.html", "<p>Laplaceova transformace</p>");
        lib.WriteHtml(20, "user_files/vlastni.html", "<p>Laplaceova poznámka uživatele</p>");
        lib.AddBook(30, 4, 0); // not downloaded
        lib.WritePdf(30, {{"Fourierova řada"}});
        lib.AddBook(11, 4, 1, 10); // the demo of 10, its own folder
        lib.WritePdf(11, {{"Ukázka: Fourierova transformace"}});

        TFtIndexer indexer(lib.Sources());
        QSignalSpy progress(&indexer, &TFtIndexer::ProgressChanged);
        QSignalSpy idle(&indexer, &TFtIndexer::Idle);
        indexer.Start();
        QVERIFY(idle.wait(60000));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().at(0).toInt(), 3);
        QCOMPARE(progress.last().at(0).toInt(), 0);

        TFtIndex index(lib.Sources().IndexFile, TAppConfig::DbPassword());
        QCOMPARE(HitsOf(index.Search("fourierova transformace")), (THitSet{{10, 1}, {11, 1}}));
        QCOMPARE(HitsOf(index.Search("konvoluci")), (THitSet{{10, 2}}));
        QCOMPARE(HitsOf(index.Search("laplaceova")), (THitSet{{20, 1}}));
        QCOMPARE(index.Search("laplaceova").value(0).Hits.value(0).File,
                 QStringLiteral("kapitoly/jedna.html"));
        QVERIFY(index.Search("skryteslovo").isEmpty());
        QCOMPARE(index.Books().value(10).Parts, 2);
        QCOMPARE(index.Books().value(20).Kind, TFtKind::Html);

        // Update: the new version's text replaces the old one.
        lib.WritePdf(10, {{"Nové vydání: Z-transformace"}});
        lib.SetVersion(10, 2);
        QVERIFY(RunPass(indexer));
        QVERIFY(index.Search("konvoluci").isEmpty());
        QCOMPARE(HitsOf(index.Search("vydání")), (THitSet{{10, 1}}));
        QCOMPARE(index.Books().value(10).Version, 2);

        // Removal: the folder goes and the version becomes 0.
        QVERIFY(QDir(lib.Folder(20)).removeRecursively());
        lib.SetVersion(20, 0);
        QSignalSpy removed(&indexer, &TFtIndexer::BookRemoved);
        QVERIFY(RunPass(indexer));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(0).toInt(), 20);
        QVERIFY(index.Search("laplaceova").isEmpty());
        QVERIFY(!index.Books().contains(20));
        QCOMPARE(index.Check(), QStringLiteral("ok"));
    }

    // While a reader searches, indexing goes no further than its next page: it waits, and a stop
    // still ends it.
    void pausedWhileReaderSearches()
    {
        TLibrary lib;
        lib.WriteHtml(60, "index.html", "<p>Laplaceova transformace</p>");
        TFtIndex index(lib.Sources().IndexFile, TAppConfig::DbPassword());
        const TFtSource source{60, 1, TFtKind::Html, lib.Folder(60)};
        int polls = 0;
        {
            TFtIndexer::TPause search;
            QVERIFY(TFtIndexer::Paused());
            QVERIFY(!TFtIndexer::IndexHtml(index, source, [&] { return ++polls > 5; }));
        }
        QVERIFY(polls > 5);
        QVERIFY(!index.Books().contains(60));
        QVERIFY(!TFtIndexer::Paused());
        QVERIFY(TFtIndexer::IndexHtml(index, source, [] { return false; }));
        QCOMPARE(HitsOf(index.Search("laplaceova")), (THitSet{{60, 0}}));
    }

    // Killed while indexing: the index passes its checks, holds only whole publications, and
    // the next run completes it.
    void killedDuringIndexing()
    {
        TLibrary lib;
        // Large enough that a publication takes a moment: the kill lands inside one.
        constexpr int Books = 8;
        constexpr int Pages = 400;
        for (int b = 1; b <= Books; ++b) {
            lib.AddBook(b, 4, 1);
            QList<QStringList> pages;
            for (int p = 1; p <= Pages; ++p) {
                QStringList lines = {
                    QStringLiteral("Kniha %1 strana %2 slovo%3").arg(b).arg(p).arg(b),
                    QStringLiteral("Fourierova transformace a další text")};
                for (int l = 0; l < 20; ++l)
                    lines.append(QStringLiteral("Řádek %1 s několika slovy navíc, aby strana "
                                                "měla obvyklou délku.")
                                     .arg(l));
                pages.append(lines);
            }
            lib.WritePdf(b, pages);
        }
        const TFtSources s = lib.Sources();
        const QStringList args = {s.CatalogueFile, s.IndexFile, s.Key, s.BooksPath,
                                  s.PdfTextProgram};
        const QString runner = QStringLiteral(EKV_BUILD_DIR "/tests/fulltext/ftindexrun");
        QProcess run;
        run.start(runner, args);
        QVERIFY(run.waitForStarted());
        // Kill once some publications are in.
        {
            TFtIndex watch(s.IndexFile, s.Key);
            QTRY_VERIFY2_WITH_TIMEOUT(watch.Books().size() >= 1 || run.state() != QProcess::Running,
                                      "the indexing run ended", 60000);
            QVERIFY2(run.state() == QProcess::Running,
                     qPrintable(QStringLiteral("exit %1, %2 books: %3")
                                    .arg(run.exitCode())
                                    .arg(watch.Books().size())
                                    .arg(QString::fromLocal8Bit(run.readAllStandardError()))));
        }
        ::kill(pid_t(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished());
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        int atKill = 0;
        {
            TFtIndex index(s.IndexFile, s.Key);
            QCOMPARE(index.Check(), QStringLiteral("ok"));
            const auto books = index.Books();
            atKill = int(books.size());
            QVERIFY2(atKill < Books, "killed after the end");
            for (const TFtBookState& b : books)
                QCOMPARE(b.Parts, Pages);
            QCOMPARE(index.Db().Scalar("SELECT count(*) FROM ftpart").toInt(), atKill * Pages);
        }
        run.start(runner, args);
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        TFtIndex index(s.IndexFile, s.Key);
        QCOMPARE(index.Check(), QStringLiteral("ok"));
        QCOMPARE(index.Books().size(), Books);
        QCOMPARE(index.Search("fourierova").size(), Books);
        TFtQueryLimits limits;
        limits.HitsPerGroup = Pages;
        const QList<TFtGroup> seven = index.Search("slovo7", limits);
        QCOMPARE(seven.size(), 1);
        QCOMPARE(seven[0].BookId, 7);
        QCOMPARE(seven[0].HitCount, Pages);
        qInfo("killed with %d of %d publications indexed", atKill, Books);
    }
};

QTEST_MAIN(TstFulltext)
#include "tst_fulltext.moc"
