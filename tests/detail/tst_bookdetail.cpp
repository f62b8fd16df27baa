// The publication detail dialog: its rules without a window (texts, button table, progress,
// height), and the dialog itself on a real cover tile over a real keyed database, offscreen.
#include "app/core/KvLang.h"
#include "app/shell/AlertForm.h"
#include "app/shell/CitationForm.h"
#include "readers/CustomReaderForm.h"
#include "readers/ReaderFactory.h"
#include "store/BookMetaData.h"
#include "store/DbDateTime.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/BookDetailForm.h"
#include "ui/BookDetailRules.h"
#include "ui/CoverForm.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Registering the command enum lets it be a QTest data column and lets `clicks` read it back out
// of a QSignalSpy argument with value<TCoverCommand>().
Q_DECLARE_METATYPE(TCoverCommand)

struct TRow
{
    // Each field feeds one placeholder of AddRow's insert. The defaults give a free, approved
    // publication that may be stored on the device, with no stored copy (DVersion 0) and no demo
    // (DemoId 0). The `buttons` table expects exactly "Download" for these defaults.
    int Id = 0;
    int Version = 1;
    // The stored copy's version. The button rules compare it with Version: 0 counts as not
    // downloaded, lower than Version offers Update, and equal or higher offers only Read and
    // Remove.
    int DVersion = 0;
    int IsFree = 1;
    // Written to the accessallowedondevice column. With IsFree 1 and OnDevice 0 the dialog offers
    // no button at all, as the "free without access on device" row expects.
    int OnDevice = 1;
    int Approved = 1;
    int DemoId = 0;
    int IsDemo = 0;
    int Price = 0;
    QString Name = QStringLiteral("Fyzika");
    QString Author = QStringLiteral("Jan Novák");
    QString Category = QStringLiteral("Přírodní vědy");
    QString Year = QStringLiteral("2021");
    // Stored in the isbnIos column, which the dialog's ISBN label and the citation source read.
    QString Isbn = QStringLiteral("978-80-7442-123-4");
    QString Annotation = QStringLiteral("Učebnice fyziky pro gymnázia.");
    // Left invalid by default, so AddRow stores NULL and the dialog has no last-update date to
    // show.
    QDateTime LastUpdate;
};

// Lets a whole row description be a QTest data column, as in `buttons_data` and `clicks_data`.
Q_DECLARE_METATYPE(TRow)

namespace {

// Inserts one book row through the shared dmMain database. cover, format, dcover, loginrequired
// and accessallowed are fixed literals in the SQL. The sixteen bound values must stay in the same
// order as the sixteen placeholders, because BindAll binds by position.
void AddRow(const TRow& R)
{
    dmMain->Db()
        .Prepare(QStringLiteral(
            "insert into book (id, version, dversion, cover, name, format, dcover, isfree, "
            "approved, loginrequired, accessallowed, accessallowedondevice, demoPublicationId, "
            "isDemo, price, author, category, year, isbnIos, annotation, lastupdate) values (?, "
            "?, ?, '', ?, 4, 1, ?, ?, 0, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        .BindAll({R.Id, R.Version, R.DVersion, R.Name, R.IsFree, R.Approved, R.OnDevice, R.DemoId,
                  R.IsDemo, R.Price, R.Author, R.Category, R.Year, R.Isbn, R.Annotation,
                  R.LastUpdate.isValid() ? QVariant(TDbDateTime::DateTimeToDb(R.LastUpdate))
                                         : QVariant()})
        .Run();
}

// A publication (id 1) with a demo (id 2) unless ADemoVersion is 0.
void AddWithDemo(TRow AMain, int ADemoVersion, int ADemoDVersion)
{
    // The main publication is always id 1 whatever the caller set, so every test can open the
    // dialog with TDetailOf(1).
    AMain.Id = 1;
    // The demo row gets id 2 and the main row's DemoId points to it. Its other fields keep TRow's
    // defaults, so it is free, on-device and named like the main one; only its versions come from
    // the caller.
    if (ADemoVersion > 0) {
        AMain.DemoId = 2;
        AddRow({.Id = 2, .Version = ADemoVersion, .DVersion = ADemoDVersion, .IsDemo = 1});
    }
    AddRow(AMain);
}

// Turns a command-state table into names, reading the state at index i with names[i]. The array
// order must therefore match the command order of TCoverRules, with CommandCount entries. With
// AEnabled false, only visibility counts. With AEnabled true, a visible but disabled command is
// dropped: Read and Remove visible with Remove disabled gives {"Read"}.
QStringList Names(const TCoverRules::TCommands& AStates, bool AEnabled)
{
    static const char* const names[] = {"Detail",     "Buy",       "Download",     "Read",
                                        "Update",     "Remove",    "DownloadDemo", "ReadDemo",
                                        "UpdateDemo", "RemoveDemo"};
    QStringList list;
    for (int i = 0; i < TCoverRules::CommandCount; ++i)
        if (AStates[i].Visible && (!AEnabled || AStates[i].Enabled))
            list << QLatin1String(names[i]);
    return list;
}

// Lists the object names of the buttons a user would see, book row first, then demo row. It checks
// isHidden on the button and on its row rather than isVisible. This lets it work on a dialog that
// was never shown, as in `buttonsPackAndColours`.
QStringList VisibleButtons(const TfrmBookDetail& ADialog)
{
    QStringList list;
    for (QWidget* row : {ADialog.rctBookButtons, ADialog.rctDemoButtons})
        for (TKvButton2* b : row->findChildren<TKvButton2*>())
            if (!b->isHidden() && !row->isHidden())
                list << b->objectName();
    return list;
}

// Switches the active language for every translated text built after this call. `init` switches
// back to Czech before each test.
void SetLanguage(const char* ACode)
{
    TKvLang::Active()->SetLang(QLatin1String(ACode));
}

// A tile of publication AId and its dialog filled from it; shown (not modally) when AShow.
struct TDetailOf
{
    // Declared before Dialog, so the tile is built first and destroyed last; the dialog never
    // outlives the tile it was filled from.
    TfrmCover Tile;
    TfrmBookDetail Dialog;
    // The book id is set before SetUpDetail because the dialog takes its record from the tile.
    // show() is not modal, so the test keeps running with the window open.
    explicit TDetailOf(int AId, bool AShow = false)
    {
        Tile.SetBookId(AId);
        Dialog.SetUpDetail(&Tile);
        if (AShow)
            Dialog.show();
    }
};

// Runs AAction on the modal detail dialog once its loop runs, then makes sure it ends.
void OnModalDetail(std::function<void(TfrmBookDetail*)> AAction)
{
    // A zero-delay timer runs only once control returns to an event loop. When the caller then
    // opens the dialog modally, that loop is the dialog's own, so the action runs while the dialog
    // is the active modal widget.
    QTimer::singleShot(0, qApp, [AAction] {
        // Held in a QPointer because the action may destroy the dialog, for example by reading,
        // which closes it, or by deleting its tile.
        QPointer<TfrmBookDetail> dialog =
            qobject_cast<TfrmBookDetail*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        AAction(dialog);
        // Closing whatever is still open lets the modal call in the test return, even when the
        // action itself did not end the dialog.
        if (dialog && dialog->isVisible())
            dialog->close();
    });
}

} // namespace

// One TdmMain over a temporary directory serves every test. `init` empties its tables and cover
// directory, so each test starts from an empty store in Czech.
class TestBookDetail : public QObject
{
    Q_OBJECT

    QTemporaryDir FRoot;
    // Owns the data module that the global dmMain points at for the whole run.
    std::unique_ptr<TdmMain> FDm;
    // Readers made by the registered factories have no parent, so they are tracked here and
    // deleted in `cleanupTestCase`. A QPointer to a reader that is already gone yields null, and
    // deleting null does nothing.
    QList<QPointer<TCustomReaderForm>> FReaders;

private slots:
    void initTestCase()
    {
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        SetLanguage("cs");
        // The database and the covers directory live under FRoot's temporary path, so the run
        // leaves nothing behind.
        FDm = std::make_unique<TdmMain>(FRoot.path());
        dmMain = FDm.get();
        TfrmBookDetail::Register(nullptr);
        // A question no test expected ends the run instead of waiting for a user.
        TfrmAlert::SetFailUnanswered(true);
        // Readers that only take their publication, for the read buttons.
        for (auto kind : {TReaderFactory::TKind::Pdf, TReaderFactory::TKind::Html5})
            TReaderFactory::Register(kind, [this](QWidget*) {
                auto* reader = new TCustomReaderForm;
                FReaders.append(reader);
                return reader;
            });
    }
    void init()
    {
        SetLanguage("cs");
        // Tests switch to English and fill these tables, so both are reset here, before each test.
        for (const char* table : {"book", "bookopened", "userdefaults"})
            dmMain->Db().Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // Cover files written by `cover` are removed and the directory is recreated empty, so a
        // later tile cannot find a stale picture.
        QDir(dmMain->CoversPath()).removeRecursively();
        QDir().mkpath(dmMain->CoversPath());
    }
    void cleanup()
    {
        // Puts TfrmAlert's test settings back after every test, whatever answers the test queued
        // or changed.
        TfrmAlert::ResetTestHook();
        TfrmAlert::SetFailUnanswered(true);
    }
    void cleanupTestCase()
    {
        // Registering nullptr removes the factories that capture `this`, before the test object
        // goes away.
        for (auto kind : {TReaderFactory::TKind::Pdf, TReaderFactory::TKind::Html5})
            TReaderFactory::Register(kind, nullptr);
        for (const QPointer<TCustomReaderForm>& r : std::as_const(FReaders))
            delete r.data();
        TCoverDetail::SetFactory(nullptr);
        // The global is cleared before the data module it points at is destroyed, so it never
        // refers to a dead object.
        dmMain = nullptr;
        FDm.reset();
    }

    // --- rules ---

    void formatText_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        // FormatText replaces only the first %s or %d with the value and turns %% in the format
        // into %. In "number and percent", "Stahování... %d%%" with "45" gives "Stahování... 45%".
        // The value itself is inserted literally, so "100%% %s %d" is not scanned again. A lone
        // trailing % stays as it is.
        QTest::newRow("text") << "Autor: %s"
                              << "Jan Novák"
                              << "Autor: Jan Novák";
        QTest::newRow("empty value") << "ISBN: %s"
                                     << ""
                                     << "ISBN: ";
        QTest::newRow("number and percent") << "Stahování... %d%%"
                                            << "45"
                                            << "Stahování... 45%";
        QTest::newRow("value with placeholders") << "Autor: %s"
                                                 << "100%% %s %d"
                                                 << "Autor: 100%% %s %d";
        QTest::newRow("only the first placeholder") << "%s a %s"
                                                    << "x"
                                                    << "x a %s";
        QTest::newRow("trailing percent") << "50%"
                                          << "x"
                                          << "50%";
    }
    void formatText()
    {
        QFETCH(QString, format);
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(TBookDetailRules::FormatText(format, value), text);
    }

    void priceAndIsbn()
    {
        // A price shows only when it is above zero. The currency word follows the active language:
        // 250 gives "250 Kč" in Czech and "250 CZK" in English.
        QVERIFY(!TBookDetailRules::ShowsPrice(0));
        QVERIFY(!TBookDetailRules::ShowsPrice(-5));
        QVERIFY(TBookDetailRules::ShowsPrice(250));
        QCOMPARE(TBookDetailRules::PriceText(250), QStringLiteral("250 Kč"));
        SetLanguage("en");
        QCOMPARE(TBookDetailRules::PriceText(250), QStringLiteral("250 CZK"));

        QVERIFY(!TBookDetailRules::ShowsIsbn(QString()));
        // Only the exact all-zero placeholder is hidden; "000-00-000-0000-1", one digit different,
        // is shown.
        QVERIFY(!TBookDetailRules::ShowsIsbn(QStringLiteral("000-00-000-0000-0")));
        QVERIFY(TBookDetailRules::ShowsIsbn(QStringLiteral("978-80-7442-123-4")));
        QVERIFY(TBookDetailRules::ShowsIsbn(QStringLiteral("000-00-000-0000-1")));
    }

    void lastUpdate()
    {
        const QLocale cs(QLocale::Czech, QLocale::Czechia);
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        // An invalid date gives an empty text rather than a formatted default date.
        QCOMPARE(TBookDetailRules::LastUpdateText(QDateTime(), cs), QString());
        // Stored in UTC, shown as the local day.
        const QDateTime local(QDate(2024, 3, 9), QTime(0, 30));
        const QDateTime stored = local.toUTC();
        QCOMPARE(TBookDetailRules::LastUpdateText(stored, cs),
                 cs.toString(QDate(2024, 3, 9), QLocale::ShortFormat));
        QCOMPARE(TBookDetailRules::LastUpdateText(stored, us), QStringLiteral("3/9/24"));
        QVERIFY(TBookDetailRules::LastUpdateText(stored, cs).contains(QLatin1String("9")));
    }

    void buttons_data()
    {
        QTest::addColumn<TRow>("row");
        QTest::addColumn<int>("demoVersion");
        QTest::addColumn<int>("demoDVersion");
        QTest::addColumn<QStringList>("visible");
        using L = QStringList;
        // Each row gives the command names expected to be visible, in command-table order.
        QTest::newRow("free, not downloaded") << TRow{} << 0 << 0 << L{"Download"};
        QTest::newRow("downloaded, current")
            << TRow{.Version = 2, .DVersion = 2} << 0 << 0 << L{"Read", "Remove"};
        QTest::newRow("downloaded, outdated")
            << TRow{.Version = 3, .DVersion = 2} << 0 << 0 << L{"Read", "Update", "Remove"};
        // A stored copy newer than the server's version offers no Update, just as an equal one
        // does not.
        QTest::newRow("downloaded, newer than server")
            << TRow{.Version = 1, .DVersion = 2} << 0 << 0 << L{"Read", "Remove"};
        QTest::newRow("not free, no access: get")
            << TRow{.IsFree = 0, .OnDevice = 0} << 0 << 0 << L{"Buy"};
        // The menu still offers reading a stored copy here; the dialog offers only "get".
        QTest::newRow("get hides a stored copy")
            << TRow{.Version = 3, .DVersion = 2, .IsFree = 0, .OnDevice = 0} << 0 << 0 << L{"Buy"};
        // Free but not allowed on the device: nothing can be done from the dialog, so no button is
        // visible.
        QTest::newRow("free without access on device") << TRow{.OnDevice = 0} << 0 << 0 << L{};
        QTest::newRow("demo not downloaded") << TRow{} << 1 << 0 << L{"Download", "DownloadDemo"};
        QTest::newRow("demo current")
            << TRow{} << 1 << 1 << L{"Download", "ReadDemo", "RemoveDemo"};
        // The demo is stored at version 1 while the server has 2. Download, Read, Update and
        // Remove all show for the demo, next to the main Download.
        QTest::newRow("demo outdated: download stays")
            << TRow{} << 2 << 1
            << L{"Download", "DownloadDemo", "ReadDemo", "UpdateDemo", "RemoveDemo"};
        QTest::newRow("get with demo")
            << TRow{.IsFree = 0, .OnDevice = 0} << 1 << 0 << L{"Buy", "DownloadDemo"};
    }
    // The same table is checked three ways. In an enabled dialog, every visible button is also
    // enabled. In a disabled one, the same buttons stay visible, but only Buy remains usable.
    void buttons()
    {
        QFETCH(TRow, row);
        QFETCH(int, demoVersion);
        QFETCH(int, demoDVersion);
        QFETCH(QStringList, visible);
        AddWithDemo(row, demoVersion, demoDVersion);
        TBookMetaData meta(1);
        // The demo row is shown exactly when AddWithDemo created a demo, that is, when demoVersion
        // is positive.
        QCOMPARE(TBookDetailRules::ShowsDemoRow(meta), demoVersion > 0);
        QCOMPARE(Names(TBookDetailRules::Buttons(meta, true), false), visible);
        QCOMPARE(Names(TBookDetailRules::Buttons(meta, true), true), visible);
        // Disabled: only "get" can still be used.
        const TCoverRules::TCommands off = TBookDetailRules::Buttons(meta, false);
        QCOMPARE(Names(off, false), visible);
        QCOMPARE(Names(off, true), visible.contains("Buy") ? QStringList{"Buy"} : QStringList{});
    }

    void progressRules_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<TCoverCommand>("button");
        // Download kinds 1 to 4 each pick the button whose caption shows progress. 0, 5 and -1 all
        // give Detail, which the dialog treats as no button (see `progress`).
        QTest::newRow("none") << 0 << TCoverCommand::Detail;
        QTest::newRow("full") << 1 << TCoverCommand::Download;
        QTest::newRow("update") << 2 << TCoverCommand::Update;
        QTest::newRow("demo") << 3 << TCoverCommand::DownloadDemo;
        QTest::newRow("demo update") << 4 << TCoverCommand::UpdateDemo;
        QTest::newRow("unknown") << 5 << TCoverCommand::Detail;
        QTest::newRow("negative") << -1 << TCoverCommand::Detail;
    }
    void progressRules()
    {
        QFETCH(int, type);
        QFETCH(TCoverCommand, button);
        QCOMPARE(TBookDetailRules::ProgressButton(type), button);
    }

    void progressCaption_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "cs"
                           << "Stahování... 0%";
        // The percentage is rounded half to even: 45.5 gives 46, 44.5 gives 44, and 99.6 rounds to
        // 100.
        QTest::newRow("half to even up") << 45.5 << "cs"
                                         << "Stahování... 46%";
        QTest::newRow("half to even down") << 44.5 << "cs"
                                           << "Stahování... 44%";
        QTest::newRow("nearest") << 99.6 << "cs"
                                 << "Stahování... 100%";
        QTest::newRow("english") << 12.0 << "en"
                                 << "Downloading... 12%";
    }
    void progressCaption()
    {
        QFETCH(double, percent);
        QFETCH(QString, lang);
        QFETCH(QString, text);
        SetLanguage(qPrintable(lang));
        QCOMPARE(TBookDetailRules::ProgressCaption(percent), text);
    }

    void windowHeight()
    {
        // With an annotation, the height is the annotation top plus its height plus 50: 265 + 34 +
        // 50 = 349. Without one, it is the top plus 33 and the second argument is ignored: 233 +
        // 33 = 266 in both rows.
        QCOMPARE(TBookDetailRules::WindowHeight(265, 34, true), 349);
        QCOMPARE(TBookDetailRules::WindowHeight(233, 0, false), 266);
        QCOMPARE(TBookDetailRules::WindowHeight(233, 50, false), 266);
        // Halves go to the even neighbour.
        QCOMPARE(TBookDetailRules::WindowHeight(0.5, 0, false), 34);
        QCOMPARE(TBookDetailRules::WindowHeight(1.5, 0, false), 34);
        QCOMPARE(TBookDetailRules::WindowHeight(0, 0.5, true), 50);
    }

    // --- the dialog ---

    void layout_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("annotation");
        QTest::addColumn<int>("annotationTop");
        const QString longText = QStringLiteral("Dlouhá anotace o fyzice. ").repeated(20);
        // The annotation top adds up the info block (193), the book row (24), the 8 between rows,
        // the demo row (24) and a 16 gap. With a demo that is 265, and without one it is 233,
        // whatever the text's length.
        QTest::newRow("demo, annotation") << true << longText << 193 + 24 + 8 + 24 + 16;
        QTest::newRow("no demo, annotation") << false << longText << 193 + 24 + 16;
        QTest::newRow("demo, short") << true << QStringLiteral("Krátká.") << 265;
        QTest::newRow("no demo, empty") << false << QString() << 233;
        // Higher than any screen: it scrolls inside a window that fits the screen.
        QTest::newRow("annotation higher than the screen")
            << false << QStringLiteral("Velmi dlouhá anotace o fyzice. ").repeated(600)
            << 193 + 24 + 16;
    }
    void layout()
    {
        QFETCH(bool, demo);
        QFETCH(QString, annotation);
        QFETCH(int, annotationTop);
        // Only the annotation and the demo change between rows; every other field keeps TRow's
        // defaults.
        AddWithDemo({.Annotation = annotation}, demo ? 1 : 0, 0);
        TDetailOf d(1, true);
        QVERIFY(QTest::qWaitForWindowExposed(&d.Dialog));
        TfrmBookDetail& dialog = d.Dialog;

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Detail publikace"));
        QCOMPARE(dialog.width(), 701);
        QCOMPARE(dialog.rctInfo->geometry(), QRect(0, 0, 701, 193));
        QCOMPARE(dialog.imgCover->geometry(), QRect(25, 25, 108, 144));
        QCOMPARE(dialog.lblName->geometry(), QRect(152, 8, 409, 49));
        QCOMPARE(dialog.lblPrice->geometry(), QRect(576, 8, 105, 49));
        QCOMPARE(dialog.lblIsbn->geometry(), QRect(152, 156, 417, 17));
        QCOMPARE(dialog.imgRibbon->geometry(), QRect(105, 21, 24, 36));
        QCOMPARE(dialog.imgRibbon2->geometry(), QRect(82, 21, 24, 36));
        QCOMPARE(dialog.rctBookButtons->geometry().topLeft(), QPoint(20, 193));
        QCOMPARE(dialog.rctDemoButtons->isVisible(), demo);
        if (demo)
            QCOMPARE(dialog.rctDemoButtons->geometry().topLeft(), QPoint(20, 225));

        const QRect area = dialog.sbAnnotation->geometry();
        const QRect label = dialog.lblAnnotation->geometry();
        QCOMPARE(area.top(), annotationTop);
        QCOMPARE(area.left(), 20);
        QCOMPARE(area.width(), 701 - 40);
        // The frame, title bar included, must fit the screen's available height, so a long
        // annotation cannot push the buttons off-screen.
        const int available = dialog.screen()->availableGeometry().height();
        QVERIFY(dialog.frameGeometry().height() <= available);
        // An empty annotation takes no space: the window ends 33 below where the annotation would
        // start.
        if (annotation.isEmpty()) {
            QCOMPARE(dialog.height(), annotationTop + 33);
        } else if (dialog.lblAnnotation->heightForWidth(701 - 40) + annotationTop + 50 >
                   available) {
            // The whole text is in the label, which scrolls in what the screen leaves.
            QVERIFY(label.height() > area.height());
            QCOMPARE(label.height(), dialog.lblAnnotation->heightForWidth(label.width()));
            QVERIFY(dialog.sbAnnotation->verticalScrollBar()->isVisible());
            QCOMPARE(label.width() + dialog.sbAnnotation->verticalScrollBar()->width(),
                     area.width());
            QCOMPARE(dialog.height(), annotationTop + area.height() + 50);
            QCOMPARE(dialog.frameGeometry().height(), available); // all the screen leaves
            // After scrolling to the end, the label's last pixel row must land on the scroll
            // area's bottom edge. This shows the whole text can be reached.
            dialog.sbAnnotation->verticalScrollBar()->setValue(
                dialog.sbAnnotation->verticalScrollBar()->maximum());
            QCOMPARE(dialog.lblAnnotation->mapTo(&dialog, QPoint(0, label.height())).y(),
                     area.bottom() + 1);
        } else {
            // The label is as high as its wrapped text needs, and the window ends 50 below it.
            QCOMPARE(label.width(), area.width());
            QCOMPARE(label.height(), area.height());
            QCOMPARE(label.height(), dialog.lblAnnotation->heightForWidth(label.width()));
            // A text of more than 200 characters must wrap onto at least three lines at this
            // width, which shows the height really follows the wrapping.
            if (annotation.size() > 200)
                QVERIFY(label.height() > 2 * dialog.lblAnnotation->fontMetrics().height());
            QCOMPARE(dialog.height(), annotationTop + label.height() + 50);
        }
        // No grip and equal minimum and maximum sizes: the user cannot resize the dialog, and its
        // height comes only from the layout above.
        QVERIFY(!dialog.isSizeGripEnabled());
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("price");
        QTest::addColumn<QString>("isbn");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("version");
        QTest::newRow("czech, price, isbn") << "cs" << 250 << "978-80-7442-123-4"
                                            << "250 Kč"
                                            << "Autor: Jan Novák"
                                            << "Verze publikace: 7";
        // No price and the placeholder ISBN: both labels stay hidden. An empty expected version
        // means the version label is not checked in this row.
        QTest::newRow("english, no price, placeholder isbn") << "en" << 0 << "000-00-000-0000-0"
                                                             << ""
                                                             << "Author: Jan Novák"
                                                             << "";
        QTest::newRow("no isbn") << "cs" << 1 << ""
                                 << "1 Kč"
                                 << "Autor: Jan Novák"
                                 << "Verze publikace: 7";
    }
    void labels()
    {
        QFETCH(QString, lang);
        QFETCH(int, price);
        QFETCH(QString, isbn);
        QFETCH(QString, priceText);
        QFETCH(QString, author);
        QFETCH(QString, version);
        SetLanguage(qPrintable(lang));
        const QDateTime updated(QDate(2024, 3, 9), QTime(14, 0));
        // The row is stored in the current language with version 7 and an update time of 14:00
        // local, a time that keeps the local day and the stored day apart only in extreme zones.
        AddRow({.Id = 1, .Version = 7, .Price = price, .Isbn = isbn, .LastUpdate = updated});
        TDetailOf d(1, true);
        QVERIFY(QTest::qWaitForWindowExposed(&d.Dialog));
        TfrmBookDetail& dialog = d.Dialog;

        QCOMPARE(dialog.lblName->text(), QStringLiteral("Fyzika"));
        QCOMPARE(dialog.lblName->font().bold(), true);
        QCOMPARE(dialog.lblPrice->isVisible(), !priceText.isEmpty());
        if (!priceText.isEmpty())
            QCOMPARE(dialog.lblPrice->text(), priceText);
        QVERIFY(dialog.lblPrice->alignment() & Qt::AlignRight);
        QCOMPARE(dialog.lblAuthor->text(), author);
        if (!version.isEmpty())
            QCOMPARE(dialog.lblVersion->text(), version);
        QCOMPARE(dialog.lblIsbn->isVisible(), TBookDetailRules::ShowsIsbn(isbn));
        // Exact label texts are checked only in Czech. In English, the title must be a real
        // translation, different from the Czech one.
        if (lang == QLatin1String("cs")) {
            QCOMPARE(dialog.lblCategory->text(), QStringLiteral("Kategorie: Přírodní vědy"));
            QCOMPARE(dialog.lblYear->text(), QStringLiteral("Rok vydání: 2021"));
            QCOMPARE(dialog.lblIsbn->text(), QStringLiteral("ISBN: ") + isbn);
            QCOMPARE(dialog.lblLastUpdate->text(),
                     QStringLiteral("Poslední aktualizace: ") +
                         QLocale().toString(QDate(2024, 3, 9), QLocale::ShortFormat));
            QCOMPARE(dialog.kvbDownload->DisplayText(), QStringLiteral("Stáhnout"));
        } else {
            QCOMPARE(dialog.windowTitle(), TranslateText(QStringLiteral("Detail publikace")));
            QVERIFY(dialog.windowTitle() != QStringLiteral("Detail publikace"));
            QCOMPARE(dialog.kvbDownload->DisplayText(), QStringLiteral("Download"));
        }
        QCOMPARE(dialog.lblAnnotation->text(), QStringLiteral("Učebnice fyziky pro gymnázia."));
    }

    // "Citovat" shows the references made from the dialog's record.
    void cite()
    {
        // Two authors separated by a semicolon, in "surname, first name" form, to check how the
        // first citation style joins and capitalises them.
        AddRow({.Id = 1, .Author = QStringLiteral("Novák, Jan; Dvořáková, Eva")});
        TDetailOf d(1, true);
        QVERIFY(d.Dialog.kvbCite->isVisible());
        d.Dialog.kvbCite->Click();
        TfrmCitation* citation = nullptr;
        // The citation window is looked up among the dialog's children and waited for, since it
        // may appear only after the click's events are handled.
        QTRY_VERIFY((citation = d.Dialog.findChild<TfrmCitation*>()) && citation->isVisible());
        // The expected texts are built from the same record the tile holds, so the test compares
        // the dialog's output with the citation functions themselves, not with fixed strings.
        const TCitationSource source = TCitationSource::FromRecord(d.Tile.BookMetaData());
        QCOMPARE(source.Author, QStringLiteral("Novák, Jan; Dvořáková, Eva"));
        // Three styles are offered: the first must match Csn690 and the third BibTex; the second
        // is only counted here.
        QCOMPARE(citation->Entries().size(), 3);
        QCOMPARE(citation->Entries()[0].Text->toPlainText(), TCitation::Csn690(source));
        QVERIFY(citation->Entries()[0].Text->toPlainText().startsWith(
            QStringLiteral("NOVÁK, Jan a Eva DVOŘÁKOVÁ. Fyzika. 2021. ISBN 978-80-7442-123-4.")));
        QCOMPARE(citation->Entries()[2].Text->toPlainText(), TCitation::BibTex(source));
        citation->close();
    }

    void cover()
    {
        // Two rows: id 1 gets a real 54 x 72 picture and id 3 a file that is not an image. Both
        // dialogs must still open.
        AddRow({.Id = 1});
        AddRow({.Id = 3});
        QImage picture(54, 72, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dmMain->CoversPath() + QStringLiteral("1.png")));
        QFile junk(dmMain->CoversPath() + QStringLiteral("3.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        for (int id : {1, 3}) {
            TDetailOf d(id);
            TfrmBookDetail& dialog = d.Dialog;
            const QPixmap shown = dialog.imgCover->pixmap();
            if (id == 1) {
                // Fitted into the 108 x 144 box.
                QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(108, 144));
                QCOMPARE(shown.toImage().pixelColor(10, 10), QColor(Qt::red));
            } else {
                // An unreadable cover file leaves the image empty rather than failing.
                QVERIFY(shown.isNull());
            }
        }
    }

    void buttonsPackAndColours()
    {
        // Both copies are outdated: main version 3 against stored 2, demo version 2 against stored
        // 1. This makes every button but Buy, Download and the main Detail visible.
        AddWithDemo({.Version = 3, .DVersion = 2}, 2, 1);
        TDetailOf d(1);
        TfrmBookDetail& dialog = d.Dialog;
        QCOMPARE(VisibleButtons(dialog),
                 (QStringList{"kvbRead", "kvbUpdate", "kvbRemove", "kvbDownloadDemo", "kvbReadDemo",
                              "kvbUpdateDemo", "kvbRemoveDemo"}));
        // The visible buttons pack from the left, 137 wide with 8 between them.
        QCOMPARE(dialog.kvbRead->geometry(), QRect(0, 0, 137, 24));
        QCOMPARE(dialog.kvbUpdate->geometry(), QRect(145, 0, 137, 24));
        QCOMPARE(dialog.kvbRemove->geometry(), QRect(290, 0, 137, 24));
        QCOMPARE(dialog.kvbRemoveDemo->geometry(), QRect(435, 0, 137, 24));

        const QList<QPair<TKvButton2*, TKvColor>> colours = {
            {dialog.kvbBuy, 0xFF1262B3},          {dialog.kvbDownload, 0xFF1262B3},
            {dialog.kvbDownloadDemo, 0xFF1262B3}, {dialog.kvbRead, 0xFF26990F},
            {dialog.kvbReadDemo, 0xFF26990F},     {dialog.kvbUpdate, 0xFF0B7BDE},
            {dialog.kvbUpdateDemo, 0xFF0B7BDE},   {dialog.kvbRemove, 0xFFB32D12},
            {dialog.kvbRemoveDemo, 0xFFB32D12}};
        // Each command has one fill for its normal, pressed and hover states, so the button does
        // not change colour under the mouse. The text colour is the same in all three states, and
        // the border's top byte must be zero.
        for (const auto& [button, colour] : colours) {
            const TKvB2ColorSettings c = button->ColorSettings().Colors();
            QCOMPARE(c.Color, colour);
            QCOMPARE(c.ColorPressed, colour);
            QCOMPARE(c.ColorHover, colour);
            QCOMPARE(c.ColorText, 0xFFFFFFFFu);
            QCOMPARE(c.ColorTextHover, 0xFFFFFFFFu);
            QCOMPARE(c.ColorTextPressed, 0xFFFFFFFFu);
            QCOMPARE(c.ColorBorder >> 24, 0u);
        }

        // The demo row disappears with the demo: the annotation moves up, the window shrinks.
        const int tall = dialog.height();
        // Only the link is cleared; the demo row stays in the table. Refresh makes the tile reread
        // its record before the dialog rebuilds its buttons.
        dmMain->Db().Exec(QStringLiteral("update book set demoPublicationId = 0 where id = 1"));
        d.Tile.Refresh();
        dialog.PrepareButtons(true);
        // The height drops by 32, the demo row's 24 plus the 8 between rows, and the annotation
        // moves up to the no-demo top of 233.
        QCOMPARE(dialog.height(), tall - 32);
        QCOMPARE(dialog.sbAnnotation->y(), 233);
    }

    void progress()
    {
        AddWithDemo({.Version = 3, .DVersion = 2}, 2, 1);
        TDetailOf d(1);
        TfrmBookDetail& dialog = d.Dialog;

        // No download running: nothing changes.
        dialog.ProgressShow(0);
        QVERIFY(!dialog.DowButton());
        QVERIFY(!dialog.IsDownloading());
        dialog.ProgressRefresh(30);
        QCOMPARE(dialog.kvbUpdate->Text(), QStringLiteral("Aktualizovat"));

        // Kind 2 is an update, so the Update button takes the progress caption and is recoloured
        // in all three states.
        dialog.ProgressShow(2);
        QCOMPARE(dialog.DowButton(), dialog.kvbUpdate);
        QVERIFY(dialog.IsDownloading());
        const TKvB2ColorSettings orange = dialog.kvbUpdate->ColorSettings().Colors();
        QCOMPARE(orange.Color, 0xFFE6A117u);
        QCOMPARE(orange.ColorPressed, 0xFFE6A117u);
        QCOMPARE(orange.ColorHover, 0xFFE6A117u);
        dialog.ProgressRefresh(45.5);
        QCOMPARE(dialog.kvbUpdate->DisplayText(), QStringLiteral("Stahování... 46%"));
        // A second kind does not take over the running display.
        dialog.ProgressShow(4);
        QCOMPARE(dialog.DowButton(), dialog.kvbUpdate);
        QCOMPARE(dialog.kvbUpdateDemo->ColorSettings().Color(), 0xFF0B7BDEu);

        // Hiding restores the button's normal caption and colour and forgets the running kind.
        dialog.ProgressHide();
        QVERIFY(!dialog.DowButton());
        QVERIFY(!dialog.IsDownloading());
        QCOMPARE(dialog.kvbUpdate->Text(), QStringLiteral("Aktualizovat"));
        QCOMPARE(dialog.kvbUpdate->ColorSettings().Color(), 0xFF0B7BDEu);
        // Hiding twice is harmless.
        dialog.ProgressHide();
        QCOMPARE(dialog.kvbUpdate->Text(), QStringLiteral("Aktualizovat"));

        // In English the progress counts in English and the caption comes back in English.
        SetLanguage("en");
        dialog.ProgressShow(3);
        dialog.ProgressRefresh(7);
        QCOMPARE(dialog.kvbDownloadDemo->DisplayText(), QStringLiteral("Downloading... 7%"));
        dialog.ProgressHide();
        QCOMPARE(dialog.kvbDownloadDemo->DisplayText(), QStringLiteral("Download the demo"));
    }

    // Each button runs its command in the tile and the dialog stays open; the command's first
    // question is declined (or its notice acknowledged), so nothing else happens.
    void clicks_data()
    {
        QTest::addColumn<TRow>("row");
        QTest::addColumn<int>("demoDVersion");
        QTest::addColumn<QString>("button");
        QTest::addColumn<TCoverCommand>("command");
        QTest::addColumn<QString>("answer");
        const TRow stored{.Version = 3, .DVersion = 2};
        // Get only shows a notice, which is acknowledged with btnOK. Every other command first
        // asks a question, which is declined with btnNo so that it goes no further.
        QTest::newRow("get") << TRow{.IsFree = 0, .OnDevice = 0} << 0 << "kvbBuy"
                             << TCoverCommand::Buy << "btnOK";
        QTest::newRow("download") << TRow{} << 0 << "kvbDownload" << TCoverCommand::Download
                                  << "btnNo";
        QTest::newRow("update") << stored << 0 << "kvbUpdate" << TCoverCommand::Update << "btnNo";
        QTest::newRow("remove") << stored << 0 << "kvbRemove" << TCoverCommand::Remove << "btnNo";
        QTest::newRow("download demo")
            << TRow{} << 0 << "kvbDownloadDemo" << TCoverCommand::DownloadDemo << "btnNo";
        // The demo is stored at version 1 against 2 on the server (`clicks` always creates the
        // demo at version 2), so its Update and Remove buttons are visible.
        QTest::newRow("update demo")
            << stored << 1 << "kvbUpdateDemo" << TCoverCommand::UpdateDemo << "btnNo";
        QTest::newRow("remove demo")
            << stored << 1 << "kvbRemoveDemo" << TCoverCommand::RemoveDemo << "btnNo";
    }
    void clicks()
    {
        QFETCH(TRow, row);
        QFETCH(int, demoDVersion);
        QFETCH(QString, button);
        QFETCH(TCoverCommand, command);
        QFETCH(QString, answer);
        AddWithDemo(row, 2, demoDVersion);
        TDetailOf d(1, true);
        QVERIFY(QTest::qWaitForWindowExposed(&d.Dialog));
        TfrmBookDetail& dialog = d.Dialog;
        // The dialog does not run commands itself. A click must reach the tile as exactly one
        // CommandRequested carrying the matching command.
        QSignalSpy commands(&d.Tile, &TfrmCover::CommandRequested);
        auto* b = dialog.findChild<TKvButton2*>(button);
        QVERIFY(b && b->isVisible() && b->isEnabled());
        // Queues the answer for the next alert. The tile's command shows that alert during the
        // click, and the answer ends it.
        TfrmAlert::AnswerNext(answer);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.at(0).at(0).value<TCoverCommand>(), command);
        // The tile ran it: its first question or notice was shown and answered.
        const QList<TAlertRecord> shown = TfrmAlert::TakeShownAlerts();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().Answer, answer);
        // -1 means no read ended the dialog, which stays open after any command other than a read.
        QCOMPARE(dialog.DetailResult(), -1);
        QVERIFY(dialog.isVisible());
    }

    void readClosesTheDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // The result tells the tile which copy to open: 1 for the publication, 2 for its demo.
        QTest::newRow("read") << "kvbRead" << 1;
        QTest::newRow("read demo") << "kvbReadDemo" << 2;
    }
    // Reading ends the dialog with that result instead of sending a command; the tile acts on the
    // result once its modal call returns.
    void readClosesTheDialog()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        AddWithDemo({.Version = 3, .DVersion = 2}, 2, 1);
        TDetailOf d(1, true);
        QVERIFY(QTest::qWaitForWindowExposed(&d.Dialog));
        TfrmBookDetail& dialog = d.Dialog;
        QSignalSpy commands(&d.Tile, &TfrmCover::CommandRequested);
        QTest::mouseClick(dialog.findChild<TKvButton2*>(button), Qt::LeftButton);
        QCOMPARE(dialog.DetailResult(), result);
        QVERIFY(!dialog.isVisible());
        // Reading is left to the tile, after the dialog has closed.
        QCOMPARE(commands.size(), 0);
    }

    // The tile opens its dialog modally; reading closes it and the tile then runs the reading.
    void modalFromTile_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("openedId");
        QTest::newRow("read") << "kvbRead" << 1;
        QTest::newRow("read demo") << "kvbReadDemo" << 2;
        // An empty button name clicks nothing, so OnModalDetail's own close ends the dialog, like
        // the close box would, and nothing is opened.
        QTest::newRow("close box") << "" << 0;
    }
    void modalFromTile()
    {
        QFETCH(QString, button);
        QFETCH(int, openedId);
        // Both the publication and its demo are stored and current, so both read buttons are
        // visible.
        AddWithDemo({.Version = 2, .DVersion = 2}, 1, 1);
        TfrmCover tile;
        tile.SetBookId(1);
        QSignalSpy spy(&tile, &TfrmCover::CommandRequested);
        bool shown = false;
        bool tileKnowsIt = false;
        QPointer<TfrmBookDetail> seen;
        OnModalDetail([&](TfrmBookDetail* ADialog) {
            shown = ADialog->isModal() && ADialog->lblName->text() == QLatin1String("Fyzika");
            tileKnowsIt = tile.BookDetail() == ADialog;
            seen = ADialog;
            if (!button.isEmpty())
                QTest::mouseClick(ADialog->findChild<TKvButton2*>(button), Qt::LeftButton);
        });
        // ShowBookDetail blocks in the dialog's modal loop; the action queued above runs inside it
        // and ends it.
        tile.ShowBookDetail();
        QVERIFY(shown);
        QVERIFY(tileKnowsIt);
        // After its modal run the tile deletes the dialog, so the QPointer is null and the tile no
        // longer reports an open detail.
        QVERIFY(seen.isNull()); // destroyed once closed
        QVERIFY(!tile.HasOpenDetail());
        // The tile opens the version asked for once the dialog has gone: the opening is logged.
        QList<int> opened;
        // Opening a publication is logged in the opened list: id 1 after Read, id 2 after Read
        // demo, and nothing after the close box.
        dmMain->GetBookOpenedIds(opened);
        QCOMPARE(opened, openedId ? QList<int>{openedId} : QList<int>{});
        // Reading after the dialog closes does not go through CommandRequested.
        QVERIFY(spy.isEmpty());
    }

    // Opened during a download, the dialog shows the running kind at once and follows the tile
    // until the download ends.
    void followsTheTile()
    {
        AddRow({.Id = 1});
        TfrmCover tile;
        tile.SetBookId(1);
        // Kind 1 is a full download (see `progressRules`), so the dialog must show progress on
        // kvbDownload as soon as it opens, from the tile's current value of 37.
        auto* job = new QObject;
        tile.SetBookThread(job, 1);
        tile.SetProgressValue(37);

        // Values are captured inside the modal loop and checked after it, because QCOMPARE inside
        // the queued action could not stop the test function.
        struct
        {
            QString Caption;
            TKvColor Colour = 0;
            bool DownloadEnabled = true;
            bool Orange = false;
            QString Counting;
            QString AfterEnd;
            TKvColor ColourAfterEnd = 0;
            bool EnabledAfterEnd = false;
            bool ReadAfterEnd = false;
            bool RibbonShown = false;
        } seen;
        OnModalDetail([&](TfrmBookDetail* ADialog) {
            seen.Caption = ADialog->kvbDownload->DisplayText();
            seen.Colour = ADialog->kvbDownload->ColorSettings().Color();
            seen.DownloadEnabled = ADialog->kvbDownload->isEnabled();
            seen.RibbonShown = !ADialog->imgRibbon->pixmap().isNull();
            // A new value set on the tile must reach the open dialog's caption at once, with no
            // further call on the dialog.
            tile.SetProgressValue(81);
            seen.Counting = ADialog->kvbDownload->DisplayText();
            // The download succeeds: the record now has a stored copy.
            tile.BookMetaData().UpdateDVersion(1);
            tile.DownloadEnded();
            delete job;
            seen.AfterEnd = ADialog->kvbDownload->DisplayText();
            seen.ColourAfterEnd = ADialog->kvbDownload->ColorSettings().Color();
            seen.EnabledAfterEnd = ADialog->kvbRead->isEnabled() && ADialog->kvbRemove->isEnabled();
            seen.ReadAfterEnd = ADialog->kvbRead->isVisible() && !ADialog->kvbDownload->isVisible();
        });
        tile.ShowBookDetail();
        QCOMPARE(seen.Caption, QStringLiteral("Stahování... 37%"));
        QCOMPARE(seen.Colour, 0xFFE6A117u);
        QVERIFY(!seen.DownloadEnabled);
        QVERIFY(seen.RibbonShown);
        QCOMPARE(seen.Counting, QStringLiteral("Stahování... 81%"));
        QCOMPARE(seen.AfterEnd, QStringLiteral("Stáhnout"));
        QCOMPARE(seen.ColourAfterEnd, 0xFF1262B3u);
        QVERIFY(seen.EnabledAfterEnd);
        QVERIFY(seen.ReadAfterEnd);
    }

    void getStaysEnabledDuringDownload()
    {
        // A paid publication without access (only Buy visible) with a demo at version 1 that is
        // not yet stored.
        AddRow({.Id = 1, .IsFree = 0, .OnDevice = 0, .DemoId = 2});
        AddRow({.Id = 2, .Version = 1, .IsDemo = 1});
        TfrmCover tile;
        tile.SetBookId(1);
        QObject job;
        // Kind 3 is a demo download, so the progress goes on kvbDownloadDemo, which is disabled
        // while it runs.
        tile.SetBookThread(&job, 3);
        TfrmBookDetail dialog;
        // Progress is set up before the dialog is attached to the tile. SetUpDetail must keep it,
        // and during a demo download Buy must stay usable.
        dialog.ProgressShow(tile.DowType());
        dialog.SetUpDetail(&tile);
        QVERIFY(dialog.kvbBuy->isEnabled());
        QVERIFY(!dialog.kvbDownloadDemo->isEnabled());
        QCOMPARE(dialog.DowButton(), dialog.kvbDownloadDemo);
    }

    // A tile destroyed while its dialog is open closes it and is not called back.
    void tileDestroyedWhileOpen()
    {
        AddRow({.Id = 1});
        // Created on the heap so that the queued action can delete it in the middle of
        // ShowBookDetail's modal run.
        auto* tile = new TfrmCover;
        tile->SetBookId(1);
        QPointer<TfrmCover> guard(tile);
        // The tile pointer is captured by value. The guard then shows it was really destroyed, and
        // no modal widget is left, so its dialog closed with it.
        OnModalDetail([tile](TfrmBookDetail*) { delete tile; });
        tile->ShowBookDetail();
        QVERIFY(guard.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// Creates the QApplication the widget tests need, then runs every private slot in order, with init
// and cleanup around each one.
QTEST_MAIN(TestBookDetail)
#include "tst_bookdetail.moc"
