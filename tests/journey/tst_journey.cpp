// The journey of a new user, on the real program under a real X server, against the standalone
// service: each step acts through the X server where a person would (mouse, keyboard), checks the
// program's state through its test probe, its database and its files, and leaves a screenshot
// under the build folder (journey-screenshots/).
#include "JourneyFixture.h"

#include "SimDemoCatalogue.h"
#include "SimDemoContent.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>
#include <QSettings>
#include <QWidget>

using namespace journey;

namespace {

// Decides whether a catalogue entry belongs in the library grid for account AAccountId. It must
// not be a demo and not hidden for the Windows desktop. Its VisibleTo list must be empty
// (everyone) or hold that account, and its format must be one of the six listed. The steps pass 0
// before signing in. An entry with VisibleTo {7} is listed for account 7 but not for 0.
bool Listed(const TSimPublication& APub, int AAccountId)
{
    // The steps compare these sets with the grid's ids exactly, so any change to which entries the
    // program lists has to be made here as well, or the comparisons fail.
    return !APub.IsDemo && !APub.HiddenForWindowsDesktop &&
           (APub.VisibleTo.isEmpty() || APub.VisibleTo.contains(AAccountId)) &&
           QList<int>({4, 5, 6, 10, 11, 12}).contains(APub.Format);
}

// Turns the probe's JSON array of ids into a set, so a comparison ignores the order of the tiles
// and any repeated id. A value that is not a number becomes 0 through toInt.
QSet<int> IdSet(const QJsonArray& AIds)
{
    QSet<int> s;
    for (const QJsonValue& v : AIds)
        s.insert(v.toInt());
    return s;
}

// The count label the library is expected to show for ACount publications, in the program's Czech
// wording.
QString CountText(int ACount)
{
    // An empty result has its own sentence, without the number.
    if (ACount == 0)
        return QStringLiteral("Nebyla nalezena žádná publikace");
    // The noun form changes at five: 3 gives "Celkem je k dispozici 3 publikace", while 21 gives
    // "Celkem je k dispozici 21 publikací".
    return QString::fromUtf8(ACount < 5 ? "Celkem je k dispozici %1 publikace"
                                        : "Celkem je k dispozici %1 publikací")
        .arg(ACount);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and each step here starts from
// what the step before left behind. That means one running client, one home folder, the sign-in
// state and the open or downloaded books. FAllCount, FOwnCount, FPdfId, FWebId and FRibbonsBefore
// carry results from earlier steps to later ones. A slot run on its own therefore does not find
// its preconditions.
class TestJourney : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first step. It sets up the service, the expected catalogue, a fresh
    // home folder and the screenshot folder.
    void initTestCase()
    {
        // Every click and key press goes through the X server, so without a display nothing in the
        // journey can act.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs under an X server");
        const QString serviceData = BuildPath("journey/service");
        // On failure the service's own output is printed, since that is the only record of why it
        // did not start.
        QVERIFY2(FService.Start(serviceData), qPrintable(FService.Output()));
        QString error;
        // The catalogue is read from the same folder the service serves. This way the expected id
        // sets computed by the steps match the service's answers.
        QVERIFY2(FCatalogue.Build(serviceData, 0, &error), qPrintable(error));
        // The old home is wiped so the program starts as a new user would, with no database,
        // settings or sign-in from an earlier run.
        QDir(BuildPath("journey/home")).removeRecursively();
        // The client is created only after the removal, so it points at the empty folder.
        FClient = std::make_unique<TClient>(BuildPath("journey/home"));
        FClient->UseService(FService);
        // A scaled run keeps its pictures beside those of the unscaled one.
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
        // A run with QT_SCALE_FACTOR=2 writes its pictures to "journey-screenshots-x2". An
        // unscaled run writes to "journey-screenshots".
        FShots = std::make_unique<TShots>(scale.isEmpty() ? QStringLiteral("journey-screenshots")
                                                          : "journey-screenshots-x" + scale);
    }
    // Undoes initTestCase in reverse order: the client is released first, then the service is
    // stopped.
    void cleanupTestCase()
    {
        // Releasing the unique_ptr destroys the TClient here, while the service still runs.
        FClient.reset();
        FService.Stop();
    }

    // A fresh start shows the whole library with its covers and its count.
    void libraryAppears()
    {
        // The first start of the program with the empty home; Stderr is printed if it fails.
        QVERIFY2(FClient->Start(), qPrintable(FClient->Stderr()));
        QVERIFY2(FClient->WaitPainted(), qPrintable(FClient->Stderr()));
        // A reference to the client's probe, used by every check of this step.
        TProbe& probe = FClient->Probe();
        // The ids a signed-out visitor should see: every catalogue entry Listed for account 0.
        QSet<int> expected;
        for (const TSimPublication& p : FCatalogue.Publications())
            if (Listed(p, 0))
                expected.insert(p.Id);
        // Guards that the catalogue holds more than 20 listed publications. The later narrowing
        // steps then compare against a real whole.
        QVERIFY(expected.size() > 20);
        // Polls for up to 30 s until the grid's id set equals the expected one. On timeout the
        // whole library report is printed as JSON.
        QVERIFY2(
            WaitFor([&] { return IdSet(probe.Library()["ids"].toArray()) == expected; }, 30000),
            qPrintable(QJsonDocument(probe.Library()).toJson()));
        QJsonObject lib = probe.Library();
        // With, for example, 24 expected entries the label must read "Celkem je k dispozici 24
        // publikací".
        QCOMPARE(lib["countText"].toString(), CountText(expected.size()));
        // The local database holds exactly the listed entries; demo entries are left out of the
        // count by isDemo = 0.
        QCOMPARE(FClient->DbScalar("SELECT count(*) FROM book WHERE isDemo = 0").toInt(),
                 expected.size());
        // At first start the library tab, not "Moje knihy", is the pressed one.
        QCOMPARE(lib["libraryPressed"].toBool(), true);
        // The sign-in and category buttons come with the service's answers.
        QVERIFY(WaitFor(
            [&] {
                // Both buttons must be visible together; one without the other keeps the wait
                // going.
                const QJsonObject l = probe.Library();
                return l["loginVisible"].toBool() && l["categoryVisible"].toBool();
            },
            30000));
        // Every tile in view shows its cover, read from the covers folder.
        QVERIFY2(WaitFor(
                     [&] {
                         // At least six tiles must be in view. Otherwise an empty or half laid-out
                         // grid would pass the loop below with nothing to check.
                         const QJsonArray shown = probe.Library()["shown"].toArray();
                         // Fewer than six tiles keeps the wait polling rather than failing at
                         // once.
                         if (shown.size() < 6)
                             return false;
                         // A single tile still without its cover keeps the wait going.
                         for (const QJsonValue& t : shown)
                             if (!t["coverShown"].toBool())
                                 return false;
                         return true;
                     },
                     30000),
                 qPrintable(QJsonDocument(probe.Library()["shown"].toArray()).toJson()));
        // Read again after the wait so the file check covers the tiles that passed it.
        const QJsonArray shown = probe.Library()["shown"].toArray();
        // Each tile's cover must exist in the covers folder, either as <id>.png or under any other
        // extension. For tile 17, covers/17.png or covers/17.jpg will do.
        for (const QJsonValue& t : shown)
            QVERIFY(QFileInfo::exists(QStringLiteral("%1/covers/%2.png")
                                          .arg(FClient->DataPath())
                                          .arg(t["id"].toInt())) ||
                    !QDir(FClient->DataPath() + "/covers")
                         .entryList({QString::number(t["id"].toInt()) + ".*"})
                         .isEmpty());
        // The probe reports a window by its object name; frmMain is the main window.
        const QJsonObject window = probe.Widget("frmMain");
        QCOMPARE(window["windowTitle"].toString(), TAppConfig::AppName());
        // Checks that the whole frame lies inside the screen's available area.
        QVERIFY2(OnItsScreen("frmMain"), qPrintable(QJsonDocument(window).toJson()));
        // Each Take writes a picture under the name given; the step fails if it cannot.
        QVERIFY(FShots->Take(probe, "library"));
        // Kept for searchNarrows, categoryNarrows and restartRemembers, which compare their counts
        // with the whole library.
        FAllCount = expected.size();
    }

    // Typing into the search field narrows the grid to the matching publications.
    void searchNarrows()
    {
        // The probe reference for this step's checks.
        TProbe& probe = FClient->Probe();
        // A part of a word: matched case-insensitively against each name and the space-joined
        // tags.
        const QString word = QStringLiteral("fyzi");
        // Built the same way the program is expected to filter: Listed for a visitor and
        // containing the word.
        QSet<int> expected;
        for (const TSimPublication& p : FCatalogue.Publications())
            if (Listed(p, 0) && (p.Name.contains(word, Qt::CaseInsensitive) ||
                                 p.Tags.join(' ').contains(word, Qt::CaseInsensitive)))
                expected.insert(p.Id);
        // The word must narrow the library to at least two entries but not to all of them.
        // Otherwise the step would not show a narrowing.
        QVERIFY(expected.size() >= 2 && expected.size() < FAllCount);

        // The field is clicked through the X server as a person would, then focus is awaited. Keys
        // typed before the field has the focus could land elsewhere.
        QVERIFY(XClick(probe.Widget("frmMain/edtSearch")));
        QVERIFY(WaitFor([&] { return probe.Widget("frmMain/edtSearch")["focus"].toBool(); }, 5000));
        // Typed key by key, so the program sees the same events as from a keyboard.
        QVERIFY(XType(word));
        // Polls up to 10 s until the narrowed grid matches the expected set exactly.
        QVERIFY2(
            WaitFor([&] { return IdSet(probe.Library()["ids"].toArray()) == expected; }, 10000),
            qPrintable(QJsonDocument(probe.Library()).toJson()));
        // A snapshot of the report taken after the grid matched.
        const QJsonObject lib = probe.Library();
        // The report echoes the search text as typed.
        QCOMPARE(lib["search"].toString(), word);
        QCOMPARE(lib["countText"].toString(), CountText(expected.size()));
        // The cancel button appears only once there is search text.
        QVERIFY(probe.IsShown("frmMain/kvbSearchCancel"));
        // Screenshot of the narrowed grid.
        QVERIFY(FShots->Take(probe, "search"));

        // The clear button brings the whole library back.
        QVERIFY(XClick(probe.Widget("frmMain/kvbSearchCancel")));
        // Clearing brings the count back to the whole library found in libraryAppears.
        QVERIFY(WaitFor([&] { return probe.Library()["matched"].toInt() == FAllCount; }, 10000));
        // The field itself is emptied too, not just the filter.
        QCOMPARE(probe.Widget("frmMain/edtSearch")["text"].toString(), QString());
    }

    // Picking a category in the picker narrows the grid to that category.
    void categoryNarrows()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The category button opens the picker window frmCategory.
        QVERIFY(XClick(probe.Widget("frmMain/kvbCategory")));
        // Waits for the tree inside the picker, not just the window, so the keyboard steps have
        // something to act on.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmCategory/tvCategories"); }, 5000));
        // Screenshot of the open picker.
        QVERIFY(FShots->Take(probe, "category-picker"));
        // The keyboard: into the tree, one entry down from "Vše", and Enter.
        QVERIFY(probe.Ask({{"cmd", "focus"}, {"path", "frmCategory/tvCategories"}})["ok"].toBool());
        // One entry down from "Vše".
        QVERIFY(XKey("Down"));
        // Return picks the entry and closes the picker.
        QVERIFY(XKey("Return"));
        // -1 is the report's value for "all categories", as the return to "Vše" below confirms;
        // any other value means a category was picked.
        QVERIFY(WaitFor([&] { return probe.Library()["categoryId"].toInt() != -1; }, 5000));
        // The picker must close after the choice.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmCategory"); }, 5000));
        // A snapshot of the report once the choice has landed.
        const QJsonObject lib = probe.Library();
        // The id of whichever category was first in the tree; the expected set is computed from
        // it, not fixed in advance.
        const int category = lib["categoryId"].toInt();
        // The expected ids are collected from the catalogue below.
        QSet<int> expected;
        // Entries are matched through their ShowInCategories list, so one publication can appear
        // under several categories.
        for (const TSimPublication& p : FCatalogue.Publications())
            if (Listed(p, 0) && p.ShowInCategories.contains(category))
                expected.insert(p.Id);
        // The category must hold some but not all publications; the id is printed on failure.
        QVERIFY2(!expected.isEmpty() && expected.size() < FAllCount,
                 qPrintable(QString::number(category)));
        // The grid must match the catalogue's entries for that category exactly.
        QCOMPARE(IdSet(lib["ids"].toArray()), expected);
        // The count label follows the narrowed count.
        QCOMPARE(lib["countText"].toString(), CountText(expected.size()));
        // The button's label shows the picked category instead of "Vše".
        QVERIFY(lib["categoryText"].toString() != QStringLiteral("Vše"));
        // Screenshot of the narrowed grid.
        QVERIFY(FShots->Take(probe, "category"));

        // Back to every category.
        QVERIFY(XClick(probe.Widget("frmMain/kvbCategory")));
        // Waits for the tree before focusing it, as in the first pick above.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmCategory/tvCategories"); }, 5000));
        // Focus into the tree again, as before.
        QVERIFY(probe.Ask({{"cmd", "focus"}, {"path", "frmCategory/tvCategories"}})["ok"].toBool());
        // Home goes to the first entry, "Vše", wherever the tree's current row was left.
        QVERIFY(XKey("Home"));
        // Return picks "Vše".
        QVERIFY(XKey("Return"));
        // Back to -1: no category.
        QVERIFY(WaitFor([&] { return probe.Library()["categoryId"].toInt() == -1; }, 5000));
        // The whole library is shown again.
        QVERIFY(WaitFor([&] { return probe.Library()["matched"].toInt() == FAllCount; }, 5000));
        // The button label reads "Vše" again.
        QCOMPARE(probe.Library()["categoryText"].toString(), QStringLiteral("Vše"));
    }

    // Signing in with e-mail and password: the ribbons and "Moje knihy" follow the account.
    void signInChangesRibbonsAndMyBooks()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The ribbons a signed-out visitor sees, per tile in view. They are compared after sign-in
        // (must differ) and after sign-out (must match again).
        FRibbonsBefore = Ribbons();
        // "Moje knihy" while still signed out.
        QVERIFY(XClick(probe.Widget("frmMain/kvbMyBooks")));
        // The report's filter is 0 for the library and 1 for "Moje knihy".
        QVERIFY(WaitFor([&] { return probe.Library()["filter"].toInt() == 1; }, 5000));
        // Signed out with nothing downloaded, "Moje knihy" is empty and shows the zero sentence.
        QCOMPARE(probe.Library()["matched"].toInt(), 0);
        // The zero sentence, as CountText(0) gives it.
        QCOMPARE(probe.Library()["countText"].toString(), CountText(0));
        // Screenshot of the empty "Moje knihy".
        QVERIFY(FShots->Take(probe, "my-books-signed-out"));
        // Back to the library before signing in.
        QVERIFY(XClick(probe.Widget("frmMain/kvbLibrary")));
        // Filter 0 again.
        QVERIFY(WaitFor([&] { return probe.Library()["filter"].toInt() == 0; }, 5000));

        // The sign-in button opens frmLogin.
        QVERIFY(XClick(probe.Widget("frmMain/kvbLogin")));
        // Waits for the e-mail field, not just the window.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmLogin/edtEmail"); }, 10000));
        // The sign-in window must open inside the screen.
        QVERIFY(OnItsScreen("frmLogin"));
        // The e-mail field is clicked, then its focus awaited before typing.
        QVERIFY(XClick(probe.Widget("frmLogin/edtEmail")));
        // Up to 5 s for the focus to land.
        QVERIFY(WaitFor([&] { return probe.Widget("frmLogin/edtEmail")["focus"].toBool(); }, 5000));
        // The demo catalogue's reader account.
        QVERIFY(XType(QString::fromLatin1(TSimDemoCatalogue::ReaderEmail)));
        // Tab must move the focus from e-mail to password; the wait proves the Tab order between
        // them.
        QVERIFY(XKey("Tab"));
        // Up to 5 s for the password field to take the focus.
        QVERIFY(
            WaitFor([&] { return probe.Widget("frmLogin/edtPasswd")["focus"].toBool(); }, 5000));
        // The demo reader's password, typed key by key.
        QVERIFY(XType(QString::fromLatin1(TSimDemoCatalogue::ReaderPassword)));
        // The e-mail typed key by key must arrive unchanged.
        QCOMPARE(probe.Widget("frmLogin/edtEmail")["text"].toString(),
                 QString::fromLatin1(TSimDemoCatalogue::ReaderEmail));
        // Names for screen readers on both fields, in Czech.
        QCOMPARE(probe.Widget("frmLogin/edtEmail")["accessibleName"].toString(),
                 QStringLiteral("E-mailová adresa"));
        // The password field's name for screen readers.
        QCOMPARE(probe.Widget("frmLogin/edtPasswd")["accessibleName"].toString(),
                 QStringLiteral("Heslo"));
        // Screenshot of the filled-in dialog.
        QVERIFY(FShots->Take(probe, "sign-in"));
        // Return submits the dialog without a click on its button.
        QVERIFY(XKey("Return"));
        // Up to 15 s for the service's answer to close the dialog; the open windows are printed
        // otherwise.
        QVERIFY2(WaitFor([&] { return !probe.IsShown("frmLogin"); }, 15000),
                 qPrintable(QJsonDocument(probe.Windows()).toJson()));
        // The sign-in is stored in the user defaults: the flag "1", the e-mail, and a non-empty
        // token.
        QCOMPARE(FClient->UserDefault("userLogged"), QStringLiteral("1"));
        QCOMPARE(FClient->UserDefault("userEmail"),
                 QString::fromLatin1(TSimDemoCatalogue::ReaderEmail));
        // The token must not be empty.
        QVERIFY(!FClient->UserDefault("userToken").isEmpty());
        // The sign-in button turns to its pressed state once signed in.
        QVERIFY(WaitFor([&] { return probe.Library()["loginPressed"].toBool(); }, 5000));

        // The account's own publications: those it may read that are not free.
        const TSimAccount reader = FCatalogue.Accounts().first();
        // The account's own publications are collected below.
        QSet<int> own;
        // Its own books: listed for this account, not free, and in its Access list. Free entries
        // are left out even when readable.
        for (const TSimPublication& p : FCatalogue.Publications())
            if (Listed(p, reader.Id) && !p.IsFree && reader.Access.contains(p.Id))
                own.insert(p.Id);
        // The account must own something, or the "Moje knihy" check below would prove nothing.
        QVERIFY(!own.isEmpty());
        // The refresh after the sign-in brings the account's rights: the ribbons change.
        QVERIFY2(WaitFor([&] { return Ribbons() != FRibbonsBefore; }, 20000),
                 qPrintable(QJsonDocument(probe.Library()["shown"].toArray()).toJson()));
        // Screenshot of the library as the signed-in reader sees it.
        QVERIFY(FShots->Take(probe, "signed-in"));
        // "Moje knihy" while signed in.
        QVERIFY(XClick(probe.Widget("frmMain/kvbMyBooks")));
        // "Moje knihy" must now list exactly the account's own publications.
        QVERIFY2(WaitFor([&] { return IdSet(probe.Library()["ids"].toArray()) == own; }, 20000),
                 qPrintable(QJsonDocument(probe.Library()).toJson()));
        // The "Moje knihy" tab is the pressed one.
        QCOMPARE(probe.Library()["myBooksPressed"].toBool(), true);
        // The count label follows the own count.
        QCOMPARE(probe.Library()["countText"].toString(), CountText(own.size()));
        // Screenshot of the signed-in "Moje knihy".
        QVERIFY(FShots->Take(probe, "my-books-signed-in"));
        // Kept for removePublication and signOutShrinksMyBooks.
        FOwnCount = own.size();
    }

    // A PDF publication: downloaded with its progress on the tile, opened, a page turned, zoomed,
    // a word searched and a hit shown.
    void downloadAndReadPdf()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // Looked up by exact name; a missing entry comes back empty and fails the format check
        // below.
        const TSimPublication pdf = Publication("Anatomie člověka I");
        // Format 4 is the one the PDF reader's checks below expect.
        QCOMPARE(pdf.Format, 4);
        // Kept for the later steps that reopen and search this book.
        FPdfId = pdf.Id;
        // Searching "Anatomie" brings the tile into view, so it can be right-clicked.
        QVERIFY(ShowOnly(QStringLiteral("Anatomie"), pdf.Id));
        // Screenshot before the download.
        QVERIFY(FShots->Take(probe, "pdf-before-download"));
        // The download command from the tile's context menu.
        QVERIFY(MenuCommand(pdf.Id, "miDownload"));
        // The download asks for confirmation first, in frmAlert.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmAlert/btnYes"); }, 10000));
        // The question names the publication.
        QVERIFY(probe.Widget("frmAlert/lblText")["text"].toString().contains(pdf.Name));
        // Screenshot of the question.
        QVERIFY(FShots->Take(probe, "pdf-download-question"));
        // Yes starts the download.
        QVERIFY(XClick(probe.Widget("frmAlert/btnYes")));
        // The downloaded file lands in books/<id>/<id>.pdf under the data folder; id 42 gives
        // books/42/42.pdf.
        const QString file =
            QStringLiteral("%1/books/%2/%2.pdf").arg(FClient->DataPath()).arg(pdf.Id);
        // The size of the source file the service sends, for the size check below.
        const qint64 size = QFileInfo(pdf.FilePath).size();
        // The file must be over 1 MB. This goes with the progress check below, which needs at
        // least two values strictly between 0 and 100.
        QVERIFY(size > 1000000);
        // Up to 60 s for the database to record the download; the open windows are printed
        // otherwise.
        QVERIFY2(WaitFor(
                     [&] {
                         // A dversion above 0 in the book table marks the publication as
                         // downloaded. removePublication waits for it to drop back to 0.
                         return FClient
                                    ->DbScalar(
                                        QStringLiteral("SELECT dversion FROM book WHERE id = %1")
                                            .arg(pdf.Id))
                                    .toInt() > 0;
                     },
                     60000),
                 qPrintable(QJsonDocument(probe.Windows()).toJson()));
        // The file on disk must match the source byte for byte in size, so the download finished.
        QCOMPARE(QFileInfo(file).size(), size);
        // The tile showed the download going up to its end.
        const QJsonArray progress =
            probe.Library()["progressHistory"].toObject()[QString::number(pdf.Id)].toArray();
        // Counts the progress values reported strictly between 0 and 100.
        int between = 0;
        // Each reported value is checked in turn.
        for (const QJsonValue& v : progress)
            between += v.toInt() > 0 && v.toInt() < 100;
        // History [0, 12, 57, 100] passes, with two values between and the last at 100. History
        // [0, 100] fails.
        QVERIFY2(between >= 2 && progress.last().toInt() == 100,
                 qPrintable(QJsonDocument(progress).toJson(QJsonDocument::Compact)));
        // The progress bar leaves the tile once the download is over.
        QVERIFY(WaitFor([&] { return !Tile(pdf.Id)["progressVisible"].toBool(); }, 10000));
        // Screenshot of the downloaded tile.
        QVERIFY(FShots->Take(probe, "pdf-downloaded"));

        // Reading from the same menu opens a reader window named readerForm<id>.
        QVERIFY(MenuCommand(pdf.Id, "miRead"));
        // The reader's object name, as the probe reports it.
        const QString reader = QStringLiteral("readerForm%1").arg(pdf.Id);
        // PageOf reads the page button's text; page 1 means the reader opened and reported its
        // first page.
        QVERIFY(WaitFor([&] { return PageOf(reader) == 1; }, 30000));
        // The window title names the publication.
        QCOMPARE(probe.Widget(reader)["windowTitle"].toString().contains(pdf.Name), true);
        // The reader must open inside the screen.
        QVERIFY(OnItsScreen(reader));
        // More than 100 thumbnail rows shows the page list was filled for the whole document.
        QVERIFY(WaitFor([&] { return probe.Widget(reader + "/lbPages")["rows"].toInt() > 100; },
                        30000));
        // Waits until the page's picture has been drawn, not just laid out.
        QVERIFY(WaitFor(
            [&] { return probe.Widget(reader + "/FPdfView1")["pictureShown"].toBool(); }, 30000));
        // Screenshot of the reader window.
        QVERIFY(FShots->Take(probe, "pdf-reader", reader));
        // Next page by the toolbar button.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonNextPage")));
        // The page button must read 2.
        QVERIFY(WaitFor([&] { return PageOf(reader) == 2; }, 10000));
        // Zoom: 150 % from the list, then one step in.
        QCOMPARE(probe.Widget(reader + "/ComboBoxZoom")["text"].toString(),
                 QStringLiteral("Přizpůsobit stránce"));
        // Zoom-in is disabled while the page is fitted.
        QVERIFY(!probe.Widget(reader + "/SpeedButtonZoomIn")["enabled"].toBool());
        // The combo box is opened by a click; its popup is Qt's private container window.
        QVERIFY(XClick(probe.Widget(reader + "/ComboBoxZoom")));
        // Waits for the popup before sending keys.
        QVERIFY(WaitFor([&] { return probe.IsShown("@QComboBoxPrivateContainer"); }, 5000));
        // Home, then two Downs, picks the third entry of the list; the wait below expects it to
        // read 150%.
        QVERIFY(XKey("Home") && XKey("Down") && XKey("Down") && XKey("Return"));
        // The combo box must read 150%.
        QVERIFY(WaitFor(
            [&] { return probe.Widget(reader + "/ComboBoxZoom")["text"].toString() == "150%"; },
            10000));
        // Zoom-in becomes enabled once a fixed zoom is set.
        QVERIFY(WaitFor(
            [&] { return probe.Widget(reader + "/SpeedButtonZoomIn")["enabled"].toBool(); }, 5000));
        // One step of zoom-in.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonZoomIn")));
        // From 150% one step in gives 200%.
        QVERIFY(WaitFor(
            [&] { return probe.Widget(reader + "/ComboBoxZoom")["text"].toString() == "200%"; },
            10000));
        // Screenshot of page 2 at 200%.
        QVERIFY(FShots->Take(probe, "pdf-page-2-zoomed", reader));

        // The search tool of the reader opens the frmFind window.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButton1")));
        // Waits for its text field.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmFind/edtText"); }, 10000));
        // The field is clicked before typing.
        QVERIFY(XClick(probe.Widget("frmFind/edtText")));
        // A word the book's pages contain.
        QVERIFY(XType(QStringLiteral("Kapitola")));
        // Return starts the search.
        QVERIFY(XKey("Return"));
        // Up to 30 s for at least one hit row.
        QVERIFY(
            WaitFor([&] { return probe.Widget("frmFind/tvFound")["rows"].toInt() > 0; }, 30000));
        // Both the field and the hit list have names for screen readers.
        QVERIFY(!probe.Widget("frmFind/edtText")["accessibleName"].toString().isEmpty());
        // The hit list's name for screen readers.
        QVERIFY(!probe.Widget("frmFind/tvFound")["accessibleName"].toString().isEmpty());
        // The first hit, by keyboard: the reader goes to its page.
        QVERIFY(probe.Ask({{"cmd", "focus"}, {"path", "frmFind/tvFound"}})["ok"].toBool());
        // Up to three Downs, each followed by a short wait for page 1. The result of each short
        // wait is left aside; the comparison below decides.
        for (int i = 0; i < 3 && PageOf(reader) != 1; ++i) {
            // One row further in the hit list.
            QVERIFY(XKey("Down"));
            // A short wait for the reader to follow the current row.
            WaitFor([&] { return PageOf(reader) == 1; }, 2000);
        }
        // The reader must be on page 1, where the first hit is.
        QCOMPARE(PageOf(reader), 1);
        // A current row is set in the hit list.
        QVERIFY(!probe.Widget("frmFind/tvFound")["current"].toString().isEmpty());
        // Screenshot of the reader on the hit.
        QVERIFY(FShots->Take(probe, "pdf-search-hit", reader));
        // Escape closes the search window.
        QVERIFY(XKey("Escape"));
        // The find window must go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmFind"); }, 5000));
        // The same by keyboard, and every tool of the reader has a name and a place in the Tab
        // order.
        QVERIFY(probe.Ask({{"cmd", "focus"}, {"path", reader}})["ok"].toBool());
        // The same search window by its shortcut.
        QVERIFY(XKey("ctrl+f"));
        // Waits for its text field.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmFind/edtText"); }, 10000));
        // Escape closes it again.
        QVERIFY(XKey("Escape"));
        // The find window must go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmFind"); }, 5000));
        // Collects the toolbar tools that fail the check, by object name.
        QStringList unnamed;
        // Every toolbar button or combo box under ToolBar1 that has no Tab focus or no accessible
        // name is collected; the list must stay empty.
        for (const QJsonValue& w :
             probe.Ask({{"cmd", "widgets"}, {"window", reader}})["widgets"].toArray())
            if (w["path"].toString().contains("/ToolBar1/") &&
                (w["class"] == "TKvButton2" || w["class"] == "QComboBox") &&
                (!w["tabFocus"].toBool() || w["accessibleName"].toString().isEmpty()))
                unnamed << w["objectName"].toString();
        // The offending names are printed together on failure.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        // Left on page 3 for the reopening below.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonNextPage")));
        // Page 2.
        QVERIFY(WaitFor([&] { return PageOf(reader) == 2; }, 10000));
        // Another page forward.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonNextPage")));
        // Page 3.
        QVERIFY(WaitFor([&] { return PageOf(reader) == 3; }, 10000));

        // The pages one under another, at 100 %: the wheel scrolls from the top of page 3 to its
        // end, with page 4 below it, and back; the page view again afterwards.
        for (const char* zoom : {"150%", "125%", "100%"}) {
            // One step out.
            QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonZoomOut")));
            // Each step's label is awaited before the next click.
            QVERIFY(WaitFor(
                [&] { return probe.Widget(reader + "/ComboBoxZoom")["text"].toString() == zoom; },
                10000));
        }
        // The scroll box's geometry, read once while the pages are still shown one at a time.
        const QJsonObject area = probe.Widget(reader + "/ScrollBox1");
        // The visible height of the scroll box, used as the yardstick for both layouts.
        const int viewHeight = RectOf(area["geometry"].toObject()).height();
        // The height of the area holding the pages, read anew on each call since it changes with
        // the layout.
        auto contentHeight = [&] {
            // Read from the probe at the moment of each call.
            return RectOf(probe.Widget(reader + "/PageArea")["geometry"].toObject()).height();
        };
        // Shown one at a time, the content is under three views high. Stacked one under another it
        // grows past three, which is how the switch is detected.
        QVERIFY(contentHeight() < 3 * viewHeight);
        // Turns the continuous layout on.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonContinuous")));
        // The stacked pages make the content grow past three views high.
        QVERIFY(WaitFor([&] { return contentHeight() > 3 * viewHeight; }, 10000));
        // The switch keeps the reader on page 3.
        QCOMPARE(PageOf(reader), 3);
        // The scroll box's centre, the point the wheel clicks are sent to.
        const QPointF middle = QRectF(RectOf(area["geometry"].toObject())).center();
        // X button 5 is the wheel scrolled down; five clicks stay within page 3, as the check
        // below requires.
        for (int i = 0; i < 5; ++i)
            QVERIFY(XClickAt(middle, RatioOf(area), 5));
        // Waits for the picture after the scrolling.
        QVERIFY(WaitFor(
            [&] { return probe.Widget(reader + "/FPdfView1")["pictureShown"].toBool(); }, 10000));
        // The page number still reads 3 after the scroll.
        QCOMPARE(PageOf(reader), 3);
        // Screenshot of the continuous layout.
        QVERIFY(FShots->Take(probe, "pdf-continuous", reader));
        // Button 4 is the wheel scrolled up; five clicks undo the five downward ones.
        for (int i = 0; i < 5; ++i)
            QVERIFY(XClickAt(middle, RatioOf(area), 4));
        // Continuous off again.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonContinuous")));
        // The content shrinks below three views high.
        QVERIFY(WaitFor([&] { return contentHeight() < 3 * viewHeight; }, 10000));
        // The reader is still on page 3 for the next step.
        QCOMPARE(PageOf(reader), 3);
    }

    // An HTML5 publication: downloaded, unpacked, opened; its script learns who reads it.
    void downloadAndOpenHtml5()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // Looked up by exact name, like the PDF book.
        const TSimPublication web = Publication("Kvantová fyzika v kostce");
        // Format 10 is the one the unpacked-folder and web-text checks below expect.
        QCOMPARE(web.Format, 10);
        // Kept for the later steps that reopen, search and remove this book.
        FWebId = web.Id;
        // A partial search word is enough to bring the tile into view.
        QVERIFY(ShowOnly(QStringLiteral("Kvantov"), web.Id));
        // The download command from the tile's menu.
        QVERIFY(MenuCommand(web.Id, "miDownload"));
        // The confirmation appears first.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmAlert/btnYes"); }, 10000));
        // Yes starts the download.
        QVERIFY(XClick(probe.Widget("frmAlert/btnYes")));
        // Up to 60 s for dversion to become positive, the same mark of a finished download as for
        // the PDF.
        QVERIFY(WaitFor(
            [&] {
                // Read from the local database on each poll.
                return FClient
                           ->DbScalar(QStringLiteral("SELECT dversion FROM book WHERE id = %1")
                                          .arg(web.Id))
                           .toInt() > 0;
            },
            60000));
        // The book is unpacked into its own folder, books/<id>, rather than kept as a single file.
        const QString folder = QStringLiteral("%1/books/%2").arg(FClient->DataPath()).arg(web.Id);
        // The unpacked folder must hold the book's start page.
        QVERIFY(QFileInfo::exists(folder + "/index.html"));
        // And its script.
        QVERIFY(QFileInfo::exists(folder + "/js/book.js"));

        // Reading opens readerForm<id>, as for the PDF.
        QVERIFY(MenuCommand(web.Id, "miRead"));
        // The web reader's object name.
        const QString reader = QStringLiteral("readerForm%1").arg(web.Id);
        // Up to 30 s for the window to show.
        QVERIFY(WaitFor([&] { return probe.IsShown(reader); }, 30000));
        // Holds the last text read, so a timeout prints what the page did show.
        QString text;
        // Polls the page's text until it holds both the reader's e-mail and an "openBook" value
        // starting with a digit from 1 to 9. That is how the check sees the script was told who
        // reads it.
        QVERIFY2(
            WaitFor(
                [&] {
                    // Read anew on each poll, so the value kept after the wait is the last one
                    // seen.
                    text = probe.Ask({{"cmd", "webtext"}, {"path", reader}})["text"].toString();
                    // Both the e-mail and the openBook value must be present in the same poll.
                    return text.contains(QString::fromLatin1(TSimDemoCatalogue::ReaderEmail)) &&
                           QRegularExpression("openBook\\s*:\\s*[1-9]").match(text).hasMatch();
                },
                30000),
            qPrintable(text));
        // Up to 300 characters from the first "openBook", logged for whoever reads the test
        // output.
        const QString args = text.mid(text.indexOf("openBook"), 300);
        // Logged even when the check passes.
        qInfo("web book: %s", qPrintable(args));
        // Checked again so that a failure prints just this excerpt instead of the whole page.
        QVERIFY2(QRegularExpression("openBook\\s*:\\s*[1-9]").match(text).hasMatch(),
                 qPrintable(args));
        // The web reader must open inside the screen.
        QVERIFY(OnItsScreen(reader));
        // TakeStable is used here, as for every screenshot of the web reader.
        QVERIFY(FShots->TakeStable(probe, "html5-reader", reader));
    }

    // Both readers closed and opened again: the same page and the same place on the screen.
    void readersReopenWhereLeft()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The place both readers are moved to: 820×600 at (120, 90), shrunk to fit the PDF
        // reader's screen. See OnScreen.
        const QRect place =
            OnScreen(QStringLiteral("readerForm%1").arg(FPdfId), QRect(120, 90, 820, 600));
        // Each reader in turn is placed, then closed, so both store the same place.
        for (int id : {FPdfId, FWebId}) {
            // The name of the reader window for this id.
            const QString reader = QStringLiteral("readerForm%1").arg(id);
            // The window is moved and resized through the X server, as a person dragging it would.
            QVERIFY(XPlace(probe.Widget(reader), place));
            // Waits until the probe reports the new geometry before closing.
            QVERIFY(WaitFor([&] { return Geometry(reader) == place; }, 5000));
            // Closing through the probe.
            QVERIFY(probe.Ask({{"cmd", "close"}, {"path", reader}})["ok"].toBool());
            // Each reader must go before the next one is handled.
            QVERIFY(WaitFor([&] { return !probe.IsShown(reader); }, 10000));
            // the other reader may still be open
        }
        // No reader is left open in the main window's report.
        QVERIFY(WaitFor([&] { return probe.Library()["readers"].toArray().isEmpty(); }, 5000));
        // The program's settings file under the data folder, read directly.
        QSettings ini(FClient->DataPath() + "/ini/settings.ini", QSettings::IniFormat);
        // The PDF reader stored the page it was left on, 3, under its own group readerForm<id>.
        QCOMPARE(ini.value(QStringLiteral("readerForm%1/Page").arg(FPdfId)).toInt(), 3);

        // Brings the PDF tile into view again.
        QVERIFY(ShowOnly(QStringLiteral("Anatomie"), FPdfId));
        // Reopens the PDF reader.
        QVERIFY(MenuCommand(FPdfId, "miRead"));
        // Its object name.
        const QString pdfReader = QStringLiteral("readerForm%1").arg(FPdfId);
        // Reopened, the PDF must come back on page 3 and in the same place.
        QVERIFY(WaitFor([&] { return PageOf(pdfReader) == 3; }, 30000));
        // The same place as before closing.
        QCOMPARE(Geometry(pdfReader), place);
        // Waits for the page picture before the screenshot.
        QVERIFY(
            WaitFor([&] { return probe.Widget(pdfReader + "/FPdfView1")["pictureShown"].toBool(); },
                    30000));
        // Screenshot of the reopened reader.
        QVERIFY(FShots->Take(probe, "pdf-reader-reopened", pdfReader));
        // Closed again.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", pdfReader}})["ok"].toBool());

        // Brings the web tile into view again.
        QVERIFY(ShowOnly(QStringLiteral("Kvantov"), FWebId));
        // Reopens the web reader.
        QVERIFY(MenuCommand(FWebId, "miRead"));
        // Its object name.
        const QString webReader = QStringLiteral("readerForm%1").arg(FWebId);
        // Up to 30 s for the window.
        QVERIFY(WaitFor([&] { return probe.IsShown(webReader); }, 30000));
        // The web reader too reopens in the stored place.
        QCOMPARE(Geometry(webReader), place);
        // Closed again.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", webReader}})["ok"].toBool());
        // Both readers closed before the next step.
        QVERIFY(WaitFor([&] { return probe.Library()["readers"].toArray().isEmpty(); }, 10000));
    }

    // Reading comforts on the demo's books: the PDF book's outline beside its pages; its pages
    // in sepia and at night, the choice kept for the next opening; the web book in sepia and at
    // night; the references to cite, from the reader with its page and from the detail, copied.
    void readingComforts()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The PDF entry, for the names checked in the citations.
        const TSimPublication pdf = Publication("Anatomie člověka I");
        // The PDF reader's object name, shared by the lambdas below.
        const QString reader = QStringLiteral("readerForm%1").arg(FPdfId);
        // Opens the PDF reader from the library and waits for page APage and its drawn picture.
        // Returns false as soon as any part fails.
        auto openPdf = [&](int APage) {
            // The four parts are joined with &&, so a failure stops the rest.
            return ShowOnly(QStringLiteral("Anatomie"), FPdfId) && MenuCommand(FPdfId, "miRead") &&
                   WaitFor([&] { return PageOf(reader) == APage; }, 30000) &&
                   WaitFor(
                       [&] { return probe.Widget(reader + "/FPdfView1")["pictureShown"].toBool(); },
                       30000);
        };
        // The book opens on page 3, where readersReopenWhereLeft left it.
        QVERIFY(openPdf(3));

        // The outline in place of the thumbnails: its parts, the current page's chapter marked.
        QVERIFY2(WaitFor([&] { return probe.IsShown(reader + "/SpeedButtonOutline"); }, 30000),
                 qPrintable(FClient->Stderr().right(2000)));
        // The outline tool shows the outline tree in place of the thumbnails.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonOutline")));
        // The outline tree's path.
        const QString tree = reader + "/tvOutline";
        // The outline must replace the page list, not sit beside it.
        QVERIFY(WaitFor([&] { return probe.IsShown(tree) && !probe.IsShown(reader + "/lbPages"); },
                        5000));
        // The tree's rows are counted; the expected count is 120 divided by
        // TSimDemoContent::ChaptersPerPart.
        QCOMPARE(probe.Widget(tree)["rows"].toInt(), 120 / TSimDemoContent::ChaptersPerPart);
        // On page 3 the outline marks the entry "Kapitola 3".
        QCOMPARE(probe.Widget(tree)["current"].toString(), QStringLiteral("Kapitola 3"));
        // Two entries down with the keyboard, then a click on that entry shows its page.
        QVERIFY(probe.Ask({{"cmd", "focus"}, {"path", tree}})["ok"].toBool());
        // Two Downs from "Kapitola 3" move the current entry to "Kapitola 5". The reader stays on
        // page 3 until the entry is clicked.
        QVERIFY(XKey("Down") && XKey("Down"));
        // Up to 5 s for the current entry to move.
        QVERIFY(WaitFor(
            [&] {
                // The expected entry after two Downs.
                return probe.Widget(tree)["current"].toString() == QStringLiteral("Kapitola 5");
            },
            5000));
        // Moving the current entry alone does not turn the page.
        QCOMPARE(PageOf(reader), 3);
        // The tree read again, to find where its current entry is drawn.
        const QJsonObject treeNow = probe.Widget(tree);
        // A click on the centre of the current entry's rectangle, scaled by the widget's pixel
        // ratio.
        QVERIFY(
            XClickAt(QRectF(RectOf(treeNow["currentRect"].toObject())).center(), RatioOf(treeNow)));
        // The click opens page 5.
        QVERIFY(WaitFor([&] { return PageOf(reader) == 5; }, 10000));
        // A page turned: the entry of its chapter is marked, that of a new part's first page.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonNextPage")));
        // Page 6.
        QVERIFY(WaitFor([&] { return PageOf(reader) == 6; }, 10000));
        // The outline follows the page turn and marks "Kapitola 6".
        QVERIFY(WaitFor(
            [&] {
                // The expected entry on page 6.
                return probe.Widget(tree)["current"].toString() == QStringLiteral("Kapitola 6");
            },
            5000));
        // Waits for the page picture before the screenshot.
        QVERIFY(WaitFor(
            [&] { return probe.Widget(reader + "/FPdfView1")["pictureShown"].toBool(); }, 30000));
        // Screenshot of the outline beside page 6.
        QVERIFY(FShots->Take(probe, "pdf-outline", reader));

        // The paper under each theme, on the page's blank top left corner (in view).
        const QRgb white = qRgb(255, 255, 255), sepia = qRgb(0xF4, 0xEA, 0xD5),
                   black = qRgb(0, 0, 0);
        // Polls up to 15 s for a screenshot of the reader. The rectangle where the PDF view and
        // the scroll box overlap is found, and the pixel 8 px in from that rectangle's top left
        // corner must be within 6 per channel of AColour.
        auto paperIs = [&](QRgb AColour) {
            return WaitFor(
                [&] {
                    // A fresh picture of the reader window on each poll.
                    const QImage shot = Picture(reader);
                    // The overlap of the two widgets keeps the sampled pixel inside the visible
                    // part of the page.
                    const QRect view = WidgetRect(shot, reader, reader + "/FPdfView1") &
                                       WidgetRect(shot, reader, reader + "/ScrollBox1");
                    // An empty rectangle (no picture, or a widget without size) counts as not yet
                    // shown.
                    return !view.isEmpty() &&
                           Near(shot.pixel(view.topLeft() + QPoint(8, 8)), AColour);
                },
                15000);
        };
        // Before any theme is picked the paper is white.
        QVERIFY(paperIs(white));
        // Sepia from the reader's theme menu.
        QVERIFY(PdfTheme(reader, "actThemeSepia"));
        // The paper turns sepia.
        QVERIFY(paperIs(sepia));
        // Screenshot of the sepia page.
        QVERIFY(FShots->Take(probe, "pdf-sepia", reader));
        // Night.
        QVERIFY(PdfTheme(reader, "actThemeNight"));
        // The paper turns black.
        QVERIFY(paperIs(black));
        // Screenshot of the night page.
        QVERIFY(FShots->Take(probe, "pdf-night", reader));
        // Kept for the next opening.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", reader}})["ok"].toBool());
        // Up to 10 s for the reader to go.
        QVERIFY(WaitFor([&] { return !probe.IsShown(reader); }, 10000));
        // Page 6 and the night theme must both come back on reopening.
        QVERIFY(openPdf(6));
        // The outline too, once it has been read.
        QVERIFY(WaitFor([&] { return probe.IsShown(tree); }, 30000));
        // Still black after reopening.
        QVERIFY(paperIs(black));
        // Back to day so the later steps see the usual paper.
        QVERIFY(PdfTheme(reader, "actThemeDay"));
        // White again.
        QVERIFY(paperIs(white));

        // The references from the reader carry the page read; a copy reaches the clipboard.
        QVERIFY(probe.Ask({{"cmd", "focus"}, {"path", reader}})["ok"].toBool());
        // With room enough the toolbar has its own cite button; otherwise the command is reached
        // through the More menu.
        if (probe.IsShown(reader + "/SpeedButtonCite")) {
            // The toolbar's cite button.
            QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonCite")));
        } else {
            // The More menu, where the narrow toolbar keeps the command.
            QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonMore")));
            // Waits for the menu before triggering its action.
            QVERIFY(WaitFor([&] { return probe.IsShown("moreMenu"); }, 5000));
            // The cite action is triggered in the menu through the probe.
            QVERIFY(probe.Ask({{"cmd", "trigger"}, {"path", "moreMenu"}, {"action", "actCite"}})
                        .value("ok")
                        .toBool());
        }
        // From the reader the references must carry page 6.
        QVERIFY(CitationShown(pdf, 6));
        // Screenshot of the citation window.
        QVERIFY(FShots->Take(probe, "pdf-citation", "frmCitation"));
        // The citation window's close button.
        QVERIFY(XClick(probe.Widget("frmCitation/btnClose")));
        // The window must go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmCitation"); }, 5000));
        // The thumbnails again, as the later steps expect.
        QVERIFY(XClick(probe.Widget(reader + "/SpeedButtonPreview")));
        // The page list shows again.
        QVERIFY(WaitFor([&] { return probe.IsShown(reader + "/lbPages"); }, 5000));
        // The reader is closed.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", reader}})["ok"].toBool());
        // Up to 10 s for it to go.
        QVERIFY(WaitFor([&] { return !probe.IsShown(reader); }, 10000));

        // From the detail: the whole publication.
        QVERIFY(ShowOnly(QStringLiteral("Anatomie"), FPdfId));
        // The detail opens from the tile's menu.
        QVERIFY(MenuCommand(FPdfId, "miDetail"));
        // Waits for the detail's cite button.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmBookDetail/kvbCite"); }, 10000));
        // The detail's cite button opens the citation window.
        QVERIFY(XClick(probe.Widget("frmBookDetail/kvbCite")));
        // From the detail, page 0 means no page: the whole publication.
        QVERIFY(CitationShown(pdf, 0));
        // Screenshot of the detail's citation window.
        QVERIFY(FShots->Take(probe, "detail-citation", "frmCitation"));
        // Escape closes the citation window here, where the reader's one was closed by its button.
        QVERIFY(XKey("Escape"));
        // The window must go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmCitation"); }, 5000));
        // The detail is closed through the probe.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", "frmBookDetail"}})["ok"].toBool());
        // Up to 5 s for it to go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmBookDetail"); }, 5000));

        // The web book: sepia, then night on the book's own page, then day again.
        QVERIFY(ShowOnly(QStringLiteral("Kvantov"), FWebId));
        // Opens the web reader.
        QVERIFY(MenuCommand(FWebId, "miRead"));
        // The web reader's object name.
        const QString web = QStringLiteral("readerForm%1").arg(FWebId);
        // The page view inside the web reader.
        const QString view = web + "/FMXChromium1";
        // Up to 30 s for the page view.
        QVERIFY(WaitFor([&] { return probe.IsShown(view); }, 30000));
        // The share of the page's pixels near AColour.
        auto pageShare = [&](QRgb AColour) {
            // A fresh picture of the web reader on each call.
            const QImage shot = Picture(web);
            // The page view's rectangle in that picture.
            const QRect area = WidgetRect(shot, web, view);
            // near counts the matching samples, all counts every sample taken.
            int near = 0, all = 0;
            // Every fourth row.
            for (int y = area.top(); y <= area.bottom(); y += 4)
                for (int x = area.left(); x <= area.right(); x += 4, ++all)
                    near += Near(shot.pixel(x, y), AColour);
            // The guard on all keeps an empty area from dividing by zero.
            return all ? double(near) / all : 0.0;
        };
        // The commonest colour of the page.
        auto commonest = [&] {
            // A fresh picture on each call.
            const QImage shot = Picture(web);
            // The page view's rectangle in that picture.
            const QRect area = WidgetRect(shot, web, view);
            // Samples are counted by exact colour.
            QHash<QRgb, int> counts;
            // Same sampling grid as pageShare.
            for (int y = area.top(); y <= area.bottom(); y += 4)
                for (int x = area.left(); x <= area.right(); x += 4)
                    ++counts[shot.pixel(x, y)];
            // Starts from 0; a colour takes its place only with a strictly higher count.
            QRgb most = 0;
            // Each counted colour is compared in turn.
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > counts.value(most))
                    most = it.key();
            // The winning colour, with its alpha.
            return most;
        };
        // The two theme papers the web page is checked against.
        const QRgb sepiaPaper = qRgb(0xF4, 0xEA, 0xD5), nightPaper = qRgb(0x11, 0x11, 0x11);
        // By day the book's own paper, whatever it is: light, and neither theme's.
        auto dayPaper = [&] {
            // The commonest colour at this moment.
            const QRgb most = commonest();
            // All three conditions must hold together.
            return qGray(most) > 200 && !Near(most, sepiaPaper) && pageShare(most) > 0.5;
        };
        // Builds the shown-test for a theme: over half the samples near APaper.
        auto themePaper = [&](QRgb APaper) {
            // APaper is copied into the returned lambda because the parameter ends with this call.
            // The rest is captured by reference and stays valid within this step.
            return [&, APaper] { return pageShare(APaper) > 0.5; };
        };
        // Empty when the page shows the theme; else what went wrong.
        auto webTheme = [&](const char* AAction, const std::function<bool()>& AShown) -> QString {
            // A busy page may let a first click pass unanswered: it is tried again.
            bool menu = false;
            // Up to three right clicks (X button 3) on the view's centre, each given 10 s for the
            // page menu to show. The loop stops at the first one that opens it.
            for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
                // The view's geometry read anew on each attempt.
                const QJsonObject v = probe.Widget(view);
                // The click and the wait must both succeed for the attempt to count.
                menu = XClickAt(QRectF(RectOf(v["geometry"].toObject())).center(), RatioOf(v), 3) &&
                       WaitFor([&] { return probe.IsShown("pageMenu"); }, 10000);
            }
            // Three unanswered attempts give up with a reason.
            if (!menu)
                return QStringLiteral("no page menu");
            // The theme is picked in the page menu through the probe.
            const QJsonObject a =
                probe.Ask({{"cmd", "trigger"}, {"path", "pageMenu"}, {"action", AAction}});
            // A refused trigger returns the probe's whole answer as the reason.
            if (!a["ok"].toBool())
                return QJsonDocument(a).toJson();
            // Up to 15 s for the theme to show. Otherwise the reason gives the commonest colour as
            // six hex digits without alpha: 0xFFF4EAD5 becomes "f4ead5".
            if (!WaitFor(AShown, 15000))
                return QStringLiteral("the page's commonest colour is #%1")
                    .arg(commonest() & 0xFFFFFF, 6, 16, QChar('0'));
            // Empty: the theme showed.
            return QString();
        };
        // The book's text on its own paper first.
        QVERIFY(WaitFor(
            [&] {
                // First the page must show the book's text, found by its name, so the colour
                // checks look at the loaded page.
                return probe.Ask({{"cmd", "webtext"}, {"path", web}})["text"].toString().contains(
                    Publication("Kvantová fyzika v kostce").Name);
            },
            30000));
        // Then its own day paper, before any theme is picked.
        QVERIFY(WaitFor(dayPaper, 30000));
        // Sepia must cover over half the page.
        QCOMPARE(webTheme("actThemeSepia", themePaper(sepiaPaper)), QString());
        // Screenshot of the sepia web page.
        QVERIFY(FShots->TakeStable(probe, "html5-sepia", web));
        // Night must cover over half the page.
        QCOMPARE(webTheme("actThemeNight", themePaper(nightPaper)), QString());
        // Screenshot of the night web page.
        QVERIFY(FShots->TakeStable(probe, "html5-night", web));
        // Day brings back the book's own paper.
        QCOMPARE(webTheme("actThemeDay", dayPaper), QString());
        // The web reader is closed.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", web}})["ok"].toBool());
        // No reader left open.
        QVERIFY(WaitFor([&] { return probe.Library()["readers"].toArray().isEmpty(); }, 10000));
    }

    // Words that only the text of the downloaded publications has: the catalogue search finds
    // nothing, the toggle beside it finds them; a hit opens its reader there, by keyboard.
    void textSearchOpensAtHit()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // A line of the demo book's text.
        const QString line = QString::fromUtf8(TSimDemoContent::TextSearchLine);
        // The second space-separated word of the line.
        const QString pdfWord = line.section(' ', 1, 1); // "Fourierova"
        // The word the web book's notes file holds.
        const QString webWord = QString::fromUtf8(TSimDemoContent::TextSearchHtmlWord);
        // The main window is raised above any reader first, so the clicks below reach it.
        QVERIFY(X({"windowraise", probe.Widget("frmMain")["winId"].toString()}));
        // The catalogue search field.
        QVERIFY(XClick(probe.Widget("frmMain/edtSearch")));
        // Ctrl+A selects the earlier search text so the typed word replaces it; the word is typed
        // in lower case.
        QVERIFY(XKey("ctrl+a") && XType(pdfWord.toLower()));
        // Up to 10 s for the search text to arrive.
        QVERIFY(WaitFor([&] { return probe.Library()["search"].toString() == pdfWord.toLower(); },
                        10000));
        // The word is only in the book's text, so the catalogue search finds nothing.
        QCOMPARE(probe.Library()["matched"].toInt(), 0);
        // The zero sentence.
        QCOMPARE(probe.Library()["countText"].toString(), CountText(0));
        // The text-search toggle beside the search field.
        const QJsonObject toggle = probe.Widget("frmMain/kvbTextSearch");
        // The toggle is reachable with Tab and named for screen readers.
        QVERIFY(toggle["tabFocus"].toBool());
        // Its name for screen readers.
        QCOMPARE(toggle["accessibleName"].toString(),
                 QStringLiteral("Hledat v textu stažených publikací"));
        // Its visible label.
        QCOMPARE(toggle["text"].toString(), QStringLiteral("V textu"));
        // Screenshot of the empty catalogue search.
        QVERIFY(FShots->Take(probe, "text-search-catalogue-finds-nothing"));

        // The toggle takes the typed words along.
        QVERIFY(XClick(toggle));
        // The text search panel shows.
        QVERIFY(WaitFor([&] { return TextSearch()["shown"].toBool(); }, 5000));
        // The toggle stays pressed while the panel is shown.
        QVERIFY(TextSearch()["togglePressed"].toBool());
        // The text search field takes the focus.
        QVERIFY(
            WaitFor([&] { return probe.Widget("frmMain/edtTextSearch")["focus"].toBool(); }, 5000));
        // Indexed after its download: the hit comes once the indexer is there.
        QVERIFY2(WaitFor([&] { return !Hits(FPdfId).isEmpty(); }, 120000),
                 qPrintable(QJsonDocument(TextSearch()).toJson()));
        // A snapshot of the text search report.
        QJsonObject search = TextSearch();
        // The text carried over from the catalogue search, still in lower case.
        QCOMPARE(search["text"].toString(), pdfWord.toLower());
        // Exactly one publication has a hit.
        QCOMPARE(search["stateText"].toString(), QStringLiteral("Publikací s nálezem: 1"));
        // The PDF book's hits.
        QJsonArray hits = Hits(FPdfId);
        // A PDF hit is placed by its page, as "Strana <page>".
        QCOMPARE(hits.first()["place"].toString(),
                 QStringLiteral("Strana %1").arg(TSimDemoContent::TextSearchPage));
        // The excerpt bolds the word as the book writes it, though it was typed in lower case.
        QVERIFY2(hits.first()["html"].toString().contains("<b>" + pdfWord + "</b>"),
                 qPrintable(hits.first()["html"].toString()));
        // Waits until the report's "left" count reaches 0.
        QVERIFY(WaitFor([&] { return TextSearch()["left"].toInt() == 0; }, 60000));
        // The group of the first publication shows its cover.
        QVERIFY(
            WaitFor([&] { return TextSearch()["groups"].toArray().first()["coverShown"].toBool(); },
                    10000));
        // Screenshot of the PDF result.
        QVERIFY(FShots->Take(probe, "text-search-pdf"));

        // Into the results and onto the hit, then Enter.
        QVERIFY(XKey("Down"));
        // The current row belongs to the PDF book.
        QVERIFY(WaitFor([&] { return TextSearch()["currentBookId"].toInt() == FPdfId; }, 5000));
        // One more row down.
        QVERIFY(XKey("Down"));
        // The current row is a hit, not the group.
        QVERIFY(WaitFor([&] { return TextSearch()["currentIsHit"].toBool(); }, 5000));
        // Return opens the reader on it.
        QVERIFY(XKey("Return"));
        // The PDF reader's object name.
        const QString pdfReader = QStringLiteral("readerForm%1").arg(FPdfId);
        // The reader opens on the hit's page.
        QVERIFY(
            WaitFor([&] { return PageOf(pdfReader) == TSimDemoContent::TextSearchPage; }, 30000));
        // The reader's target is found exactly once on that page.
        QVERIFY2(WaitFor([&] { return Reader(FPdfId)["targetMatches"].toInt() == 1; }, 30000),
                 qPrintable(QJsonDocument(Reader(FPdfId)).toJson()));
        // Compared ignoring case, as the word was typed in lower case.
        QCOMPARE(Reader(FPdfId)["targetText"].toString().toLower(), pdfWord.toLower());
        // Waits for the page picture before the screenshot.
        QVERIFY(
            WaitFor([&] { return probe.Widget(pdfReader + "/FPdfView1")["pictureShown"].toBool(); },
                    30000));
        // Screenshot of the reader on the hit.
        QVERIFY(FShots->Take(probe, "text-search-pdf-hit", pdfReader));

        // A word of a web book's file, accents left out.
        QVERIFY(X({"windowraise", probe.Widget("frmMain")["winId"].toString()}));
        // The text search field.
        QVERIFY(XClick(probe.Widget("frmMain/edtTextSearch")));
        // Typed without accents and in lower case; the hit below is the accented word of the notes
        // file.
        QVERIFY(XKey("ctrl+a") && XType(QStringLiteral("schrodingerova")));
        // Up to 30 s for the web book's hits.
        QVERIFY2(WaitFor([&] { return !Hits(FWebId).isEmpty(); }, 30000),
                 qPrintable(QJsonDocument(TextSearch()).toJson()));
        // The web book's hits.
        hits = Hits(FWebId);
        // A web hit is placed by its file, not by a page.
        QCOMPARE(hits.first()["place"].toString(), QStringLiteral("Soubor notes.html"));
        // The excerpt bolds the word as the file writes it.
        QVERIFY(hits.first()["html"].toString().contains("<b>" + webWord + "</b>"));
        // Screenshot of the web result.
        QVERIFY(FShots->Take(probe, "text-search-web"));
        // Into the results, onto the web book's group.
        QVERIFY(XKey("Down"));
        // The current row belongs to the web book.
        QVERIFY(WaitFor([&] { return TextSearch()["currentBookId"].toInt() == FWebId; }, 5000));
        // One more row down.
        QVERIFY(XKey("Down"));
        // The current row is a hit.
        QVERIFY(WaitFor([&] { return TextSearch()["currentIsHit"].toBool(); }, 5000));
        // Return opens the web reader on it.
        QVERIFY(XKey("Return"));
        // The web reader's object name.
        const QString webReader = QStringLiteral("readerForm%1").arg(FWebId);
        // Up to 30 s for the window.
        QVERIFY(WaitFor([&] { return probe.IsShown(webReader); }, 30000));
        // At least one match in the page.
        QVERIFY2(WaitFor([&] { return Reader(FWebId)["targetMatches"].toInt() >= 1; }, 30000),
                 qPrintable(QJsonDocument(Reader(FWebId)).toJson()));
        // The target is the word as written in the file, accents included.
        QCOMPARE(Reader(FWebId)["targetText"].toString(), webWord);
        // The probe's report of the page the web reader shows.
        const QJsonObject page = probe.Ask({{"cmd", "webtext"}, {"path", webReader}});
        // The reader must show the notes file of this book, not its start page.
        QVERIFY2(page["url"].toString().endsWith(QStringLiteral("/%1/notes.html").arg(FWebId)),
                 qPrintable(page["url"].toString()));
        // Screenshot of the web reader on the hit.
        QVERIFY(FShots->TakeStable(probe, "text-search-web-hit", webReader));

        // Back to the library with Escape; the catalogue search is as it was left.
        QVERIFY(X({"windowraise", probe.Widget("frmMain")["winId"].toString()}));
        // Focus into the text search field.
        QVERIFY(XClick(probe.Widget("frmMain/edtTextSearch")));
        // Escape closes the panel.
        QVERIFY(XKey("Escape"));
        // The panel must go.
        QVERIFY(WaitFor([&] { return !TextSearch()["shown"].toBool(); }, 5000));
        // The toggle is no longer pressed.
        QVERIFY(!TextSearch()["togglePressed"].toBool());
        // The catalogue search still holds the word typed before the toggle.
        QCOMPARE(probe.Library()["search"].toString(), pdfWord.toLower());
        // Both readers opened by the hits are closed.
        for (const QString& reader : {pdfReader, webReader})
            QVERIFY(probe.Ask({{"cmd", "close"}, {"path", reader}})["ok"].toBool());
        // No reader left open.
        QVERIFY(WaitFor([&] { return probe.Library()["readers"].toArray().isEmpty(); }, 10000));
        // Leaves the web book's tile in view, since the next step opens its menu with MenuCommand,
        // which needs the tile shown.
        QVERIFY(ShowOnly(QStringLiteral("Kvantov"), FWebId));
    }

    // Removing the HTML5 publication: the service agrees, its folder goes, it is no longer
    // downloaded.
    void removePublication()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The remove command from the tile's menu.
        QVERIFY(MenuCommand(FWebId, "miRemove"));
        // Removing asks first, in frmAlert.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmAlert/btnYes"); }, 10000));
        // Screenshot of the question.
        QVERIFY(FShots->Take(probe, "remove-question"));
        // Yes removes the book.
        QVERIFY(XClick(probe.Widget("frmAlert/btnYes")));
        // The book's unpacked folder.
        const QString folder = QStringLiteral("%1/books/%2").arg(FClient->DataPath()).arg(FWebId);
        // The folder disappears.
        QVERIFY(WaitFor([&] { return !QFileInfo::exists(folder); }, 20000));
        // dversion goes back to 0, which marks it as not downloaded.
        QVERIFY(WaitFor(
            [&] {
                // Read from the local database on each poll.
                return FClient
                           ->DbScalar(QStringLiteral("SELECT dversion FROM book WHERE id = %1")
                                          .arg(FWebId))
                           .toInt() == 0;
            },
            10000));
        // Screenshot after the removal.
        QVERIFY(FShots->Take(probe, "removed"));
        // Back to the whole library in "Moje knihy" for the sign-out.
        QVERIFY(XClick(probe.Widget("frmMain/kvbSearchCancel")));
        // "Moje knihy" must still list all the account's own books after a removal, while signed
        // in.
        QVERIFY(XClick(probe.Widget("frmMain/kvbMyBooks")));
        // Filter 1, "Moje knihy".
        QVERIFY(WaitFor([&] { return probe.Library()["filter"].toInt() == 1; }, 5000));
        // The count stays at the account's own count.
        QVERIFY(WaitFor([&] { return probe.Library()["matched"].toInt() == FOwnCount; }, 10000));
    }

    // Signing out: "Moje knihy" keeps only what is on this computer.
    void signOutShrinksMyBooks()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // Counted from the database before signing out: the non-demo books still downloaded.
        const int downloaded =
            FClient->DbScalar("SELECT count(*) FROM book WHERE isDemo = 0 AND dversion > 0")
                .toInt();
        // The sign-in button opens frmLogin again.
        QVERIFY(XClick(probe.Widget("frmMain/kvbLogin")));
        // Signed in, frmLogin shows the sign-out button.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmLogin/kvbLogout"); }, 10000));
        // The dialog names the account signed in.
        QCOMPARE(probe.Widget("frmLogin/lblLoggedEmail")["text"].toString(),
                 QString::fromLatin1(TSimDemoCatalogue::ReaderEmail));
        // Screenshot of the sign-out dialog.
        QVERIFY(FShots->Take(probe, "sign-out-dialog"));
        // Sign-out.
        QVERIFY(XClick(probe.Widget("frmLogin/kvbLogout")));
        // The question first.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmAlert/btnYes"); }, 10000));
        // The question's title.
        QCOMPARE(probe.Widget("frmAlert")["windowTitle"].toString(), QStringLiteral("Odhlášení"));
        // The button's label.
        QCOMPARE(probe.Widget("frmAlert/btnYes")["text"].toString(), QStringLiteral("Odhlásit se"));
        // Screenshot of the question.
        QVERIFY(FShots->Take(probe, "sign-out-question"));
        // Yes signs out.
        QVERIFY(XClick(probe.Widget("frmAlert/btnYes")));
        // Up to 15 s for the dialog to close.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmLogin"); }, 15000));
        // The stored flag becomes "0" and the token is cleared.
        QCOMPARE(FClient->UserDefault("userLogged"), QStringLiteral("0"));
        // The token is empty.
        QVERIFY(FClient->UserDefault("userToken").isEmpty());
        // "Moje knihy" shrinks to the downloaded books.
        QVERIFY(WaitFor([&] { return probe.Library()["matched"].toInt() == downloaded; }, 20000));
        // Fewer than the account owned, so the shrinking is visible.
        QVERIFY(downloaded < FOwnCount);
        // Still in "Moje knihy".
        QCOMPARE(probe.Library()["filter"].toInt(), 1);
        // The sign-in button is no longer pressed.
        QCOMPARE(probe.Library()["loginPressed"].toBool(), false);
        // Screenshot of "Moje knihy" after sign-out.
        QVERIFY(FShots->Take(probe, "my-books-after-sign-out"));
        // The library shows the ribbons of a visitor again.
        QVERIFY(XClick(probe.Widget("frmMain/kvbLibrary")));
        // Filter 0 again.
        QVERIFY(WaitFor([&] { return probe.Library()["filter"].toInt() == 0; }, 5000));
        // The map compares tile ids as well as ribbons, so the same tiles must be in view as when
        // FRibbonsBefore was taken.
        QVERIFY2(WaitFor([&] { return Ribbons() == FRibbonsBefore; }, 20000),
                 qPrintable(QJsonDocument(probe.Library()["shown"].toArray()).toJson()));
    }

    // Closed and started again: the window where it was, the library at once.
    void restartRemembers()
    {
        // The probe reference of the run about to end.
        TProbe& probe = FClient->Probe();
        // The place is 900×640 at (60, 50), shrunk by OnScreen to fit the screen.
        const QRect place = OnScreen("frmMain", QRect(60, 50, 900, 640));
        // The window is moved through the X server.
        QVERIFY(XPlace(probe.Widget("frmMain"), place));
        // Waits until the probe reports the new geometry.
        QVERIFY(WaitFor([&] { return Geometry("frmMain") == place; }, 5000));
        // The main window is closed through the probe, which ends the program.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
        // Up to 30 s for the program to end.
        QVERIFY(FClient->WaitEnded(30000));
        // The program must end by itself with exit code 0, not crash.
        QCOMPARE(FClient->ExitStatus(), QProcess::NormalExit);
        // Exit code 0.
        QCOMPARE(FClient->ExitCode(), 0);
        // The program's settings file, read directly.
        QSettings ini(FClient->DataPath() + "/ini/settings.ini", QSettings::IniFormat);
        // A settings group whose name contains "frmMain" must exist; all group names are printed
        // otherwise.
        QVERIFY2(!ini.childGroups().filter("frmMain").isEmpty(),
                 qPrintable(ini.childGroups().join(',')));

        // The same client starts the program again on the same home.
        QVERIFY2(FClient->Start(), qPrintable(FClient->Stderr()));
        // Up to the usual time for the window to paint.
        QVERIFY2(FClient->WaitPainted(), qPrintable(FClient->Stderr()));
        // The probe is fetched again after the new start, and the checks below use this reference.
        TProbe& again = FClient->Probe();
        // The window comes back at the stored place.
        QCOMPARE(Geometry("frmMain"), place);
        // The library is there from the local database, before any answer of the service counts.
        const QJsonObject lib = again.Library();
        // Read at once after painting, the whole library is there, and it can only come from the
        // local database.
        QCOMPARE(lib["matched"].toInt(), FAllCount);
        // The count label matches the whole library.
        QCOMPARE(lib["countText"].toString(), CountText(FAllCount));
        // The sign-out was kept.
        QCOMPARE(lib["loginPressed"].toBool(), false);
        // Up to 10 s for every tile in view to show its cover.
        QVERIFY(WaitFor(
            [&] {
                // The tiles in view on this poll.
                const QJsonArray shown = again.Library()["shown"].toArray();
                // Each tile is checked in turn.
                for (const QJsonValue& t : shown)
                    if (!t["coverShown"].toBool())
                        return false;
                // An empty view does not count as covers shown.
                return !shown.isEmpty();
            },
            10000));
        // Screenshot after the restart.
        QVERIFY(FShots->Take(again, "restarted"));
    }

    // Every command of the main window is reached with Tab and run with the keyboard, and each
    // control it stops at has a name for screen readers.
    void keyboardReachesMainWindow()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The walk starts from the search field.
        QVERIFY(XClick(probe.Widget("frmMain/edtSearch")));
        // Waits for the focus before the first Tab.
        QVERIFY(WaitFor([&] { return probe.Widget("frmMain/edtSearch")["focus"].toBool(); }, 5000));
        // Each control the focus stopped at, in order.
        QStringList visited;
        // Controls reached without a name for screen readers.
        QStringList unnamed;
        // At most 20 Tabs. Each newly focused control is recorded, and the loop stops early when
        // the focus comes back to the first one recorded.
        for (int i = 0; i < 20; ++i) {
            // The probe's path of the control holding the focus.
            const QString focus = probe.Ask({{"cmd", "windows"}})["focusWidget"].toString();
            // A control seen for the first time is recorded.
            if (!focus.isEmpty() && !visited.contains(focus)) {
                // Added to the Tab order.
                visited << focus;
                // The control's report, for its name.
                const QJsonObject w = probe.Widget(focus);
                // A control without a name is listed as a failure.
                if (w["accessibleName"].toString().isEmpty())
                    unnamed << focus;
                // Each stop is logged with its name.
                qInfo("%s: \"%s\"", qPrintable(focus), qPrintable(w["accessibleName"].toString()));
            } else if (!focus.isEmpty() && focus == visited.first() && i > 0) {
                // i > 0 keeps the very first stop from ending the loop.
                break; // round the whole chain
            }
            // Kept so the wait below can tell the focus moved.
            const QString before = focus;
            // One Tab.
            QVERIFY(XKey("Tab"));
            // Each Tab must move the focus within 3 s, or the step fails at once.
            QVERIFY(WaitFor(
                [&] {
                    // Any other control than before counts as moved.
                    return probe.Ask({{"cmd", "windows"}})["focusWidget"].toString() != before;
                },
                3000));
        }
        // The whole Tab order, logged.
        qInfo("Tab order: %s", qPrintable(visited.join(", ")));
        // Each command must be among the stops. The pattern "(^|/)kvbLogin$" matches
        // "frmMain/kvbLogin" but not "frmMain/kvbLoginX".
        const QStringList commands = {"edtSearch",  "kvbTextSearch", "kvbCategory",
                                      "kvbRefresh", "kvbLogin",      "kvbLibrary",
                                      "kvbMyBooks", "VertScrollBox1"};
        // Each command is looked up among the stops.
        for (const QString& c : commands)
            QVERIFY2(!visited.filter(QRegularExpression("(^|/)" + c + "$")).isEmpty(),
                     qPrintable(c + " not reached; visited: " + visited.join(", ")));
        // Every stop must have a name; the unnamed ones are printed.
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable("without an accessible name: " + unnamed.join(", ")));

        // The tabs and the grid answer the keyboard.
        QVERIFY(TabTo(probe, "kvbMyBooks"));
        // Return presses "Moje knihy".
        QVERIFY(XKey("Return"));
        // Filter 1.
        QVERIFY(WaitFor([&] { return probe.Library()["filter"].toInt() == 1; }, 5000));
        // Tabs to the library tab.
        QVERIFY(TabTo(probe, "kvbLibrary"));
        // Space presses the library tab too.
        QVERIFY(XKey("space"));
        // Filter 0.
        QVERIFY(WaitFor([&] { return probe.Library()["filter"].toInt() == 0; }, 5000));
        // Tabs into the grid.
        QVERIFY(TabTo(probe, "VertScrollBox1"));
        // Home goes to the first tile.
        QVERIFY(XKey("Home"));
        // Right moves to the next one.
        QVERIFY(XKey("Right"));
        // The report's currentRow reads 1 after Home and Right.
        QVERIFY(WaitFor([&] { return probe.Library()["currentRow"].toInt() == 1; }, 5000));
        // Screenshot of the keyboard-selected tile.
        QVERIFY(FShots->Take(probe, "keyboard-grid"));
        // The tile's menu with the menu key, its detail with Return; the detail's commands have
        // names and are reached with Tab.
        QVERIFY(XKey("Menu"));
        // The same popup the right click opens.
        QVERIFY(WaitFor([&] { return probe.IsShown("PopupMenu1"); }, 5000));
        // Screenshot of the menu.
        QVERIFY(FShots->Take(probe, "keyboard-menu"));
        // Escape closes the menu.
        QVERIFY(XKey("Escape"));
        // The menu must go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("PopupMenu1"); }, 5000));
        // Return on the current tile opens its detail.
        QVERIFY(XKey("Return"));
        // Up to 10 s for the detail window.
        QVERIFY(WaitFor([&] { return probe.IsShown("frmBookDetail"); }, 10000));
        // The detail opens inside the screen.
        QVERIFY(OnItsScreen("frmBookDetail"));
        // Screenshot of the detail.
        QVERIFY(FShots->Take(probe, "keyboard-detail"));
        // The detail's buttons that fail the check.
        QStringList detailUnnamed;
        // Counts the detail's buttons.
        int detailCommands = 0;
        // Each TKvButton2 of the detail must take Tab focus and have a name for screen readers.
        for (const QJsonValue& w :
             probe.Ask({{"cmd", "widgets"}, {"window", "frmBookDetail"}})["widgets"].toArray()) {
            // Only the button class counts.
            if (w["class"] != "TKvButton2")
                continue;
            // One more button.
            ++detailCommands;
            // A button without Tab focus or without a name is a failure.
            if (!w["tabFocus"].toBool() || w["accessibleName"].toString().isEmpty())
                detailUnnamed << w["objectName"].toString();
        }
        // The detail must have at least one such button, or the check would pass on nothing.
        QVERIFY(detailCommands > 0);
        // The offending names are printed together.
        QVERIFY2(detailUnnamed.isEmpty(), qPrintable(detailUnnamed.join(", ")));
        // The detail is closed through the probe.
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", "frmBookDetail"}})["ok"].toBool());
        // Up to 5 s for it to go.
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmBookDetail"); }, 5000));
    }

    // A second start brings the first window forward and ends.
    void secondStartRaisesFirst()
    {
        // The probe reference for this step.
        TProbe& probe = FClient->Probe();
        // The main window's X window id, as a string for the stacking checks.
        const QString mainWin = probe.Widget("frmMain")["winId"].toString();
        // Another window over it, as when the user works elsewhere.
        QWidget other;
        // A Czech window title.
        other.setWindowTitle("Jiné okno");
        // Placed over part of the program's window.
        other.setGeometry(100, 100, 500, 400);
        // Shown on the X server.
        other.show();
        // Waits until the X server has mapped the window.
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The test window's X id.
        const QString otherWin = QString::number(other.winId());
        // The other window must be stacked above the program's before the second start.
        QVERIFY(WaitFor([&] { return XStackedAbove(otherWin, mainWin); }, 5000));
        // Screenshot of the covered window.
        QVERIFY(FShots->Take(probe, "covered-by-another-window"));

        // The second client uses the same home folder as the first, as a second start by the same
        // user would.
        TClient second(FClient->Home());
        // And the same service.
        second.UseService(FService);
        // The second start, from the program path.
        QVERIFY(second.Start(Program(), QString(), false));
        // The second start ends within 10 s with exit code 0.
        QVERIFY(second.WaitEnded(10000));
        // It ends normally.
        QCOMPARE(second.ExitStatus(), QProcess::NormalExit);
        // With code 0.
        QCOMPARE(second.ExitCode(), 0);
        // The second start does not paint a main window of its own.
        QVERIFY(!second.Stderr().contains("main window painted"));
        // The first program logs that it brought its window forward.
        QVERIFY(WaitFor([&] { return FClient->Stderr().contains("main window brought forward"); },
                        10000));
        // Raised over the other window (taking the focus is the window manager's decision).
        QVERIFY(WaitFor([&] { return XStackedAbove(mainWin, otherWin); }, 10000));
        // Screenshot of the raised window.
        QVERIFY(FShots->Take(probe, "raised-by-second-start"));
    }

private:
    // Linear search by exact name. With no match it returns a default TSimPublication, which the
    // callers' format checks then reject.
    TSimPublication Publication(const char* AName) const
    {
        // The catalogue's entries are scanned in order.
        for (const TSimPublication& p : FCatalogue.Publications())
            if (p.Name == QString::fromUtf8(AName))
                return p;
        // The default entry when no name matches.
        return {};
    }
    // The window of AWindow as the X server shows it.
    QImage Picture(const QString& AWindow)
    {
        // A fixed file in the screenshots folder, reused by each call.
        const QString file = QDir(FShots->Folder()).filePath("picture.png");
        // Removed first, so a stale picture from an earlier call is not read when the new one is
        // not written.
        QFile::remove(file);
        // The probe writes the window's picture into the file.
        if (!FClient->Probe()
                 .Ask({{"cmd", "screenshot"}, {"path", AWindow}, {"file", file}})
                 .value("ok")
                 .toBool())
            return {};
        // Null when the file could not be read.
        return QImage(file);
    }
    // Where the widget AWidget is in APicture of its window AWindow, in the picture's pixels.
    QRect WidgetRect(const QImage& APicture, const QString& AWindow, const QString& AWidget)
    {
        // The window's report, for its frame.
        const QJsonObject window = FClient->Probe().Widget(AWindow);
        // The widget's report, for its geometry.
        const QJsonObject widget = FClient->Probe().Widget(AWidget);
        // The window's frame, in the same coordinates as the widget's geometry.
        const QRect frame = RectOf(window["frameGeometry"].toObject());
        // The widget's geometry.
        const QRect at = RectOf(widget["geometry"].toObject());
        // The widget's pixel ratio, to turn its coordinates into the picture's pixels.
        const double r = RatioOf(widget);
        // With the frame at (100, 50), the widget at (120, 80, 200×100) and a ratio of 2, this
        // gives (40, 60, 400×200). That is then clipped to the picture.
        const QRect scaled(qRound((at.x() - frame.x()) * r), qRound((at.y() - frame.y()) * r),
                           qRound(at.width() * r), qRound(at.height() * r));
        // A null picture or an empty widget gives an empty rectangle, which the callers treat as
        // not shown.
        return APicture.isNull() || at.isEmpty() ? QRect() : scaled & APicture.rect();
    }
    // Within 6 per channel, alpha ignored: qRgb(0xF0,0xEA,0xD5) is near the sepia paper, with red
    // off by 4.
    static bool Near(QRgb AColour, QRgb AExpected)
    {
        // All three channels must be within 6.
        return std::abs(qRed(AColour) - qRed(AExpected)) <= 6 &&
               std::abs(qGreen(AColour) - qGreen(AExpected)) <= 6 &&
               std::abs(qBlue(AColour) - qBlue(AExpected)) <= 6;
    }
    // A theme of the PDF reader from its menu (its tool, or where the narrow toolbar keeps it).
    bool PdfTheme(const QString& AReader, const char* AAction)
    {
        // The probe reference.
        TProbe& probe = FClient->Probe();
        // When the reader shows its theme tool, it is clicked and its menu awaited first;
        // otherwise the action is triggered directly.
        if (probe.IsShown(AReader + "/SpeedButtonTheme") &&
            (!XClick(probe.Widget(AReader + "/SpeedButtonTheme")) ||
             !WaitFor([&] { return probe.IsShown("themeMenu"); }, 5000)))
            return false;
        // The theme action is triggered in the reader's theme menu through the probe.
        return probe
            .Ask({{"cmd", "trigger"}, {"path", AReader + "/themeMenu"}, {"action", AAction}})
            .value("ok")
            .toBool();
    }
    // The references to APub are shown, with APage (0: none); the first one's copy button puts
    // it on the clipboard.
    bool CitationShown(const TSimPublication& APub, int APage)
    {
        // The probe reference.
        TProbe& probe = FClient->Probe();
        // Waits for the third text, memCitation2, before reading all three.
        if (!WaitFor([&] { return probe.IsShown("frmCitation/memCitation2"); }, 10000))
            return false;
        // The expected screen-reader names of the three texts, in order.
        const QStringList names = {QStringLiteral("ČSN ISO 690"), QStringLiteral("APA"),
                                   QStringLiteral("BibTeX")};
        // The three texts, kept for the checks below.
        QStringList texts;
        // Texts 0 to 2 are read in order.
        for (int i = 0; i < names.size(); ++i) {
            // The text with the loop's index.
            const QJsonObject text =
                probe.Widget(QStringLiteral("frmCitation/memCitation%1").arg(i));
            // Each text must carry its style's name and the publication's name; the first one that
            // does not is logged.
            if (text["accessibleName"].toString() != names[i] ||
                !text["text"].toString().contains(APub.Name)) {
                // The failing text's report is logged.
                qWarning("citation %d: %s", i, qPrintable(QJsonDocument(text).toJson()));
                // The first failing text ends the check.
                return false;
            }
            // The text is kept.
            texts << text["text"].toString();
        }
        // With APage 6 the three texts must contain "s. 6.", "p. 6" and "pages = {6}".
        const bool paged = texts[0].contains(QStringLiteral("s. %1.").arg(APage)) &&
                           texts[1].contains(QStringLiteral("p. %1").arg(APage)) &&
                           texts[2].contains(QStringLiteral("pages = {%1}").arg(APage));
        // Without a page, the first text has no ", s. " and the BibTeX one no "pages".
        const bool whole = !texts[0].contains(QStringLiteral(", s. ")) &&
                           !texts[2].contains(QStringLiteral("pages"));
        // The first text starts with the author as written there, and the BibTeX one with "@".
        // Then the paged or the whole form is required, by APage.
        if (!texts[0].startsWith(QStringLiteral("KOLÁŘ, Lukáš.")) ||
            !texts[2].startsWith(QStringLiteral("@")) || (APage > 0 ? !paged : !whole)) {
            // All three texts are logged on failure.
            qWarning("citations: %s", qPrintable(texts.join("\n")));
            // A wrong form ends the check.
            return false;
        }
        // Cleared first, so text left from an earlier copy cannot match.
        QGuiApplication::clipboard()->clear();
        // The first copy button must put exactly the first text on the clipboard within 5 s.
        return XClick(probe.Widget("frmCitation/btnCopy0")) &&
               WaitFor([&] { return QGuiApplication::clipboard()->text() == texts[0]; }, 5000);
    }
    // The text search part of the library report, asked with the argument 1; an empty object if
    // the report has none.
    QJsonObject TextSearch() { return FClient->Probe().Library(1)["textSearch"].toObject(); }
    // The hits listed for publication AId.
    QJsonArray Hits(int AId)
    {
        // The group of the publication AId; an empty array when it has no group.
        for (const QJsonValue& g : TextSearch()["groups"].toArray())
            if (g["bookId"].toInt() == AId)
                return g["hits"].toArray();
        return {};
    }
    // The open reader of AId as the main window's report has it.
    QJsonObject Reader(int AId)
    {
        // Found by book id in the readers list of the report asked with argument 1; empty when
        // that reader is not open.
        for (const QJsonValue& r : FClient->Probe().Library(1)["readers"].toArray())
            if (r["bookId"].toInt() == AId)
                return r.toObject();
        return {};
    }
    // Only tiles in view are reported, so this is empty for a tile scrolled out of view or
    // filtered away.
    QJsonObject Tile(int AId)
    {
        // The tiles in view are scanned for the id.
        for (const QJsonValue& t : FClient->Probe().Library()["shown"].toArray())
            if (t["id"].toInt() == AId)
                return t.toObject();
        // Empty when the tile is not in view.
        return {};
    }
    // The library narrowed by ASearch, with the tile of AId in view.
    bool ShowOnly(const QString& ASearch, int AId)
    {
        // The probe reference.
        TProbe& probe = FClient->Probe();
        // Over any reader window.
        if (!X({"windowraise", probe.Widget("frmMain")["winId"].toString()}))
            return false;
        // Switches to the library tab first when "Moje knihy" is pressed, since the search narrows
        // the current tab.
        if (probe.Library()["filter"].toInt() != 0 &&
            (!XClick(probe.Widget("frmMain/kvbLibrary")) ||
             !WaitFor([&] { return probe.Library()["filter"].toInt() == 0; }, 5000)))
            return false;
        // Ctrl+A so the new search replaces any earlier one.
        if (!XClick(probe.Widget("frmMain/edtSearch")) || !XKey("ctrl+a") || !XType(ASearch))
            return false;
        // Done once the search text matches and the tile is in view.
        return WaitFor(
            [&] { return probe.Library()["search"].toString() == ASearch && !Tile(AId).isEmpty(); },
            10000);
    }
    // A command of the tile's menu, opened with the right mouse button.
    bool MenuCommand(int AId, const char* AAction)
    {
        // The probe reference.
        TProbe& probe = FClient->Probe();
        // The tile is read before the window is raised; its cell is given relative to the grid's
        // viewport.
        const QJsonObject tile = Tile(AId);
        // Raised so the right click reaches the main window.
        if (!X({"windowraise", probe.Widget("frmMain")["winId"].toString()}))
            return false;
        // The grid's viewport, whose geometry the cell is offset from.
        const QJsonObject viewport = probe.Widget("frmMain/VertScrollBox1/qt_scrollarea_viewport");
        // No tile in view or no viewport: nothing to click.
        if (tile.isEmpty() || viewport.isEmpty())
            return false;
        // The tile's cell inside the viewport.
        const QJsonObject cell = tile["cell"].toObject();
        // The viewport's origin.
        const QJsonObject origin = viewport["geometry"].toObject();
        // The cell's centre: origin (0, 120) and cell (240, 0, 200×300) give (340, 270).
        const QPointF at(origin["x"].toInt() + cell["x"].toInt() + cell["w"].toInt() / 2.0,
                         origin["y"].toInt() + cell["y"].toInt() + cell["h"].toInt() / 2.0);
        // X button 3 is the right button.
        if (!XClickAt(at, RatioOf(viewport), 3) ||
            !WaitFor([&] { return probe.IsShown("PopupMenu1"); }, 5000))
            return false;
        // A picture of the open menu, named after the action, such as "menu-miDownload". Its
        // result does not decide the outcome.
        FShots->Take(probe, QStringLiteral("menu-%1").arg(QLatin1String(AAction)));
        // The action is triggered in the open menu through the probe.
        return probe.Ask({{"cmd", "trigger"}, {"path", "PopupMenu1"}, {"action", AAction}})["ok"]
            .toBool();
    }
    // The page number is the leading digits of the page button's text: "3 / 240" gives 3. Text
    // without leading digits gives -1.
    int PageOf(const QString& AReader)
    {
        // The page button's current text.
        const QString text =
            FClient->Probe().Widget(AReader + "/SpeedButtonPageNumber")["text"].toString();
        // Digits at the very start of the text.
        const QRegularExpressionMatch m = QRegularExpression("^(\\d+)").match(text);
        // -1 when there are no leading digits.
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The window's geometry as the probe reports it, for the place comparisons.
    QRect Geometry(const QString& AWindow)
    {
        // Read from the probe's report.
        return RectOf(FClient->Probe().Widget(AWindow)["geometry"].toObject());
    }
    // Whether the window, frame included, lies inside the available area of its screen.
    bool OnItsScreen(const QString& AWindow)
    {
        // The window's report.
        const QJsonObject w = FClient->Probe().Widget(AWindow);
        // The frame, title bar included.
        const QRect frame = RectOf(w["frameGeometry"].toObject());
        // The screen's area left free by panels.
        const QRect available = RectOf(w["availableGeometry"].toObject());
        // An empty frame counts as not on screen.
        return !frame.isEmpty() && available.contains(frame);
    }
    // ARect, made smaller where it would reach past the available area of AWindow's screen (a
    // scaled screen has fewer of the program's pixels).
    QRect OnScreen(const QString& AWindow, QRect ARect)
    {
        // The available area of the screen AWindow is on.
        const QRect available =
            RectOf(FClient->Probe().Widget(AWindow)["availableGeometry"].toObject());
        // Room kept free between the rectangle and the available area's edge.
        constexpr int Margin = 40;
        // With the available right edge at 1279 and left 120, the width becomes min(820, 1279 −
        // 120 − 40) = 820. With the right edge at 799 it becomes 639.
        ARect.setWidth(std::min(ARect.width(), available.right() - ARect.left() - Margin));
        // The height is shrunk the same way against the bottom edge.
        ARect.setHeight(std::min(ARect.height(), available.bottom() - ARect.top() - Margin));
        // Only the size changes; the corner stays where it was asked.
        return ARect;
    }

    // Presses Tab until the focus is on the control named AName (at most one round).
    static bool TabTo(TProbe& AProbe, const QString& AName)
    {
        // At most 20 Tabs, the same bound as the walk in keyboardReachesMainWindow.
        for (int i = 0; i < 20; ++i) {
            // The path of the control holding the focus.
            const QString focus = AProbe.Ask({{"cmd", "windows"}})["focusWidget"].toString();
            // Matched on the end of the focus path, so "kvbLibrary" matches "frmMain/kvbLibrary".
            if (focus.endsWith("/" + AName))
                return true;
            // A Tab that does not move the focus within 3 s ends the search with false.
            if (!XKey("Tab") ||
                !WaitFor(
                    [&] {
                        // Any other control counts as moved.
                        return AProbe.Ask({{"cmd", "windows"}})["focusWidget"].toString() != focus;
                    },
                    3000))
                return false;
        }
        // Not reached within 20 Tabs.
        return false;
    }

    // The ribbon of each tile in view, by publication.
    QMap<int, int> Ribbons()
    {
        // Maps tile id to ribbon.
        QMap<int, int> r;
        // Only the tiles in view.
        for (const QJsonValue& t : FClient->Probe().Library()["shown"].toArray())
            r.insert(t["id"].toInt(), t["ribbon"].toInt(-2));
        // Compared as a whole map, ids included.
        return r;
    }

    // The standalone service, started in initTestCase and stopped in cleanupTestCase.
    TService FService;
    // The expected catalogue, read from the service's own data.
    TSimDemoCatalogue FCatalogue;
    // The program under test; created in initTestCase and released in cleanupTestCase.
    std::unique_ptr<TClient> FClient;
    // Where the screenshots go; created in initTestCase.
    std::unique_ptr<TShots> FShots;
    // The whole library count, set by libraryAppears.
    int FAllCount = 0;
    // The signed-in account's own count, set by signInChangesRibbonsAndMyBooks.
    int FOwnCount = 0;
    // The PDF book's id, set by downloadAndReadPdf.
    int FPdfId = 0;
    // The web book's id, set by downloadAndOpenHtml5.
    int FWebId = 0;
    // The visitor's ribbons per tile in view, set by signInChangesRibbonsAndMyBooks.
    QMap<int, int> FRibbonsBefore;
};

// Creates the application object and runs the slots in order.
QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
