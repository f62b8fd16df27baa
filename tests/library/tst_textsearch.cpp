// The search of the publications' text beside the catalogue search: the rows and texts of its
// answer, the place a hit opens at, and the search itself on a real keyed index (pause after
// typing, only the latest request's answer, the states told in words), in Czech and English.
#include "app/core/KvLang.h"
#include "fulltext/FtIndex.h"
#include "fulltext/FtSearchJob.h"
#include "ui/LibraryTextSearch.h"
#include "ui/TextHitsModel.h"
#include "ui/TextSearchPanel.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// Registers TFtHit with Qt's meta-type system so the data tables below can hold hits in a column
// and QFETCH can read them back.
Q_DECLARE_METATYPE(TFtHit)

namespace {

// The same key is passed where the index files are written and to every search job started on
// them, so each search opens an index written with its own key.
const QString kKey = QStringLiteral("test-key-5678");

// Builds a hit for the data tables. Marks are (start, length) pairs counted in characters of the
// snippet. In "…rozkládá <signál> a Fourierova transformace…", {21, 10} is "Fourierova" and {32,
// 12} is "transformace". Position and Length are passed through unchanged to the reader target.
TFtHit Hit(int APart, const QString& AFile, const QString& ASnippet,
           const QList<QPair<int, int>>& AMarks, int APosition = -1, int ALength = 0)
{
    TFtHit h;
    h.Part = APart;
    h.File = AFile;
    h.Snippet = ASnippet;
    h.Marks = AMarks;
    h.Position = APosition;
    h.Length = ALength;
    return h;
}

} // namespace

class TestTextSearch : public QObject
{
    Q_OBJECT

private slots:
    // Fixes Czech as the language before any expected text is compared. It then writes the shared
    // index: book 10 as a PDF with pages 1 and 5, and book 20 as HTML with index.html and
    // notes.html. The later searches depend on this content: "fourier*" matches only page 5 of
    // book 10, and "SCHRODINGEROVA" matches only book 20.
    void initTestCase()
    {
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        TKvLang::Active()->SetLang(QStringLiteral("cs"));
        QVERIFY(FDir.isValid());
        FIndexFile = FDir.filePath("fulltext.sqlite");
        // Each writer sits in its own block, so it is committed and gone before the next book's
        // writer is made on the same index.
        TFtIndex index(FIndexFile, kKey);
        {
            TFtIndex::TWriter w(index, 10, 1, TFtKind::Pdf);
            // The first argument is the part, a page for PDF or a file number for HTML. The text
            // goes through TFtText::Prepare before it is added.
            w.Add(1, {}, TFtText::Prepare("Úvod do zpracování signálu."));
            w.Add(5, {}, TFtText::Prepare("Odbočka: Fourierova transformace rozkládá signál."));
            w.Commit();
        }
        {
            TFtIndex::TWriter w(index, 20, 1, TFtKind::Html);
            w.Add(0, "index.html", TFtText::Prepare("Obsah knihy"));
            w.Add(1, "notes.html", TFtText::Prepare("Schrödingerova rovnice a vlnová funkce."));
            w.Commit();
        }
    }
    // Tests switch to English part way through; going back to Czech after each one keeps the next
    // test's Czech expectations valid.
    void cleanup() { TKvLang::Active()->SetLang(QStringLiteral("cs")); }

    // Each row gives a language, a kind and a hit, plus the four texts the model must derive from
    // them. The HTML form is the place in a grey span, then a non-breaking space, then the snippet
    // with every mark in bold.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("kind");
        QTest::addColumn<TFtHit>("hit");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("count"); // for 3 pages or files
        const TFtHit pdf =
            Hit(5, {}, "…rozkládá <signál> a Fourierova transformace…", {{21, 10}, {32, 12}});
        // The snippet's angle brackets are escaped before the marks are bolded, so "<signál>"
        // shows as text and is not read as a tag.
        const QString pdfHtml = "…rozkládá &lt;signál&gt; a <b>Fourierova</b> <b>transformace</b>…";
        QTest::newRow("pdf cs") << "cs" << int(TFtKind::Pdf) << pdf << "Strana 5"
                                << "Strana 5: " + pdf.Snippet
                                << "<span style=\"color:#555555\">Strana 5</span>&nbsp; " + pdfHtml
                                << "Stran s nálezem: 3";
        QTest::newRow("pdf en") << "en" << int(TFtKind::Pdf) << pdf << "Page 5"
                                << "Page 5: " + pdf.Snippet
                                << "<span style=\"color:#555555\">Page 5</span>&nbsp; " + pdfHtml
                                << "Pages found: 3";
        // For HTML the place is the hit's file path after "Soubor" or "File", not a page number.
        const TFtHit html = Hit(1, "kap/notes.html", "Schrödingerova rovnice", {{0, 14}});
        QTest::newRow("html cs")
            << "cs" << int(TFtKind::Html) << html << "Soubor kap/notes.html"
            << "Soubor kap/notes.html: Schrödingerova rovnice"
            << "<span style=\"color:#555555\">Soubor kap/notes.html</span>&nbsp; "
               "<b>Schrödingerova</b> rovnice"
            << "Souborů s nálezem: 3";
        QTest::newRow("html en") << "en" << int(TFtKind::Html) << html << "File kap/notes.html"
                                 << "File kap/notes.html: Schrödingerova rovnice"
                                 << "<span style=\"color:#555555\">File kap/notes.html</span>"
                                    "&nbsp; <b>Schrödingerova</b> rovnice"
                                 << "Files found: 3";
        // A hit past the publications that get snippets shows its place alone.
        const TFtHit bare = Hit(120, {}, {}, {});
        // With no snippet, the plain text has no ": " separator and the HTML has no non-breaking
        // space after the span.
        QTest::newRow("no snippet") << "cs" << int(TFtKind::Pdf) << bare << "Strana 120"
                                    << "Strana 120"
                                    << "<span style=\"color:#555555\">Strana 120</span>"
                                    << "Stran s nálezem: 3";
    }
    // The language is switched before the static calls, so the same hit has to produce each row's
    // language. CountText gets 3, and the kind alone decides between pages and files.
    void rowTexts()
    {
        QFETCH(QString, lang);
        QFETCH(int, kind);
        QFETCH(TFtHit, hit);
        QFETCH(QString, place);
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QString, count);
        TKvLang::Active()->SetLang(lang);
        const auto k = TFtKind(kind);
        QCOMPARE(TTextHitsModel::PlaceText(k, hit), place);
        QCOMPARE(TTextHitsModel::HitText(k, hit), text);
        QCOMPARE(TTextHitsModel::HitHtml(k, hit), html);
        QCOMPARE(TTextHitsModel::CountText(k, 3), count);
    }

    // The expected words come in a set order: the phrase (if any), then the marked words as the
    // snippet spells them, then the typed terms with the star removed. A typed word already
    // present is not added a second time ("transformace" in the first row).
    void targetWords_data()
    {
        QTest::addColumn<TFtHit>("hit");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QStringList>("words");
        // "a " takes two characters, so "Fourierova" starts at 2 and runs 10. After one space,
        // "transformace" starts at 13 and runs 12.
        const TFtHit two = Hit(1, {}, "a Fourierova transformace b", {{2, 10}, {13, 12}});
        QTest::newRow("marks, then typed") << two << "fourier* transformace"
                                           << QStringList{"Fourierova", "transformace", "fourier"};
        // A phrase is looked for whole, as the hit's text has it, else as typed.
        QTest::newRow("phrase in quotes")
            << two << "\"fourierova transformace\" řada"
            << QStringList{"fourierova transformace", "Fourierova", "transformace", "řada"};
        // When the hit carries its own Phrase, that spelling replaces the typed one. The doubled
        // space and the lower case of the typed phrase do not reach the result.
        TFtHit phrase = two;
        phrase.Phrase = "Fourierova transformace";
        QTest::newRow("phrase of the hit")
            << phrase << "\"fourierova  transformace\""
            << QStringList{"Fourierova transformace", "Fourierova", "transformace"};
        // With no snippet and no marks only the typed words remain. They are split on runs of
        // spaces, and leading and trailing spaces are dropped.
        QTest::newRow("no snippet: typed words")
            << Hit(3, {}, {}, {}) << "  schrodingerova  rovnice "
            << QStringList{"schrodingerova", "rovnice"};
    }
    // QCOMPARE on the whole list, so the order and the absence of repeats are checked along with
    // the words themselves.
    void targetWords()
    {
        QFETCH(TFtHit, hit);
        QFETCH(QString, terms);
        QFETCH(QStringList, words);
        QCOMPARE(TTextHitsModel::TargetWords(hit, terms), words);
    }

    // One row per publication with its hits under it; each row names where its reader opens.
    void modelRowsAndTargets()
    {
        // The lookup knows only book 10. For any other id it returns an empty TBook, standing for
        // a publication gone from the catalogue.
        TTextHitsModel model;
        model.SetLookup([](int AId) {
            return AId == 10 ? TTextHitsModel::TBook{"Signály", "Jan Novák"}
                             : TTextHitsModel::TBook{};
        });
        TFtGroup pdf;
        pdf.BookId = 10;
        pdf.Kind = TFtKind::Pdf;
        // The count in the accessible text is 7, not the two hits listed, so it comes from
        // HitCount and not from the size of Hits.
        pdf.HitCount = 7;
        // Under group 0, row 0 is the page-5 hit (Position 9) and row 1 is the page-2 hit
        // (Position 0); both have Length 10.
        pdf.Hits = {Hit(5, {}, "Fourierova transformace", {{0, 10}}, 9, 10),
                    Hit(2, {}, "jen Fourierova", {{4, 10}}, 0, 10)};
        TFtGroup html;
        html.BookId = 20;
        html.Kind = TFtKind::Html;
        html.HitCount = 1;
        html.Hits = {Hit(1, "notes.html", "Schrödingerova rovnice", {{0, 14}})};
        // The typed text given here is what the targets' word lists add to the marked words.
        model.SetGroups({pdf, html}, "fourierova");

        // The tree has two levels. Groups are top-level rows, hits are their children, and a hit
        // row has no children of its own.
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex g0 = model.index(0, 0);
        const QModelIndex g1 = model.index(1, 0);
        QCOMPARE(model.rowCount(g0), 2);
        QCOMPARE(model.rowCount(g1), 1);
        QCOMPARE(model.rowCount(model.index(0, 0, g0)), 0);
        QCOMPARE(model.parent(model.index(1, 0, g0)), g0);
        QVERIFY(!model.parent(g1).isValid());
        QCOMPARE(g0.data().toString(), QStringLiteral("Signály"));
        // The title, the author and the count text are joined with ", ".
        QCOMPARE(g0.data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Signály, Jan Novák, Stran s nálezem: 7"));
        // A publication the catalogue no longer knows still lists under its id.
        QCOMPARE(g1.data().toString(), QStringLiteral("20"));
        // An unknown book has no title or author, so only the count remains, worded for files
        // because this group's kind is HTML.
        QCOMPARE(g1.data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Souborů s nálezem: 1"));
        QCOMPARE(model.index(1, 0, g0).data().toString(),
                 QStringLiteral("Strana 2: jen Fourierova"));

        // Target fills the book id and the reader target and returns whether the index named a
        // row; an invalid index gives false.
        int book = 0;
        TReaderTarget target;
        QVERIFY(model.Target(model.index(1, 0, g0), &book, &target));
        QCOMPARE(book, 10);
        QCOMPARE(target.Page, 2);
        QCOMPARE(target.Position, 0);
        QCOMPARE(target.Length, 10);
        QVERIFY(target.File.isEmpty());
        // The typed "fourierova" differs from the marked "Fourierova" only in case, and is not
        // added again.
        QCOMPARE(target.Words, QStringList{"Fourierova"});
        // A publication's row opens at its best hit.
        QVERIFY(model.Target(g0, &book, &target));
        QCOMPARE(target.Page, 5);
        QCOMPARE(target.Position, 9);
        // For an HTML hit the file is passed on and Page stays 0, even though the hit's part is 1.
        QVERIFY(model.Target(model.index(0, 0, g1), &book, &target));
        QCOMPARE(book, 20);
        QCOMPARE(target.File, QStringLiteral("notes.html"));
        QCOMPARE(target.Page, 0);
        // "fourierova" is not in this hit's marks, so it is appended after the marked word.
        QCOMPARE(target.Words, (QStringList{"Schrödingerova", "fourierova"}));
        QVERIFY(!model.Target(QModelIndex(), &book, &target));

        // Clear empties the top level, leaving no groups.
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    // Typing on restarts the pause: one search for the text as it ends up.
    void searchesOncePausedAndAnswersInWords()
    {
        // The starter records every text it is asked to search, then starts a real job on the
        // shared index.
        TLibraryTextSearch search;
        QStringList started;
        search.SetStarter([&](const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                              QObject* AContext, TFtSearchJob::TDone ADone) {
            started << AText;
            return TFtSearchJob::Start(FIndexFile, kKey, AText, ALimits, ARequest, AContext,
                                       std::move(ADone));
        });
        QCOMPARE(search.State(), TLibraryTextSearch::TState::Empty);
        QCOMPARE(search.StateText(),
                 QStringLiteral("Napište slova, která hledáte v textu stažených publikací."));
        // The clock starts before the first key, so the elapsed time to the results is at least
        // the pause if the search waited for it.
        QElapsedTimer clock;
        clock.start();
        // Four texts are set back to back with no event loop in between; only the last should
        // reach the starter.
        for (const char* typed : {"f", "fo", "fourie", "fourier*"})
            search.SetText(QString::fromLatin1(typed));
        QTRY_COMPARE(search.State(), TLibraryTextSearch::TState::Results);
        QVERIFY(clock.elapsed() >= TLibraryTextSearch::PauseMs);
        qInfo("last key to listed answer: %lld ms (pause %d ms)", clock.elapsed(),
              TLibraryTextSearch::PauseMs);
        QCOMPARE(started, QStringList{"fourier*"});
        QCOMPARE(search.Model()->GroupCount(), 1);
        QCOMPARE(search.Model()->Group(0).BookId, 10);
        QCOMPARE(search.Model()->Group(0).Hits.value(0).Part, 5);
        // The state text is produced on each call. Switching to English without searching again
        // changes it at once.
        QCOMPARE(search.StateText(), QStringLiteral("Publikací s nálezem: 1"));
        TKvLang::Active()->SetLang(QStringLiteral("en"));
        QCOMPARE(search.StateText(), QStringLiteral("Publications found: 1"));
        TKvLang::Active()->SetLang(QStringLiteral("cs"));

        // Accents and case do not matter.
        search.SetText(QStringLiteral("SCHRODINGEROVA"));
        // Both conditions are polled together because the previous answer's single group (book 10)
        // stays listed until the new answer replaces it.
        QTRY_COMPARE(search.Model()->GroupCount() == 1 && search.Model()->Group(0).BookId == 20,
                     true);
        // No indexed text contains this word, so the answer is NoHits and the model is emptied.
        search.SetText(QStringLiteral("fotosyntéza"));
        QTRY_COMPARE(search.State(), TLibraryTextSearch::TState::NoHits);
        QCOMPARE(search.Model()->rowCount(), 0);
        QCOMPARE(search.StateText(),
                 QStringLiteral("Hledaná slova nejsou v textu žádné stažené publikace."));

        // Emptied, the list goes at once.
        search.SetText(QStringLiteral("fourier*"));
        QTRY_COMPARE(search.State(), TLibraryTextSearch::TState::Results);
        // Text of spaces alone counts as empty. State and model are checked without QTRY, so they
        // change within the SetText call itself, with no pause.
        search.SetText(QStringLiteral("   "));
        QCOMPARE(search.State(), TLibraryTextSearch::TState::Empty);
        QCOMPARE(search.Model()->rowCount(), 0);
    }

    // Answers come back in the order asked; an older one never replaces the list.
    void onlyTheLatestAnswerCounts()
    {
        // The done callback is wrapped so every answer is recorded, including those the search
        // then drops, before being passed on.
        TLibraryTextSearch search;
        QList<quint64> answered;
        search.SetStarter([&](const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                              QObject* AContext, TFtSearchJob::TDone ADone) {
            return TFtSearchJob::Start(
                FIndexFile, kKey, AText, ALimits, ARequest, AContext,
                [&answered, ADone](quint64 ARequest, const TFtAnswer& AAnswer) {
                    answered << ARequest;
                    ADone(ARequest, AAnswer);
                });
        });
        // Counts the model resets, one for each answer that actually replaced the list.
        QSignalSpy resets(search.Model(), &QAbstractItemModel::modelReset);
        search.SetText(QStringLiteral("fourierova"));
        // SearchNow starts at once without the pause, so the two requests are in flight together.
        search.SearchNow();
        search.SetText(QStringLiteral("schrodingerova"));
        search.SearchNow();
        QCOMPARE(search.State(), TLibraryTextSearch::TState::Searching);
        QCOMPARE(search.StateText(), QStringLiteral("Hledá se…"));
        QTRY_COMPARE(answered.size(), 2);
        // Only one reset for two answers: the first text's answer (book 10) never reached the
        // list, which shows book 20 from the second text.
        QCOMPARE(search.Answered(), answered.last());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(search.Model()->GroupCount(), 1);
        QCOMPARE(search.Model()->Group(0).BookId, 20);

        // Emptied while an answer is on its way: the answer is dropped.
        search.SetText(QStringLiteral("fourierova"));
        search.SearchNow();
        // Emptied after the start: the third answer still arrives and is counted, but the state
        // stays Empty and the list stays empty.
        search.SetText(QString());
        QTRY_COMPARE(answered.size(), 3);
        QCOMPARE(search.State(), TLibraryTextSearch::TState::Empty);
        QCOMPARE(search.Model()->rowCount(), 0);
    }

    // The search makes snippets for the first screen only; the panel asks for those of the hits
    // that come into view, each once, and the list shows them. The count is of all
    // publications with a hit, not only of those listed.
    void snippetsAsTheyComeIntoView()
    {
        // Builds its own index of 60 books with five pages each, every page containing
        // "Fourierova". Each book therefore has five hits, and there are more hit rows than one
        // screen holds.
        QTemporaryDir dir;
        const QString file = dir.filePath("many.sqlite");
        constexpr int Books = 60;
        {
            TFtIndex index(file, kKey);
            for (int b = 1; b <= Books; ++b) {
                TFtIndex::TWriter w(index, b, 1, TFtKind::Pdf);
                for (int p = 1; p <= 5; ++p)
                    w.Add(
                        p, {},
                        TFtText::Prepare(
                            QStringLiteral("Kniha %1, strana %2: Fourierova řada.").arg(b).arg(p)));
                w.Commit();
            }
        }
        TLibraryTextSearch search;
        search.SetStarter([&](const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                              QObject* AContext, TFtSearchJob::TDone ADone) {
            return TFtSearchJob::Start(file, kKey, AText, ALimits, ARequest, AContext,
                                       std::move(ADone));
        });
        QList<qint64> asked;
        // Records the document ids of every snippet request. That lets the test check that none is
        // asked twice and that none of the first screen's hits is asked at all.
        search.SetSnippetStarter([&](const QString& AText, const QList<qint64>& ADocIds,
                                     quint64 ARequest, QObject* AContext,
                                     TFtSearchJob::TSnippetsDone ADone) {
            asked << ADocIds;
            return TFtSearchJob::StartSnippets(file, kKey, AText, ADocIds, ARequest, AContext,
                                               std::move(ADone));
        });
        // The panel is shown and exposed so the tree view has real geometry; the limits the search
        // records are compared with it below.
        TTextSearchPanel panel(&search, nullptr);
        panel.resize(800, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The text is typed into the panel's field and reaches the search through the panel;
        // SearchNow then skips the pause.
        panel.edtTextSearch->setText(QStringLiteral("fourierova"));
        search.SearchNow();
        QTRY_COMPARE(search.State(), TLibraryTextSearch::TState::Results);
        const TTextHitsModel* model = search.Model();
        // GroupCount stops at the default group limit, while Publications still reports all 60
        // books that matched.
        QCOMPARE(model->GroupCount(), TFtQueryLimits().Groups);
        QCOMPARE(search.Publications(), Books);
        QCOMPARE(search.StateText(), QStringLiteral("Publikací s nálezem: %1").arg(Books));
        const auto snippet = [&](int AGroup, int AHit) {
            return model->Group(AGroup).Hits.value(AHit).Snippet;
        };
        // Far below the first screen: no snippet, and not asked for.
        const int last = model->GroupCount() - 1;
        // Snippet indexes 4, the fifth and last hit of each book.
        QVERIFY(snippet(last, 4).isEmpty());
        QTreeView* view = panel.tvTextSearch;
        // What is in view gets its snippet.
        QTRY_VERIFY(!asked.isEmpty());
        // The hits in view came with theirs in the first answer: none of them was asked for.
        // The search knew the list's height and its rows' (a hit's at its least).
        const TFtQueryLimits& limits = search.Limits();
        // The search knows the viewport's height and a group row's height; the first answer's
        // snippets are sized from them.
        QCOMPARE(limits.ScreenHeight, view->viewport()->height());
        QCOMPARE(limits.GroupRowHeight, view->visualRect(model->index(0, 0)).height());
        int inView = 0;
        // Walks the rows from the top of the viewport until one starts below its bottom edge. Only
        // rows with a valid parent are hits; group rows are skipped.
        for (QModelIndex at = view->indexAt(QPoint(0, 0));
             at.isValid() && view->visualRect(at).top() < view->viewport()->height();
             at = view->indexBelow(at))
            if (at.parent().isValid()) {
                ++inView;
                QVERIFY(view->visualRect(at).height() >= limits.HitRowHeight);
                QVERIFY(!asked.contains(model->Group(at.parent().row()).Hits[at.row()].DocId));
            }
        // At least five hit rows are on the first screen, so the checks above covered real rows.
        QVERIFY(inView >= 5);
        // Every hit row in view must end up with a snippet, whether it came in the first answer or
        // was asked for.
        for (QModelIndex at = view->indexAt(QPoint(0, 0));
             at.isValid() && view->visualRect(at).top() < view->viewport()->height();
             at = view->indexBelow(at))
            if (at.parent().isValid())
                QTRY_VERIFY(!snippet(at.parent().row(), at.row()).isEmpty());
        QVERIFY(!asked.contains(model->Group(last).Hits[4].DocId));
        // Scrolling to the bottom brings the last group's hits into view. Its fifth hit's snippet
        // then has to arrive, and its HTML role must bold the match.
        view->scrollToBottom();
        QTRY_VERIFY(!snippet(last, 4).isEmpty());
        QVERIFY(model->index(4, 0, model->index(last, 0))
                    .data(TTextHitsModel::HtmlRole)
                    .toString()
                    .contains("<b>Fourierova</b>"));
        // A set of the ids asked for is as large as the list, so no document was asked for twice.
        QCOMPARE(QSet<qint64>(asked.begin(), asked.end()).size(), asked.size());
        // None of the first screen's was asked for again.
        QVERIFY(!asked.contains(model->Group(0).Hits[0].DocId));
    }

    void withoutIndexSaysSo()
    {
        // The starter points the job at a path that does not exist.
        TLibraryTextSearch search;
        search.SetStarter([](const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                             QObject* AContext, TFtSearchJob::TDone ADone) {
            return TFtSearchJob::Start(QStringLiteral("/nonexistent/fulltext.sqlite"), kKey, AText,
                                       ALimits, ARequest, AContext, std::move(ADone));
        });
        search.SetText(QStringLiteral("fourierova"));
        search.SearchNow();
        // Compared right after SearchNow with no QTRY, so the missing index is reported within
        // that call.
        QCOMPARE(search.State(), TLibraryTextSearch::TState::NoIndex);
        QCOMPARE(search.StateText(),
                 QStringLiteral("Text stažených publikací zatím nelze prohledat."));
        TKvLang::Active()->SetLang(QStringLiteral("en"));
        QCOMPARE(search.StateText(),
                 QStringLiteral("The text of the downloaded publications cannot be searched yet."));
    }

    // With nothing left to prepare the text is empty; otherwise it is the count in the current
    // language.
    void progressInWords_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << "cs" << 0 << QString();
        QTest::newRow("cs") << "cs" << 3 << "Publikací zbývá připravit k hledání: 3";
        QTest::newRow("en") << "en" << 1 << "Publications still to prepare for searching: 1";
    }
    void progressInWords()
    {
        QFETCH(QString, lang);
        QFETCH(int, left);
        QFETCH(QString, text);
        TKvLang::Active()->SetLang(lang);
        QCOMPARE(TLibraryTextSearch::ProgressText(left), text);
    }

private:
    // The directory lives as long as the test object, so the index written in initTestCase stays
    // for every test. FIndexFile is its path within it.
    QTemporaryDir FDir;
    QString FIndexFile;
};

QTEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
