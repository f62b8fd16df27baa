// Each window of the program, opened in English: every text it shows or hands to a screen
// reader (texts, placeholders, tool tips, accessible names, window titles, list and menu entries)
// is English. A text passes when it is the English entry of the built-in table (placeholders
// filled with anything), or data of the test's own (a title, a number); a Czech text without an
// English entry is caught both by its Czech letters and by not being an English entry.
#include "../readers/PdfFixtures.h"
#include "FindForm.h"
#include "PDFReaderForm.h"
#include "PageNumForm.h"
#include "ReaderFactory.h"
#include "app/core/KvLang.h"
#include "app/shell/AboutForm.h"
#include "app/shell/AlertForm.h"
#include "app/shell/CitationForm.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/BookDetailForm.h"
#include "ui/CategoryForm.h"
#include "ui/CoverForm.h"
#include "ui/LibraryTextSearch.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"
#include "ui/TextSearchPanel.h"
#include "ui/controls/KvButton2.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// The data the test puts into the windows: shown as it is in every language.
const QString BookName = QStringLiteral("Optics");
const QString CategoryName = QStringLiteral("Physics");

// One text found in a window: Where labels it as the object's name, a period and the property it
// came from (for example "edtTextSearch.placeholderText"), so a failure message points to the
// widget.
struct TShownText
{
    QString Where;
    QString Text;
};

} // namespace

// The test slots share one main window and its library, which initTestCase builds once before them
// all; FEnglish and FCzechKeys are also filled there and only read by IsEnglish afterwards.
class TestEnglish : public QObject
{
    Q_OBJECT

    std::unique_ptr<TfrmMain> FForm;
    QTemporaryDir FDir;
    // One anchored pattern per English entry of the built-in table, with the entry's placeholders
    // replaced by wildcards.
    QList<QRegularExpression> FEnglish;
    // Keys of the English table whose English text differs from them; a shown text equal to one of
    // them was left untranslated, even if it has no Czech letters.
    QStringList FCzechKeys;

    // Every text of AWindow and its descendants.
    static QList<TShownText> TextsOf(QWidget* AWindow)
    {
        QList<TShownText> found;
        // Blank and whitespace-only texts are never collected, so empty tool tips and accessible
        // names don't need an entry.
        auto add = [&found](const QObject* AObject, const char* AWhat, const QString& AText) {
            if (!AText.trimmed().isEmpty())
                found.append(
                    {AObject->objectName() + QLatin1Char('.') + QLatin1String(AWhat), AText});
        };
        // The window itself comes first, then every descendant, since findChildren searches
        // recursively by default.
        QList<QObject*> objects{AWindow};
        objects += AWindow->findChildren<QObject*>();
        for (QObject* o : objects) {
            if (auto* w = qobject_cast<QWidget*>(o)) {
                // Only a window shows its title; a child widget's windowTitle is not on screen.
                if (w->isWindow())
                    add(w, "windowTitle", w->windowTitle());
                add(w, "toolTip", w->toolTip());
                add(w, "accessibleName", w->accessibleName());
                add(w, "accessibleDescription", w->accessibleDescription());
            }
            // The branches are exclusive and checked in this order; an object that is none of
            // these four types falls to the generic property lookup below, which covers labels,
            // menus and other widgets with a text or title property.
            if (auto* b = qobject_cast<TKvButton2*>(o)) {
                add(b, "text", b->DisplayText());
            } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
                add(e, "placeholderText", e->placeholderText()); // its text is the user's
            } else if (auto* c = qobject_cast<QComboBox*>(o)) {
                for (int i = 0; i < c->count(); ++i)
                    add(c, "item", c->itemText(i));
            } else if (auto* t = qobject_cast<QTreeWidget*>(o)) {
                // Only the first column of each tree row is read.
                for (QTreeWidgetItemIterator it(t); *it; ++it)
                    add(t, "item", (*it)->text(0));
            } else if (auto* a = qobject_cast<QAction*>(o)) {
                // QAction's default tool tip is its text with the mnemonic ampersands removed;
                // collecting it too would list the same text twice.
                add(a, "text", a->text());
                // Without one of its own, an action's tool tip is its text.
                if (a->toolTip() != QString(a->text()).remove(QLatin1Char('&')))
                    add(a, "toolTip", a->toolTip());
            } else {
                // property() gives an invalid QVariant for a property the object lacks, so the
                // type test skips those as well as non-string properties.
                for (const char* property : {"text", "title", "placeholderText"}) {
                    const QVariant v = o->property(property);
                    if (v.typeId() == QMetaType::QString)
                        add(o, property, v.toString());
                }
            }
        }
        return found;
    }

    // Rejects exact untranslated keys, then any Czech letter outside AData, accepts texts without
    // Latin letters, and otherwise needs the whole text or its trimmed core to match one English
    // pattern.
    bool IsEnglish(const QString& AText, const QStringList& AData) const
    {
        static const QRegularExpression czech(QStringLiteral("[áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ]"));
        if (FCzechKeys.contains(AText))
            return false;
        // The record's own data (names, titles) may be Czech; nothing else may.
        QString rest = AText;
        // Each data string is cut out wherever it occurs: with "Physics" as data, "Category:
        // Physics" becomes "Category: ".
        for (const QString& d : AData)
            rest.replace(d, QString());
        if (rest.contains(czech))
            return false;
        // Numbers, versions, dates and the like, also before or after an English entry
        // ("120 CZK", "Application version 2.2 (36)").
        static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
        // Removes leading non-letters, a trailing run without letters, percent signs or periods,
        // and a space-then-digit tail; "120 CZK" becomes "CZK", and "Application version 2.2 (36)"
        // becomes "Application version" because the tail from the space before 2.2 is the leftmost
        // match.
        static const QRegularExpression edges(
            QStringLiteral("^[^A-Za-z]+|[^A-Za-z%\\.]+$|\\s+[0-9][^A-Za-z]*$"));
        // With the data gone, a text of only digits, punctuation or spaces passes.
        if (!rest.contains(letter))
            return true;
        const QString core = QString(rest).remove(edges);
        // The original text is tried as well, since an entry's own placeholder pattern may already
        // cover the numbers that trimming cuts off.
        for (const QRegularExpression& e : FEnglish)
            if (e.match(AText).hasMatch() || e.match(core).hasMatch())
                return true;
        return false;
    }

    // Collects every non-English text of AWindow and fails once, listing them all joined by
    // semicolons; a failing QVERIFY here returns only from Check, and the calling test goes on.
    void Check(QWidget* AWindow, const QStringList& AData = {})
    {
        QVERIFY(AWindow);
        QStringList wrong;
        for (const TShownText& f : TextsOf(AWindow))
            if (!IsEnglish(f.Text, AData))
                wrong << f.Where + QStringLiteral(" = \"") + f.Text + QLatin1Char('"');
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // The dialog that AOpen shows modally.
    static QDialog* ShownDialog()
    {
        // The first visible modal QDialog in the order QApplication lists its top-level widgets,
        // or null when none is shown.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal())
                return d;
        return nullptr;
    }
    // Runs AInspect on the dialog while AOpen holds it open, then closes it.
    static bool WhileModal(const std::function<void()>& AOpen,
                           const std::function<void(QWidget*)>& AInspect)
    {
        // The timer is queued before AOpen runs, so it fires inside the dialog's own event loop;
        // the lambda then waits up to five seconds for the dialog, inspects it and rejects it,
        // which lets AOpen return.
        bool seen = false;
        QTimer::singleShot(0, qApp, [&] {
            const bool shown = QTest::qWaitFor([] { return ShownDialog() != nullptr; }, 5000);
            // The QPointer turns null if AInspect deletes the dialog, so reject is called only on
            // a dialog that still exists.
            QPointer<QDialog> modal = shown ? ShownDialog() : nullptr;
            if (!modal)
                return;
            seen = true;
            AInspect(modal);
            if (modal)
                modal->reject();
        });
        AOpen();
        // False when no modal dialog showed up within the wait.
        return seen;
    }

    TfrmCover* Tile()
    {
        // The tile is fetched again on every call, using id 1 from the book row the setup inserts.
        TfrmCover* tile = FForm->FindCover(1);
        return tile;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Every service address the configuration holds is pointed at port 1 of the local host.
        TAppConfig::Set("EKORVINA_API_BASE_URL", QStringLiteral("https://127.0.0.1:1/api"));
        TAppConfig::Set("EKORVINA_SERVICE_WEB_URL", QStringLiteral("https://127.0.0.1:1"));
        TAppConfig::Set("EKORVINA_DEFAULT_LIBRARY_URL", QStringLiteral("https://127.0.0.1:1/l"));
        TAppConfig::Set("EKORVINA_CONNECTION_TEST_HOST", QStringLiteral("127.0.0.1"));
        TAppConfig::Set("EKORVINA_CONNECTION_TEST_PORT", QStringLiteral("1"));
        // The readers are registered before any test opens a book.
        TReaderFactory::RegisterReaders();

        // The English entries of the built-in table, placeholders standing for anything.
        const TKvLangFile table = TKvLang::BuiltInTable();
        // Only the "en" entry is read; its table is CRLF-separated lines of the form key=English,
        // and the loop stops after it.
        for (const TKvLangEntry& entry : table.Entries) {
            if (entry.Code != QLatin1String("en"))
                continue;
            for (const QString& line : entry.Table.split(QStringLiteral("\r\n"))) {
                // Split at the first equals sign, so the English side may contain further ones;
                // lines without one are skipped.
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq < 0)
                    continue;
                const QString key = line.left(eq);
                const QString english = line.mid(eq + 1);
                if (key != english)
                    FCzechKeys << key;
                // Literal parts escaped, placeholders standing for any value.
                static const QRegularExpression placeholder(QStringLiteral("%%|%s|%d"));
                // Literal parts are escaped, %% becomes a literal percent sign, %s any text and %d
                // an optionally negative integer; "Copied: %s" becomes an anchored pattern that
                // matches "Copied: APA".
                QString pattern;
                qsizetype at = 0;
                for (auto it = placeholder.globalMatch(english); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    pattern += QRegularExpression::escape(english.mid(at, m.capturedStart() - at));
                    pattern += m.captured() == QLatin1String("%%")   ? QStringLiteral("%")
                               : m.captured() == QLatin1String("%s") ? QStringLiteral(".*")
                                                                     : QStringLiteral("-?[0-9]+");
                    at = m.capturedEnd();
                }
                pattern += QRegularExpression::escape(english.mid(at));
                FEnglish << QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
            }
            break;
        }
        // A guard that the table was found and parsed: fewer than 81 English lines fails the run.
        QVERIFY(FEnglish.size() > 80);

        // An alert no test opened ends the run with its text.
        TfrmAlert::SetFailUnanswered(true);
        // The new window must come up in English, or every check below would test the wrong
        // language.
        FForm = std::make_unique<TfrmMain>();
        QVERIFY(FForm->IsCreated());
        QCOMPARE(TKvLang::Active()->ActiveCode(), QStringLiteral("en"));
        TfrmBookDetail::Register(FForm.get());
        // The three tables are emptied before the fixture rows go in, so only book 1 with category
        // 7, and book 2, are in the library.
        TSqlDb& db = dmMain->Db();
        for (const char* t : {"book", "category", "bookcat"})
            db.Exec(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        db.Prepare(QStringLiteral(
                       "insert into book (id, version, dversion, name, format, dcover, isfree, "
                       "approved, accessallowed, accessallowedondevice, bookOrder, author, "
                       "price, year, isbnIos, category, annotation, demoPublicationId) values "
                       "(1, 2, 1, ?, 4, 1, 1, 0, 1, 1, 1, 'Ann Smith', 120, '2020', '123-4', ?, "
                       "'About light.', 2)"))
            .BindAll({BookName, CategoryName})
            .Run();
        db.Exec(QStringLiteral("insert into book (id, version, dversion, name, format, isDemo) "
                               "values (2, 2, 1, 'Optics demo', 4, 1)"));
        db.Exec(QStringLiteral("insert into category (id, parentid, name) values (7, 0, '") +
                CategoryName + QStringLiteral("')"));
        db.Exec(QStringLiteral("insert into bookcat (idbook, idcat) values (1, 7)"));
        // The PDF lies in the book's own folder under BooksPath; its two pages make the reader's
        // counter read "1 of 2", and "Light" is what textSearch later looks for.
        const QString folder = dmMain->BooksPath() + QStringLiteral("1");
        QVERIFY(QDir().mkpath(folder));
        TPdfFixtures::Write(folder + QStringLiteral("/1.pdf"),
                            {{QStringLiteral("Light")}, {QStringLiteral("Lenses")}});
        FForm->resize(800, 600);
        FForm->show();
        // The tile appears only after the refresh and the window being exposed, so its wait is
        // retried.
        FForm->RefreshScrollBox();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QTRY_VERIFY(Tile());
    }
    void cleanupTestCase() { FForm.reset(); }

    void mainWindow()
    {
        FForm->kvbCategory->show();
        FForm->kvbAbout->show();
        // The application name and the category name are shown as they are in every language, so
        // they are passed as data.
        Check(FForm.get(), {TAppConfig::AppName(), CategoryName});
    }

    // The search of the publications' text, with an answer in words.
    void textSearch()
    {
        // The wait lasts until the search has left both its empty and its searching states, up to
        // twenty seconds; the book name then counts as data because the answer may show it.
        FForm->ShowTextSearch(true);
        QVERIFY(FForm->IsTextSearchShown());
        Check(FForm.get(), {TAppConfig::AppName(), CategoryName});
        FForm->pnlTextSearch->edtTextSearch->setText(QStringLiteral("Light"));
        QTRY_VERIFY_WITH_TIMEOUT(
            FForm->TextSearch()->State() != TLibraryTextSearch::TState::Empty &&
                FForm->TextSearch()->State() != TLibraryTextSearch::TState::Searching,
            20000);
        Check(FForm.get(), {TAppConfig::AppName(), CategoryName, BookName});
        // For a person to look at.
        QDir().mkpath(EKV_BUILD_DIR "/screenshots");
        FForm->grab().save(EKV_BUILD_DIR "/screenshots/textsearch-en.png");
        // The search is hidden again so the later tests see the main window without it.
        FForm->ShowTextSearch(false);
    }

    void categoryPicker()
    {
        FForm->kvbCategory->Click();
        TfrmCategory* picker = FForm->CategoryPicker();
        QTRY_VERIFY(picker->isVisible());
        Check(picker, {CategoryName});
        picker->close();
    }

    void tileMenu()
    {
        TfrmCover* tile = Tile();
        QMenu* menu = tile->PopupMenu1();
        // Prepares the tile's commands before the menu is checked.
        tile->PrepareCommands(true);
        Check(menu);
    }

    void detailDialog()
    {
        TfrmCover* tile = Tile();
        // ShowBookDetail blocks in its modal loop until WhileModal rejects the dialog; the book's
        // author and annotation are passed as data besides its name and category.
        QVERIFY(WhileModal([tile] { tile->ShowBookDetail(); },
                           [this](QWidget* ADialog) {
                               Check(ADialog, {BookName, CategoryName, QStringLiteral("Ann Smith"),
                                               QStringLiteral("About light.")});
                           }));
    }

    void signIn()
    {
        auto* login = new TfrmLogin(FForm.get());
        login->PrepareForShow();
        login->show();
        // The maker line and federation name come from the configuration and are accepted as data.
        Check(login,
              {TAppConfig::AppName(), TAppConfig::MakerLineEn(), TAppConfig::FederationName()});
        login->close();
    }

    void about()
    {
        TfrmAbout about(FForm.get());
        about.show();
        Check(&about, {TAppConfig::AppName(), TAppConfig::MakerLineEn()});
    }

    void citation()
    {
        TCitationSource source;
        // The source is deliberately Czech, so the check proves the formatted citations are exempt
        // only as data, not because Czech is allowed.
        source.Author = QStringLiteral("Dvořáková, Eva");
        source.Title = QStringLiteral("Základy práva");
        source.Publisher = QStringLiteral("Právnické nakladatelství");
        source.Year = QStringLiteral("2020");
        source.Url = QStringLiteral("https://knihovna.example/p/1.pdf");
        source.Page = 12;
        source.Cited = QDate(2026, 12, 16);
        TfrmCitation dialog(source, FForm.get());
        dialog.show();
        // The three formatted citations and the style names are shown as they are in every
        // language.
        const QStringList data = {TCitation::Csn690(source), TCitation::Apa(source),
                                  TCitation::BibTex(source), QStringLiteral("ČSN ISO 690"),
                                  QStringLiteral("APA"),     QStringLiteral("BibTeX")};
        Check(&dialog, data);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Cite"));
        QCOMPARE(dialog.Entries().size(), 3);
        for (const TfrmCitation::TEntry& entry : dialog.Entries())
            QCOMPARE(entry.Copy->text(), QStringLiteral("Copy"));
        // Each button copies its own form, and says so.
        dialog.Entries()[1].Copy->click();
        QCOMPARE(QApplication::clipboard()->text(), TCitation::Apa(source));
        QCOMPARE(dialog.lblCopied->text(), QStringLiteral("Copied: APA"));
        dialog.Entries()[2].Copy->click();
        QCOMPARE(QApplication::clipboard()->text(), TCitation::BibTex(source));
        Check(&dialog, data);
    }

    void alerts_data()
    {
        // The kind picks 0 for a plain message, 1 for a yes-or-no question and 2 for the offer to
        // continue on the web.
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << 0;
        QTest::newRow("yes or no") << 1;
        QTest::newRow("continue on the web") << 2;
    }
    void alerts()
    {
        QFETCH(int, kind);
        const auto open = [kind, this] {
            // The texts go through the translation as the program's own code does, so an
            // untranslated caption stays Czech and is caught.
            const QString caption = TranslateText(QStringLiteral("Upozornění"));
            const QString text = TranslateText(QStringLiteral("Publikace se nedá stáhnout."));
            if (kind == 0)
                AlertMessage(FForm.get(), caption, text);
            else if (kind == 1)
                AlertYesNo(FForm.get(), caption, text);
            else
                AlertContinueToWeb(FForm.get(), caption, text);
        };
        // The alert is answered here by WhileModal, so the fail-on-unanswered setting is off only
        // around it; QVERIFY comes after restoring it, since a failing QVERIFY returns at once.
        TfrmAlert::SetFailUnanswered(false);
        const bool seen = WhileModal(open, [this](QWidget* AAlert) { Check(AAlert); });
        TfrmAlert::SetFailUnanswered(true);
        QVERIFY(seen);
    }

    void pdfReader()
    {
        // OpenBook returns a plain QObject, which must be a PDF reader for this book's format.
        QPointer<QObject> reader = Tile()->OpenBook();
        auto* pdf = qobject_cast<TPDFReaderForm*>(reader.data());
        QVERIFY(pdf);
        QTRY_VERIFY(pdf->IsViewActive());
        const QString counter =
            pdf->findChild<TKvButton2*>(QStringLiteral("SpeedButtonPageNumber"))->DisplayText();
        QCOMPARE(counter, QStringLiteral("1 of 2"));
        Check(pdf, {BookName});

        // The page-number button opens the page form, and SpeedButton1 opens the find form; each
        // is closed before the next one opens.
        pdf->findChild<TKvButton2*>(QStringLiteral("SpeedButtonPageNumber"))->Click();
        QTRY_VERIFY(pdf->PageNumForm()->isVisible());
        Check(pdf->PageNumForm());
        pdf->PageNumForm()->close();

        pdf->findChild<TKvButton2*>(QStringLiteral("SpeedButton1"))->Click();
        QTRY_VERIFY(pdf->FindForm() && pdf->FindForm()->isVisible());
        Check(pdf->FindForm());
        pdf->FindForm()->close();
        delete pdf;
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots in their declared order,
// initTestCase first.
QTEST_MAIN(TestEnglish)

#include "tst_english.moc"
