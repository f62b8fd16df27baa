// The main window, its tiles and the category picker, against a real keyed database and the
// service simulator (covers). The API itself points at a closed port, so the background
// refresh fails fast and leaves the local catalogue as the tests wrote it.
#include "LibraryFixture.h"

#include "app/core/KvLang.h"
#include "app/core/SslTrust.h"
#include "app/shell/AlertForm.h"
#include "net/CatalogueSync.h"
#include "net/JobThread.h"
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "tests/common/IconPixels.h"
#include "tools/service/ServiceSimulator.h"
#include "ui/CategoryForm.h"
#include "ui/CoverCache.h"
#include "ui/CoverDetail.h"
#include "ui/CoverForm.h"
#include "ui/LibraryGrid.h"
#include "ui/LibraryModel.h"
#include "ui/MainForm.h"
#include "ui/controls/KvButton2.h"

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Encodes a 54×72 picture of one colour as PNG bytes, to be served as a cover or written as an
// older file; the colour tells the test which file was later shown.
QByteArray PngBytes(QColor AColor)
{
    QImage image(54, 72, QImage::Format_RGB32);
    image.fill(AColor);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A detail dialog that answers at once, for the tile's side of the hand-over.
class TFakeDetail : public QDialog, public TCoverDetail
{
public:
    // Book ids whose detail was asked for, in call order; static because the factory makes the
    // dialog out of the test's reach, and cleared in init.
    static inline QList<int> Shown;
    QWidget* Window() override { return this; }
    // Records the tile's book and returns -1 at once without showing anything, so the test never
    // blocks in a modal dialog.
    int ShowBookDetail(int, TfrmCover* ABookCover) override
    {
        Shown.append(ABookCover->BookId());
        return -1;
    }
    void PrepareButtons(bool) override {}
    void ProgressShow(int) override {}
    void ProgressRefresh(double) override {}
    void ProgressHide() override {}
};

} // namespace

// A new TfrmMain is made for each test in init and destroyed in cleanup, while the simulator and
// the temporary directory live for the whole run.
class TestLibraryWindow : public QObject
{
    Q_OBJECT

    TServiceSimulator FSim;
    // Set as TMPDIR in initTestCase, so TempFiles can check that cover downloads leave no
    // temporary file behind.
    QTemporaryDir FTemp;
    std::unique_ptr<TfrmMain> FForm;

    // dmMain is the global data module; cleanup expects it to be null once the form is destroyed.
    TSqlDb& Db() { return dmMain->Db(); }
    QString CoverUrl(int AId) const
    {
        return FSim.BaseUrl() + QStringLiteral("/covers/%1.png").arg(AId);
    }
    QString CoverFile(int AId) const
    {
        // The stored cover path for a book id, the same path that TCoverCache::Load is given in
        // coverDownload.
        return dmMain->CoversPath() + QString::number(AId) + QStringLiteral(".png");
    }
    // Book ids in the grid model's row order, which the tests compare with QueryBookIds results.
    QList<int> GridIds() const
    {
        QList<int> ids;
        const TLibraryModel* m = FForm->LibraryModel();
        for (int i = 0; i < m->rowCount(); ++i)
            ids << m->Entry(i).BookId;
        return ids;
    }
    // Books 1 to ACount are named "Kniha i" with order i, so the grid lists them by id.
    void Books(int ACount)
    {
        for (int i = 1; i <= ACount; ++i)
            AddTestBook(Db(), {.Id = i, .Name = QStringLiteral("Kniha %1").arg(i), .Order = i});
    }
    // The whole text is selected first so typed text replaces it; an empty text is entered as a
    // single Backspace that deletes the selection.
    void Search(const QString& AText)
    {
        FForm->edtSearch->selectAll();
        if (AText.isEmpty())
            QTest::keyClick(FForm->edtSearch, Qt::Key_Backspace);
        else
            QTest::keyClicks(FForm->edtSearch, AText);
    }
    QStringList TempFiles() const
    {
        return QDir(FTemp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        // TMPDIR is set before anything makes a temporary file. The API and service addresses
        // point at port 1 on localhost, so every refresh fails fast and only covers reach the
        // simulator.
        qputenv("TMPDIR", FTemp.path().toUtf8());
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        TSslTrust::AddCaFile(FSim.CaFile());
        TAppConfig::Set("EKORVINA_API_BASE_URL", QStringLiteral("https://127.0.0.1:1/api"));
        TAppConfig::Set("EKORVINA_SERVICE_WEB_URL", QStringLiteral("https://127.0.0.1:1"));
        TAppConfig::Set("EKORVINA_CONNECTION_TEST_HOST", QStringLiteral("127.0.0.1"));
        TAppConfig::Set("EKORVINA_CONNECTION_TEST_PORT", QStringLiteral("1"));
        TfrmAlert::SetFailUnanswered(true);
        TCoverDetail::SetFactory([](TfrmCover*) { return new TFakeDetail; });
    }
    void init()
    {
        // The form is made first and the tables emptied after it, including userdefaults, where
        // the sign-in state is kept; the covers folder is then recreated empty.
        FForm = std::make_unique<TfrmMain>();
        QVERIFY(FForm->IsCreated());
        for (const char* table : {"book", "category", "bookcat", "userdefaults"})
            Db().Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        QDir(dmMain->CoversPath()).removeRecursively();
        QDir().mkpath(dmMain->CoversPath());
        FForm->resize(640, 480);
        TFakeDetail::Shown.clear();
        FSim.ClearRequests();
    }
    void cleanup()
    {
        // Scripts are cleared and stalled requests released before waiting, so a job held at the
        // simulator can end; only then is the form destroyed.
        FSim.ClearScripts();
        FSim.ReleaseStalls();
        TJobThread::WaitForAll(10000);
        TfrmAlert::ResetTestHook();
        TfrmAlert::SetFailUnanswered(true);
        FForm.reset();
        QVERIFY(!dmMain);
    }

    void countLabelAndViews()
    {
        // Four "Kniha" books and one "Vlastní" book with a downloaded version: five in the
        // library, only 9 in my books.
        Books(4);
        AddTestBook(Db(), {.Id = 9, .Name = "Vlastní", .Order = 9, .DVersion = 1});
        FForm->RefreshScrollBox();
        QCOMPARE(FForm->lblBookCount->text(), QStringLiteral("Celkem je k dispozici 5 publikací"));
        QVERIFY(!FForm->kvbSearchCancel->isVisible());

        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        // "kniha" finds the four Kniha books regardless of case, and 4 takes the plural
        // "publikace".
        Search(QStringLiteral("kniha"));
        QCOMPARE(FForm->Search(), QStringLiteral("kniha"));
        QCOMPARE(FForm->lblBookCount->text(), QStringLiteral("Celkem je k dispozici 4 publikace"));
        QVERIFY(FForm->kvbSearchCancel->isVisible());
        Search(QStringLiteral("nic"));
        QCOMPARE(FForm->lblBookCount->text(), QStringLiteral("Nebyla nalezena žádná publikace"));
        // Cancelling empties the field and brings back all five books in order.
        FForm->kvbSearchCancel->Click();
        QCOMPARE(FForm->edtSearch->text(), QString());
        QCOMPARE(GridIds(), (QList<int>{1, 2, 3, 4, 9}));

        // The tabs are a radio group and choose the view.
        FForm->kvbMyBooks->Click();
        QVERIFY(FForm->kvbMyBooks->IsPressed());
        QVERIFY(!FForm->kvbLibrary->IsPressed());
        // Filter 1 is the my-books view.
        QCOMPARE(FForm->Filter(), 1);
        QCOMPARE(GridIds(), QList<int>{9});
        FForm->kvbLibrary->Click();
        QVERIFY(!FForm->kvbMyBooks->IsPressed());
        QCOMPARE(GridIds().size(), 5);
    }

    // A start with more publications than a screen holds: the first screen at once, in the
    // query's order and without a count; then every row with the count, the view at the top all
    // along; search, views and category exact afterwards.
    void startShowsTheFirstScreenThenEveryRow_data()
    {
        // The first row keeps the book_order index; in the second, the index is dropped after the
        // window is made.
        QTest::addColumn<bool>("orderIndex");
        QTest::newRow("order index") << true;
        // Without it (it could not be added) the whole listing is read at once, as before.
        QTest::newRow("order index missing") << false;
    }
    void startShowsTheFirstScreenThenEveryRow()
    {
        QFETCH(bool, orderIndex);
        // One transaction holds all the inserts, so they are written in a single commit.
        Db().Exec("BEGIN");
        // More rows than WholeListingRows. The order (i*37)%101 takes values from 0 to 100, so
        // many books share an order and ids do not follow order. Every 29th book has format 7,
        // every 31st is a demo, every 7th has a downloaded version and every third gets a category
        // of its own.
        for (int i = 1; i <= TfrmMain::WholeListingRows + 300; ++i) {
            // Orders shared by several rows, demos and a format the grid does not show.
            const int order = (i * 37) % 101;
            AddTestBook(Db(), {.Id = i,
                               .Name = QStringLiteral("Kniha %1").arg(i),
                               .Order = order,
                               .Format = i % 29 == 0 ? 7 : 4,
                               .IsDemo = i % 31 == 0 ? 1 : 0,
                               .DVersion = i % 7 == 0 ? 1 : 0});
            if (i % 3 == 0)
                AddTestCategory(Db(), 1000 + i, 0, QStringLiteral("K%1").arg(i), {i});
        }
        // Every fourth book is also linked to category 5, which has no category row; SetCategory
        // below filters by that id alone.
        Db().Exec("insert into bookcat (idbook, idcat) select id, 5 from book where id % 4 = 0");
        Db().Exec("COMMIT");
        // Stored before the window that reads it is made, as for a returning reader.
        FForm.reset();
        FForm = std::make_unique<TfrmMain>();
        QVERIFY(FForm->IsCreated());
        // The index is dropped after the window is constructed but before it is shown, so the
        // start path is the one that finds it missing.
        if (!orderIndex)
            Db().Exec("drop index book_order");
        QList<int> atStart;
        QString countAtStart = QStringLiteral("unset");
        bool partialAtStart = false;
        // Records the grid, the count label and the partial flag at the moment StartFinished is
        // emitted, before the remaining rows arrive.
        connect(FForm.get(), &TfrmMain::StartFinished, this, [&] {
            atStart = GridIds();
            countAtStart = FForm->lblBookCount->text();
            partialAtStart = FForm->IsGridPartial();
        });
        QSignalSpy filled(FForm.get(), &TfrmMain::GridFilled);
        QSignalSpy complete(FForm.get(), &TfrmMain::GridComplete);
        FForm->resize(640, 480);
        FForm->show();
        QTRY_COMPARE(complete.count(), 1);
        QTRY_COMPARE(filled.count(), 1);
        const QList<int> all = dmMain->QueryBookIds(0, QString(), -1);
        // With the index, the first screen is a prefix of the full query of at least 8 rows and
        // fewer than all, and the count label is still empty; without the index, the first picture
        // already holds every row.
        if (orderIndex) {
            QVERIFY(partialAtStart);
            QCOMPARE(countAtStart, QString());
            QVERIFY2(atStart.size() >= 8 && atStart.size() < all.size(),
                     qPrintable(QString::number(atStart.size())));
            QCOMPARE(atStart, all.mid(0, atStart.size()));
        } else {
            QVERIFY(!partialAtStart);
            QCOMPARE(atStart, all);
        }
        QCOMPARE(GridIds(), all);
        QVERIFY(!FForm->IsGridPartial());
        QCOMPARE(FForm->lblBookCount->text(),
                 QStringLiteral("Celkem je k dispozici %1 publikací").arg(all.size()));
        // Filling in the remaining rows never moved the view away from the top.
        QCOMPARE(FForm->VertScrollBox1->verticalScrollBar()->value(), 0);

        // After the staged start, search, my books and category each give exactly what
        // QueryBookIds returns for the same parameters.
        Search(QStringLiteral("kniha 1"));
        QCOMPARE(GridIds(), dmMain->QueryBookIds(0, QStringLiteral("%kniha 1%"), -1));
        Search(QString());
        FForm->kvbMyBooks->Click();
        QCOMPARE(GridIds(), dmMain->QueryBookIds(1, QString(), -1));
        FForm->kvbLibrary->Click();
        FForm->SetCategory(5, QStringLiteral("Pátá"));
        QCOMPARE(GridIds(), dmMain->QueryBookIds(0, QString(), 5));
        FForm->SetCategory(-1, QStringLiteral("Vše"));
        QCOMPARE(GridIds(), all);
    }

    void layoutFollowsWidth_data()
    {
        // Same widths as the 600 and 700 rows of gridArithmetic, checked on the real scroll box.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("gap");
        QTest::newRow("minimum") << 600 << 3 << 40;
        QTest::newRow("700") << 700 << 4 << 15;
    }
    void layoutFollowsWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, gap);
        Books(9);
        FForm->RefreshScrollBox();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->resize(width, 500);
        QTRY_COMPARE(FForm->VertScrollBox1->width(), width);
        QCOMPARE(FForm->VertScrollBox1->Layout().Columns(), columns);
        QCOMPARE(FForm->VertScrollBox1->Layout().Gap(), gap);
        // One 192-high row for every row begun, below 90: 9 books at 4 columns make 3 rows,
        // 90+576=666.
        QCOMPARE(FForm->VertScrollBox1->BottomMarginTop(),
                 90 + ((9 + columns - 1) / columns) * 192);
        // The search field stays centred and the tab buttons share the width.
        QCOMPARE(FForm->imgSearch->x(), width / 2 - 152);
        QCOMPARE(FForm->kvbLibrary->width(), FForm->VertScrollBox1->viewport()->width() / 2);
    }

    // The logo lies under the grid: a window full of tiles hides it, one without any shows it;
    // it never shows between or through tiles.
    void logoOnlyWhereNoTiles_data()
    {
        QTest::addColumn<int>("books");
        QTest::addColumn<bool>("visible");
        // With no books the logo shows; 8 books fill two rows of four at 640 wide and must cover
        // it completely.
        QTest::newRow("no publications") << 0 << true;
        QTest::newRow("two full rows") << 8 << false;
    }
    void logoOnlyWhereNoTiles()
    {
        QFETCH(int, books);
        QFETCH(bool, visible);
        Books(books);
        FForm->RefreshScrollBox();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QTRY_COMPARE(FForm->VertScrollBox1->width(), 640);
        // Both grabs take the logo's rectangle with and without the logo, so any logo pixel that
        // shows between or through tiles makes them differ.
        const QRect logo(FForm->imgLogo->mapTo(FForm.get(), QPoint(0, 0)), FForm->imgLogo->size());
        // Under two rows of four columns at 640 wide: rows from 90 to 474 below the nav bar.
        QVERIFY(visible || logo.top() - 40 >= 90);
        const QImage with = FForm->grab(logo).toImage();
        FForm->imgLogo->hide();
        const QImage without = FForm->grab(logo).toImage();
        QCOMPARE(with != without, visible);
    }

    void minimumSize()
    {
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        // Asked for 500 by 300, the window keeps at least 600 by 400; 600 is the narrowest width
        // used in layoutFollowsWidth.
        FForm->resize(500, 300);
        QTRY_VERIFY(FForm->width() >= 600 && FForm->height() >= 400);
    }

    void tilesReusedAndRemoved()
    {
        Books(6);
        FForm->RefreshScrollBox();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        // Tiles are made for the rows shown.
        QTRY_VERIFY(FForm->FindCover(1) != nullptr);
        // QPointer turns null when its tile is deleted, which shows whether a tile was reused or
        // destroyed.
        QPointer<TfrmCover> one = FForm->FindCover(1);
        QPointer<TfrmCover> two = FForm->FindCover(2);
        QVERIFY(two);
        // With six books only book 1 matches "Kniha 1": its tile stays the same object and tile 2
        // is destroyed.
        Search(QStringLiteral("Kniha 1"));
        QCOMPARE(FForm->FindCover(1), one.data()); // reused
        QVERIFY(two.isNull());                     // dropped out: destroyed

        // A downloading tile stays although it no longer matches, and is not counted.
        auto* job = new QObject;
        // While the job object lives the tile counts as downloading and shows ribbon 3, the number
        // StatusRibbon gives for a running download.
        one->SetBookThread(job, 1);
        QVERIFY(one->IsDownloadidng());
        QCOMPARE(one->Ribbon(), 3);
        Search(QStringLiteral("Kniha 2"));
        QVERIFY(one);
        // The grid keeps tile 1 beside the match 2, but the count text gives only 1.
        QCOMPARE(GridIds(), (QList<int>{1, 2}));
        QCOMPARE(FForm->lblBookCount->text(), QStringLiteral("Celkem je k dispozici 1 publikace"));
        // While downloading, a refresh does not reload its record.
        Db().Exec(QStringLiteral("update book set name = 'Jiná' where id = 1"));
        FForm->RefreshScrollBox();
        QCOMPARE(one->BookMetaData().Name(), QStringLiteral("Kniha 1"));
        // Once the download has ended, the next refresh removes it.
        delete job;
        QVERIFY(!one->IsDownloadidng());
        FForm->RefreshScrollBox();
        QVERIFY(one.isNull());
        QCOMPARE(GridIds(), QList<int>{2});
    }

    void tileMenu()
    {
        // Version 2 with version 1 downloaded, plus a demo (id 2) never downloaded: the menu shows
        // detail, read, update, remove and download demo, with the demo separator.
        AddTestBook(Db(), {.Id = 1, .Name = "K", .Version = 2, .DVersion = 1, .DemoId = 2});
        AddTestBook(Db(), {.Id = 2, .Name = "D", .IsDemo = 1, .Version = 1});
        TfrmCover tile;
        tile.SetBookId(1);
        tile.PopupMenu1Popup();
        QMenu* menu = tile.PopupMenu1();
        QStringList visible;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                visible << a->objectName();
        QCOMPARE(visible,
                 (QStringList{"miDetail", "miRead", "miUpdate", "miRemove", "miDownloadDemo"}));
        QVERIFY(tile.miSepDemo()->isVisible());
        QCOMPARE(tile.MenuItem(TCoverCommand::Read)->text(), QStringLiteral("Číst"));
        QSignalSpy commands(&tile, &TfrmCover::CommandRequested);
        // The test expects exactly one alert and exactly one CommandRequested carrying Update when
        // the question is answered No.
        TfrmAlert::AnswerNext(QStringLiteral("btnNo")); // the update's question
        tile.MenuItem(TCoverCommand::Update)->trigger();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(TfrmAlert::TakeShownAlerts().size(), 1);
        QCOMPARE(commands.at(0).at(0).value<TCoverCommand>(), TCoverCommand::Update);
        // "Detail" opens the detail dialog.
        tile.MenuItem(TCoverCommand::Detail)->trigger();
        QCOMPARE(TFakeDetail::Shown, QList<int>{1});
        // While downloading only detail and "get" stay enabled.
        QObject job;
        // With a job on the book, PopupMenu1Popup rebuilds the menu: read and update are disabled,
        // detail is not.
        tile.SetBookThread(&job, 1);
        tile.PopupMenu1Popup();
        QVERIFY(!tile.MenuItem(TCoverCommand::Read)->isEnabled());
        QVERIFY(!tile.MenuItem(TCoverCommand::Update)->isEnabled());
        QVERIFY(tile.MenuItem(TCoverCommand::Detail)->isEnabled());
    }

    void openBookDetail()
    {
        Books(2);
        FForm->RefreshScrollBox();
        // 77 is not a listed book, so the call returns false; 2 is accepted, but the dialog runs
        // only after control returns to the event loop.
        QVERIFY(!FForm->OpenBookDetail(77));
        QVERIFY(FForm->OpenBookDetail(2));
        QVERIFY(TFakeDetail::Shown.isEmpty()); // deferred until the caller's event is done
        QTRY_COMPARE(TFakeDetail::Shown, QList<int>{2});
        TfrmCover* hidden = FForm->FindCover(2);
        // The tile used for the detail reports itself hidden, and the next RefreshScrollBox, which
        // lists book 2, makes it ordinary again.
        QVERIFY(hidden && hidden->IsHiddenTile());
        // A search that lists it makes it an ordinary tile again.
        FForm->RefreshScrollBox();
        QVERIFY(!FForm->FindCover(2)->IsHiddenTile());
    }

    void downloadBookAgain()
    {
        // A reader whose file cannot be opened has its publication downloaded again through the
        // download command of the tile: a demo through its full version's tile.
        AddTestBook(Db(), {.Id = 5, .Name = QStringLiteral("Kniha 5"), .Order = 1, .DemoId = 6});
        AddTestBook(Db(), {.Id = 6, .Name = QStringLiteral("Ukázka 5"), .Order = 2, .IsDemo = 1});
        FForm->RefreshScrollBox();
        // 77 is not a listed book, so nothing is started.
        QVERIFY(!FForm->DownloadBookAgain(77));
        // Both the full book 5 and its demo 6 go through DownloadBookAgain, and each asks
        // "Skutečně stáhnout <name>?" exactly once.
        for (const auto& [id, name] : {std::pair{5, "Kniha 5"}, std::pair{6, "Ukázka 5"}}) {
            // Never stored yet, so the download asks first; no is answered.
            TfrmAlert::AnswerNext(QStringLiteral("btnNo"));
            QVERIFY(FForm->DownloadBookAgain(id));
            QList<TAlertRecord> shown;
            // The question comes later, so polling goes on until an alert is taken; shown keeps
            // every alert already taken, so none is lost between tries.
            QTRY_VERIFY(!(shown += TfrmAlert::TakeShownAlerts()).isEmpty());
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].Text,
                     QStringLiteral("Skutečně stáhnout %1?").arg(QString::fromUtf8(name)));
        }
    }

    void errorAndLogout()
    {
        // Signed in with a token and a password stored, and a paid book in the catalogue, before
        // the error arrives.
        dmMain->SetValueToUserDefaults("userLogged", "1");
        dmMain->SetValueToUserDefaults("userToken", "token-1");
        dmMain->SetValueToUserDefaults("userPasswd", "secret");
        AddTestBook(Db(), {.Id = 1, .Name = "Placená", .IsFree = 0});
        FForm->RefreshLogged(false);
        QVERIFY(FForm->kvbLogin->IsPressed());
        TfrmAlert::AnswerNext(QStringLiteral("btnOK"));
        FForm->ShowErrorAndLogout(QStringLiteral("Účet byl zablokován"));
        const QList<TAlertRecord> shown = TfrmAlert::TakeShownAlerts();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].Caption, QStringLiteral("Chyba"));
        QCOMPARE(shown[0].Text, QStringLiteral("Účet byl zablokován"));
        QCOMPARE(dmMain->GetValueFromUserDefaults("userLogged"), QStringLiteral("0"));
        QCOMPARE(dmMain->GetValueFromUserDefaults("userToken"), QString());
        QCOMPARE(dmMain->GetValueFromUserDefaults("userPasswd"), QString());
        // The old token is kept for the next synchronisation.
        QCOMPARE(FForm->LastUserToken(), QStringLiteral("token-1"));
        QVERIFY(!FForm->kvbLogin->IsPressed());
        // Signed out: access to paid publications is cleared.
        QCOMPARE(TBookMetaData(1).AccessAllowed(), 0);
    }

    // The sign-out that a "failed" catalogue answer forces starts a new refresh with the old
    // token in hand: the job that got the answer must not use it up before the new job has told
    // the service which publication this device gave up.
    void forcedSignOutHandsTheOldTokenToTheRefreshItStarts()
    {
        // This test talks to the service.
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        // Whatever way the test ends, the guard points the API back at the closed port, so the
        // following tests stay offline.
        const auto offline = qScopeGuard([] {
            TAppConfig::Set("EKORVINA_API_BASE_URL", QStringLiteral("https://127.0.0.1:1/api"));
        });
        // Account 77 is the only reader who sees publication 901; the first refresh stores it
        // locally, and its book folder is then made on disk.
        TSimAccount account;
        account.Id = 77;
        account.Email = "zablokovany@example.cz";
        account.Password = "Heslo 77";
        account = FSim.AddAccount(account);
        TSimPublication own;
        own.Id = 901;
        own.Name = "Jen pro čtenáře";
        own.VisibleTo = {account.Id};
        FSim.SetPublications({own});
        dmMain->SetValueToUserDefaults("userLogged", "1");
        dmMain->SetValueToUserDefaults("userToken", account.Token);
        FForm->RefreshFromServer();
        QVERIFY(TJobThread::WaitForAll(20000));
        QVERIFY(dmMain->BookExists(901));
        QVERIFY(QDir().mkpath(TCatalogueSync::BookFolder(dmMain->BooksPath(), 901)));

        FSim.ClearRequests();
        // The next catalogue answer is "failed", once; the alert it brings is answered OK.
        TSimScript failed = TSimScript::Json("/api/publications", {{"status", "failed"}});
        failed.Times = 1;
        FSim.AddScript(failed);
        TfrmAlert::AnswerNext(QStringLiteral("btnOK"));
        FForm->RefreshFromServer();
        // Two catalogue requests are expected: the failed one and the one from the refresh that
        // the sign-out starts.
        QTRY_COMPARE_WITH_TIMEOUT(FSim.RequestsTo("/api/publications").size(), 2, 20000);
        QVERIFY(TJobThread::WaitForAll(20000));
        QCOMPARE(dmMain->GetValueFromUserDefaults("userLogged"), QStringLiteral("0"));
        const QList<TSimRequest> removes = FSim.RequestsTo("/api/user/remove-publication/901");
        QCOMPARE(removes.size(), 1);
        // The removal of 901 must be sent once and with the old token, although the user was
        // already signed out.
        QCOMPARE(removes[0].Header("Authorization"), account.Token);
        QVERIFY(!dmMain->BookExists(901));
        QCOMPARE(FForm->LastUserToken(), QString()); // used up by the refresh that sent it
        FSim.SetPublications({});
    }

    // Signed out, a "failed" answer is told as it is; there is nobody to sign out, so no new
    // refresh follows.
    void failedAnswerSignedOutIsShown()
    {
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        const auto offline = qScopeGuard([] {
            TAppConfig::Set("EKORVINA_API_BASE_URL", QStringLiteral("https://127.0.0.1:1/api"));
        });
        FSim.ClearRequests();
        TSimScript failed = TSimScript::Json(
            "/api/publications", {{"status", "failed"}, {"error-description", "Údržba"}});
        failed.Times = 1;
        FSim.AddScript(failed);
        // init emptied userdefaults, so nobody is signed in: the alert shows the error description
        // and no second catalogue request follows.
        TfrmAlert::AnswerNext(QStringLiteral("btnOK"));
        FForm->RefreshFromServer();
        QVERIFY(TJobThread::WaitForAll(20000));
        const QList<TAlertRecord> shown = TfrmAlert::TakeShownAlerts();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].Caption, QStringLiteral("Chyba"));
        QCOMPARE(shown[0].Text, QStringLiteral("Chyba komunikace se serverem (Údržba). Budete "
                                               "automaticky odhlášen. Přihlašte se znovu."));
        QCOMPARE(FSim.RequestsTo("/api/publications").size(), 1);
        // The default "0" also covers a key that was never written.
        QCOMPARE(dmMain->GetValueFromUserDefaults("userLogged", "0"), QStringLiteral("0"));
    }

    void loginButtons_data()
    {
        // Offline hides login whatever the settings; online, either setting at "1" shows it, and a
        // value that is not a number counts as off. The about button shows exactly when login does
        // not.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("showSignin");
        QTest::addColumn<QString>("shibboleth");
        QTest::addColumn<bool>("login");
        QTest::newRow("offline") << false << "1"
                                 << "1" << false;
        QTest::newRow("sign-in") << true << "1"
                                 << "0" << true;
        QTest::newRow("single sign-on") << true << "0"
                                        << "1" << true;
        QTest::newRow("neither") << true << "0"
                                 << "0" << false;
        QTest::newRow("not a number") << true << "ano"
                                      << "" << false;
    }
    void loginButtons()
    {
        QFETCH(bool, connected);
        QFETCH(QString, showSignin);
        QFETCH(QString, shibboleth);
        QFETCH(bool, login);
        dmMain->SetValueToUserDefaults("showSignin", showSignin);
        dmMain->SetValueToUserDefaults("shibbolethAllowed", shibboleth);
        FForm->show();
        FForm->PrepareLoginButtons(connected);
        QCOMPARE(FForm->kvbLogin->isVisible(), login);
        QCOMPARE(FForm->kvbAbout->isVisible(), !login);
    }

    void closeAsksWhileDownloading()
    {
        // A running download on tile 1 makes close ask a "Dotaz" question: No keeps the window
        // open and visible, and Yes lets it close.
        Books(1);
        FForm->RefreshScrollBox();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        QTRY_VERIFY(FForm->FindCover(1));
        QObject job;
        FForm->FindCover(1)->SetBookThread(&job, 1);
        TfrmAlert::AnswerNext(QStringLiteral("btnNo"));
        QVERIFY(!FForm->close());
        QVERIFY(FForm->isVisible());
        QCOMPARE(TfrmAlert::TakeShownAlerts().value(0).Caption, QStringLiteral("Dotaz"));
        TfrmAlert::AnswerNext(QStringLiteral("btnYes"));
        QVERIFY(FForm->close());
    }

    void closeWithoutDownloadAsksNothing()
    {
        // With no download running, closing shows no alert at all.
        FForm->show();
        QVERIFY(FForm->close());
        QVERIFY(TfrmAlert::TakeShownAlerts().isEmpty());
    }

    void categoryPicker()
    {
        // Books 1 to 3; Věda (10) holds 1 and 2, its child Fyzika (11) holds 2, and Umění (12)
        // holds 3.
        Books(3);
        AddTestCategory(Db(), 10, 0, "Věda", {1, 2});
        AddTestCategory(Db(), 11, 10, "Fyzika", {2});
        AddTestCategory(Db(), 12, 0, "Umění", {3});
        FForm->RefreshScrollBox();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->kvbCategory->show();
        FForm->kvbCategory->Click();
        TfrmCategory* picker = FForm->CategoryPicker();
        QTRY_VERIFY(picker->isVisible());
        QTreeWidget* tree = picker->tvCategories;
        // The search picture is drawn in the field's text colour, not white on white.
        const QList<QAction*> actions = picker->edtSearch->actions();
        // The search field's icon must be drawn in the field's text colour.
        QVERIFY(std::any_of(actions.cbegin(), actions.cend(), [picker](const QAction* AAction) {
            return IconDrawnIn(AAction, picker->edtSearch->palette().color(QPalette::Text));
        }));
        QDir().mkpath(EKV_BUILD_DIR "/screenshots");
        // Saves a picture of the picker under the build directory.
        QVERIFY(picker->grab().save(EKV_BUILD_DIR "/screenshots/category.png"));
        QCOMPARE(tree->topLevelItemCount(), 3); // "Vše", Věda, Umění
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Vše"));
        QVERIFY(tree->topLevelItem(0)->isSelected()); // the current category
        // A click applies and closes.
        tree->expandAll();
        const auto click = [tree](QTreeWidgetItem* AItem) {
            tree->scrollToItem(AItem);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(AItem).center());
        };
        // Clicking Fyzika, the first child of Věda, applies it: the picker closes, the category
        // becomes 11, the button shows its name pressed and the grid holds only book 2.
        click(tree->topLevelItem(1)->child(0));
        QVERIFY(!picker->isVisible());
        QCOMPARE(FForm->CategoryId(), 11);
        QCOMPARE(FForm->kvbCategory->Text(), QStringLiteral("Fyzika"));
        QVERIFY(FForm->kvbCategory->IsPressed());
        QCOMPARE(GridIds(), QList<int>{2});
        // The button's width is the caption's width in its font plus 40.
        const QFontMetrics fm(FForm->kvbCategory->ColorSettings().GetFont());
        QCOMPARE(FForm->kvbCategory->width(),
                 fm.boundingRect(QRect(0, 0, 10000, 40), Qt::AlignLeft | Qt::AlignVCenter,
                                 QStringLiteral("Fyzika"))
                         .width() +
                     40);

        // Reopened: the current category is selected, its parent expanded.
        FForm->kvbCategory->Click();
        QTRY_VERIFY(picker->isVisible());
        QTreeWidgetItem* fyzika = tree->topLevelItem(1)->child(0);
        QVERIFY(fyzika->isSelected());
        QVERIFY(tree->topLevelItem(1)->isExpanded());
        // Typing filters, selects nothing and keeps the picker open.
        QTest::keyClicks(picker->edtSearch, QStringLiteral("UM"));
        QVERIFY(picker->isVisible());
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Umění"));
        QVERIFY(tree->selectedItems().isEmpty());
        QCOMPARE(FForm->CategoryId(), 11);
        // Escape closes.
        QTest::keyClick(picker, Qt::Key_Escape);
        QVERIFY(!picker->isVisible());
        picker->edtSearch->clear();

        // The keyboard: the arrows move through the entries without applying any, Enter
        // applies the one reached and closes.
        FForm->kvbCategory->Click();
        QTRY_VERIFY(picker->isVisible());
        tree->setFocus();
        // Home reaches "Vše", and three Downs pass Věda and the expanded Fyzika to Umění without
        // applying; Up returns to Fyzika and Return applies 11 again.
        QTest::keyClick(tree, Qt::Key_Home);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(tree, Qt::Key_Down);
        QVERIFY(picker->isVisible());
        QCOMPARE(FForm->CategoryId(), 11);
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Umění"));
        QTest::keyClick(tree, Qt::Key_Up);
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(!picker->isVisible());
        QCOMPARE(FForm->CategoryId(), 11); // Fyzika again, reached by the keyboard
        FForm->kvbCategory->Click();
        QTRY_VERIFY(picker->isVisible());
        tree->setFocus();
        // From Fyzika, the current entry, one Down reaches Umění, and Enter applies it just as
        // Return does.
        QTest::keyClick(tree, Qt::Key_Down);
        QVERIFY(picker->isVisible());
        QTest::keyClick(tree, Qt::Key_Enter);
        QVERIFY(!picker->isVisible());
        QCOMPARE(FForm->CategoryId(), 12);
        QCOMPARE(FForm->kvbCategory->Text(), QStringLiteral("Umění"));

        // "Vše" brings every category back.
        FForm->kvbCategory->Click();
        QTRY_VERIFY(picker->isVisible());
        // "Vše" sets the category to -1, releases the button and brings back all three books.
        click(tree->topLevelItem(0));
        QVERIFY(!picker->isVisible());
        QCOMPARE(FForm->CategoryId(), -1);
        QVERIFY(!FForm->kvbCategory->IsPressed());
        QCOMPARE(GridIds().size(), 3);
    }

    // Run also at 150 % and 200 % (QT_SCALE_FACTOR, see the CMake list): every icon keeps its
    // size in units and is made for the screen's pixel density, inside its button, and the tab
    // captions keep their room under their icons.
    void iconsAndCaptionsFit()
    {
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        dmMain->SetValueToUserDefaults("showSignin", "1");
        FForm->PrepareLoginButtons(false);
        QVERIFY(FForm->kvbAbout->isVisible());
        // The window's pixel ratio, which every icon must carry, checked at each scale factor the
        // tests run with.
        const qreal dpr = FForm->devicePixelRatioF();
        // The clear button appears with a search text.
        Search(QStringLiteral("x"));
        QDir().mkpath(EKV_BUILD_DIR "/screenshots");
        QVERIFY(FForm->grab().save(
            QStringLiteral(EKV_BUILD_DIR "/screenshots/main-%1.png").arg(qRound(dpr * 100))));
        // Expected icon sizes in device-independent units; each icon must also lie inside its
        // button.
        const QMap<QString, QSizeF> sizes{{"kvbRefresh", {18, 18}}, {"kvbLogin", {18, 18}},
                                          {"kvbSearch", {18, 18}},  {"kvbSearchCancel", {18, 18}},
                                          {"kvbAbout", {28, 28}},   {"kvbLibrary", {29, 29}},
                                          {"kvbMyBooks", {29, 29}}};
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            auto* button = FForm->findChild<TKvButton2*>(it.key());
            QVERIFY2(button, qPrintable(it.key()));
            const QRectF icon = button->CalcIconAndTextRects().Icon;
            QVERIFY2(icon.size() == it.value(), qPrintable(it.key()));
            QVERIFY2(QRectF(button->rect()).contains(icon), qPrintable(it.key()));
            QVERIFY2(qFuzzyCompare(button->Icon().devicePixelRatio(), dpr), qPrintable(it.key()));
        }
        // Each tab caption gets at least one line of its font and ends inside the tab.
        for (TKvButton2* tab : {FForm->kvbLibrary, FForm->kvbMyBooks}) {
            const QRectF text = tab->CalcIconAndTextRects().Text;
            QVERIFY(text.height() >= QFontMetricsF(tab->ColorSettings().GetFont()).height());
            QVERIFY(text.bottom() <= tab->height());
        }
    }

    // The tab bar ends where the grid's scroll bar begins, whether the grid was filled signed
    // out (at once) or signed in, and whatever made the scroll bar appear.
    void scrollBarBesideTabBar()
    {
        Books(40);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        // True only when the scroll bar is visible, reaches the bottom of the central widget, and
        // both the tab bar and the my-books tab end left of it.
        const auto besides = [this] {
            const QScrollBar* bar = FForm->VertScrollBox1->verticalScrollBar();
            if (!bar->isVisible())
                return false;
            const QRect barRect(bar->mapTo(FForm->centralWidget(), QPoint(0, 0)), bar->size());
            const QRect tabBar = FForm->rctTabBar->geometry();
            return barRect.bottom() == FForm->centralWidget()->height() - 1 &&
                   tabBar.right() < barRect.left() &&
                   FForm->kvbMyBooks->geometry().right() < barRect.left();
        };
        dmMain->SetValueToUserDefaults("userLogged", "0");
        FForm->RefreshLogged(false);
        QTRY_VERIFY(besides());
        // Signed in, the grid is filled when the catalogue has been synchronised.
        dmMain->SetValueToUserDefaults("userLogged", "1");
        // With only two books the bar disappears and the tab bar spans the whole central widget.
        Db().Exec("delete from book where id > 2");
        FForm->RefreshScrollBox();
        QTRY_VERIFY(!FForm->VertScrollBox1->verticalScrollBar()->isVisible());
        QCOMPARE(FForm->rctTabBar->width(), FForm->centralWidget()->width());
        Books(40);
        FForm->RefreshScrollBox();
        QTRY_VERIFY(besides());
    }

    void refreshButtonTurnsOnce()
    {
        FForm->show();
        // The angle rises above 0 and comes back to 0 within 3 s, which makes a single turn; every
        // turned picture keeps the 18 width.
        FForm->kvbRefresh->Click();
        QTRY_VERIFY(FForm->RefreshAngle() > 0);
        // Each turned picture keeps the icon's size, at any pixel density.
        QCOMPARE(FForm->kvbRefresh->IconWidth(), 18.0);
        QCOMPARE(FForm->kvbRefresh->Icon().devicePixelRatio(), FForm->devicePixelRatioF());
        QTRY_COMPARE_WITH_TIMEOUT(FForm->RefreshAngle(), 0.0, 3000);
    }

    void coverDownload_data()
    {
        // Status 0 means no script and the refused address at port 1. A 404 page is still written
        // as the cover file with dcover 1, but it loads as no picture; a refused request leaves
        // dcover 0, unless an older file exists, which is kept (blue) with dcover 1.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("olderFile");
        QTest::addColumn<int>("dcover");
        QTest::addColumn<bool>("picture");
        QTest::newRow("success") << 200 << false << false << 1 << true;
        QTest::newRow("error page saved as the cover") << 404 << false << false << 1 << false;
        QTest::newRow("failure, no older file") << 0 << true << false << 0 << false;
        QTest::newRow("failure, older file kept") << 0 << true << true << 1 << true;
    }
    void coverDownload()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        QFETCH(bool, olderFile);
        QFETCH(int, dcover);
        QFETCH(bool, picture);
        const QByteArray png = PngBytes(Qt::red);
        const QByteArray older = PngBytes(Qt::blue);
        if (status == 200)
            FSim.AddScript(TSimScript::Reply("/covers/1.png", 200, png, "image/png"));
        else if (status != 0)
            FSim.AddScript(TSimScript::HtmlError("/covers/1.png", status));
        if (olderFile) {
            QFile f(CoverFile(1));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(older);
        }
        const QString url =
            refused ? QStringLiteral("https://127.0.0.1:1/covers/1.png") : CoverUrl(1);
        AddTestBook(Db(), {.Id = 1, .Name = "K", .Cover = url, .DCover = 0});
        AddTestBook(Db(), {.Id = 2, .Name = "Bez obálky", .DCover = 0});

        TfrmCover tile;
        QSignalSpy changed(&tile, &TfrmCover::CoverFileChanged);
        tile.SetBookId(1);
        // DCover 0 and a cover link make SetBookId start a cover job at once; both flags stay on
        // until CoverFileChanged is emitted.
        QVERIFY(tile.IsLoading());
        QVERIFY(tile.IsCoverLoading());
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 15000);
        QTRY_VERIFY(!tile.IsCoverLoading());
        QVERIFY(!tile.IsLoading());
        QCOMPARE(tile.BookMetaData().DCover(), dcover);
        QCOMPARE(TBookMetaData(1).DCover(), dcover);
        if (!refused)
            QCOMPARE(FSim.RequestsTo("/covers/1.png").size(), 1);
        // A null image means the stored file is no usable picture.
        const QImage shown = TCoverCache::Load(CoverFile(1), QSize(108, 144), 1.0);
        QCOMPARE(!shown.isNull(), picture);
        if (olderFile)
            QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::blue));
        // In every row the download leaves no temporary file in TMPDIR.
        QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(' ')));

        // No cover link: no job.
        TfrmCover none;
        // Book 2 has no cover link, so SetBookId starts no job.
        none.SetBookId(2);
        QVERIFY(!none.IsLoading());
        QVERIFY(!none.IsCoverLoading());
    }

    void coverJobOutlivesItsTile()
    {
        // The first cover request is held at the simulator; the reply script serves green once it
        // is released.
        FSim.AddScript(TSimScript::StallRoute("/covers/1.png"));
        FSim.AddScript(TSimScript::Reply("/covers/1.png", 200, PngBytes(Qt::green), "image/png"));
        AddTestBook(Db(), {.Id = 1, .Name = "K", .Cover = CoverUrl(1), .DCover = 0});
        auto* tile = new TfrmCover;
        tile->SetBookId(1);
        QVERIFY(FSim.WaitForStalled(1, 10000));
        // Refreshed again while its job runs: no second job, the spinner stays.
        tile->Refresh();
        QVERIFY(tile->IsLoading());
        QCOMPARE(FSim.RequestsTo("/covers/1.png").size(), 1);
        // After the tile is gone the job still writes the file, but DCover stays 0 in the table
        // because no tile took the result.
        delete tile; // detaches from its job
        FSim.ReleaseStalls();
        QVERIFY(TJobThread::WaitForAll(15000));
        // The file is written, the tile was not called (dcover stays for the next refresh).
        QVERIFY(QFile::exists(CoverFile(1)));
        QCOMPARE(TBookMetaData(1).DCover(), 0);
        QVERIFY(TempFiles().isEmpty());
    }

    void coverJobsRunInParallel()
    {
        for (int id = 1; id <= 3; ++id) {
            FSim.AddScript(TSimScript::StallRoute(QStringLiteral("/covers/%1.png").arg(id)));
            AddTestBook(Db(), {.Id = id, .Name = "K", .Cover = CoverUrl(id), .DCover = 0});
        }
        std::vector<std::unique_ptr<TfrmCover>> tiles;
        for (int id = 1; id <= 3; ++id) {
            tiles.push_back(std::make_unique<TfrmCover>());
            tiles.back()->SetBookId(id);
        }
        // All three wait at the server at the same time.
        QVERIFY(FSim.WaitForStalled(3, 10000));
        FSim.ReleaseStalls();
        for (auto& t : tiles)
            QTRY_VERIFY_WITH_TIMEOUT(!t->IsCoverLoading(), 15000);
    }
};

QTEST_MAIN(TestLibraryWindow)
#include "tst_librarywindow.moc"
