// A download started from the detail dialog against the service simulator: the button of the
// running kind turns orange and counts, the other commands wait, and when the publication is
// stored the dialog shows the new state and the button gets its caption and colour back.
#include "app/core/KvLang.h"
#include "app/core/SslTrust.h"
#include "app/shell/AlertForm.h"
#include "net/JobThread.h"
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "tools/service/ServiceSimulator.h"
#include "ui/BookDetailForm.h"
#include "ui/CoverForm.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Each id is both a publication in the simulator and a row in the book table. AddBook links the
// full book to its demo through demoPublicationId = DemoId.
constexpr int BookId = 1;
constexpr int DemoId = 2;
// This is 1 MiB. The stall routes below send FileSize / 2 = 524288 bytes and then hold the rest
// back.
constexpr qsizetype FileSize = 1 << 20;

// Seeding with the publication id gives each file its own content, and the same content on every
// run.
QByteArray Bytes(quint32 ASeed)
{
    QByteArray out(FileSize, Qt::Uninitialized);
    QRandomGenerator gen(ASeed);
    // FileSize is a multiple of 4, so FileSize / 4 = 262144 quint32 words fill the whole buffer.
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), FileSize / 4);
    return out.replace(0, 5, "%PDF-"); // the download checks that it is a PDF file
}

// What the open dialog showed while the download ran and after it ended.
struct TSeen
{
    bool Opened = false;
    TKvColor RunningColour = 0;
    QString RunningCaption;
    bool OthersDisabled = false;
    bool GetEnabled = false;
    QString EndCaption;
    TKvColor EndColour = 0;
    QStringList EndVisible;
    bool EndEnabled = false;
    bool StillOpen = false;
    // -1 stays if the running or ending state was never reached. That is the same value
    // RibbonShown gives for no match, so either way the comparisons fail.
    int RunningRibbon = -1;
    int EndRibbon = -1;
    bool Stalled = false;
};

// Which of the ribbon pictures the label shows, -1 for none of them.
int RibbonShown(QLabel* AImg)
{
    // Both images are converted to ARGB32 so that QImage equality compares pixels, not formats. A
    // label without a pixmap gives a null image, matches nothing, and yields -1.
    const QImage shown = AImg->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < TdmMain::RibbonCount; ++i) {
        // The ribbon is rendered at the label's size and device pixel ratio, so a match needs the
        // very picture the dialog set.
        const QImage ribbon = dmMain->RibbonImage(i, QSize(24, 36), AImg->devicePixelRatioF())
                                  .convertToFormat(QImage::Format_ARGB32);
        if (!shown.isNull() && shown == ribbon)
            return i;
    }
    return -1;
}

// The visible command buttons ("Citovat" is always there).
QStringList Visible(TfrmBookDetail* ADialog)
{
    QStringList list;
    // findChildren also searches nested children. isVisibleTo asks about visibility relative to
    // the dialog, so a button counts as visible even while the dialog itself is not yet shown.
    for (TKvButton2* b : ADialog->findChildren<TKvButton2*>())
        if (b->isVisibleTo(ADialog) && b != ADialog->kvbCite)
            list << b->objectName();
    // The names are sorted so they can be compared with the alphabetically written lists in the
    // data rows.
    list.sort();
    return list;
}

} // namespace

// The simulator, the temporary data folder and the data module live for the whole test case. The
// global dmMain points into FDm until cleanupTestCase clears it.
class TestBookDetailDownload : public QObject
{
    Q_OBJECT

    TServiceSimulator FSim;
    QTemporaryDir FRoot;
    std::unique_ptr<TdmMain> FDm;

    // The stored link matches the route the stall and error scripts address, so those scripts
    // apply to the download.
    QString Link(int AId) const
    {
        return FSim.BaseUrl() + QStringLiteral("/download/%1.pdf").arg(AId);
    }
    // The book is inserted with version 1 and dversion 0, so it starts as not downloaded. AIsFree
    // goes to isfree and AOnDevice to accessallowedondevice.
    void AddBook(int AId, int ADemoId, int AIsDemo, int AIsFree, int AOnDevice)
    {
        dmMain->Db()
            .Prepare(QStringLiteral(
                "insert into book (id, version, dversion, link, cover, name, format, dcover, "
                "isfree, approved, loginrequired, accessallowed, accessallowedondevice, "
                "fileSize, demoPublicationId, isDemo) values (?, 1, 0, ?, '', ?, 4, 1, ?, 1, 0, "
                "1, ?, 0, ?, ?)"))
            .BindAll({AId, Link(AId), QStringLiteral("Kniha %1").arg(AId), AIsFree, AOnDevice,
                      ADemoId, AIsDemo})
            .Run();
    }

private slots:
    void initTestCase()
    {
        // Nothing here may reach the service this build is configured for (it may well answer
        // on this machine): every address is the simulator's or a closed port.
        for (const char* name :
             {"EKORVINA_API_BASE_URL", "EKORVINA_SERVICE_WEB_URL", "EKORVINA_DEFAULT_LIBRARY_URL"})
            QVERIFY2(qEnvironmentVariable(name).startsWith(QStringLiteral("https://127.0.0.1:1")),
                     name);
        // The captions compared below are Czech, so the built-in tables and the cs language are
        // set before any dialog is created.
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        TKvLang::Active()->SetLang(QStringLiteral("cs"));
        // The simulator must be running before its CA file and URLs are used. Trusting its CA lets
        // the HTTPS requests to it succeed.
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        TSslTrust::AddCaFile(FSim.CaFile());
        TAppConfig::Set("EKORVINA_API_BASE_URL", FSim.ApiBaseUrl());
        TAppConfig::Set("EKORVINA_SERVICE_WEB_URL", FSim.BaseUrl());
        for (int id : {BookId, DemoId}) {
            TSimPublication p;
            p.Id = id;
            p.Name = QStringLiteral("Kniha %1").arg(id);
            p.IsFree = true;
            p.IsDemo = id == DemoId;
            p.FileData = Bytes(id);
            FSim.AddPublication(p);
        }
        // The data module is created only after the service URLs point at the simulator.
        FDm = std::make_unique<TdmMain>(FRoot.path());
        dmMain = FDm.get();
        TfrmBookDetail::Register(nullptr);
        TfrmAlert::SetFailUnanswered(true);
    }
    // Each test and data row starts with an empty book table, then adds its own rows.
    void init() { dmMain->Db().Exec(QStringLiteral("delete from book")); }
    void cleanup()
    {
        // Scripts are cleared and stalls released before waiting on the job threads, so a held
        // transfer can end instead of holding up the 10 s wait.
        FSim.ClearScripts();
        FSim.ReleaseStalls();
        TJobThread::WaitForAll(10000);
        TfrmAlert::ResetTestHook();
        TfrmAlert::SetFailUnanswered(true);
    }
    void cleanupTestCase()
    {
        TCoverDetail::SetFactory(nullptr);
        // dmMain is cleared before the module is destroyed, so the global never points at a freed
        // object.
        dmMain = nullptr;
        FDm.reset();
    }

    void downloadFromDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("fileId");
        QTest::addColumn<bool>("get");
        QTest::addColumn<QStringList>("endVisible");
        QTest::addColumn<int>("endRibbon"); // the status ribbon follows the full version only
        // After a full download, kvbDownload gives way to read and remove, while the demo's
        // download button stays.
        QTest::newRow("full version")
            << "kvbDownload" << BookId << false
            << QStringList{"kvbDownloadDemo", "kvbRead", "kvbRemove"} << 1;
        QTest::newRow("demo") << "kvbDownloadDemo" << DemoId << false
                              << QStringList{"kvbDownload", "kvbReadDemo", "kvbRemoveDemo"} << 0;
        // "Získat" stays usable while the demo downloads.
        QTest::newRow("demo next to get")
            << "kvbDownloadDemo" << DemoId << true
            << QStringList{"kvbBuy", "kvbReadDemo", "kvbRemoveDemo"} << 4;
    }
    void downloadFromDialog()
    {
        QFETCH(QString, button);
        QFETCH(int, fileId);
        QFETCH(bool, get);
        QFETCH(QStringList, endVisible);
        QFETCH(int, endRibbon);
        // The demo is its own free, non-demo-linked row with isDemo 1. It is added before the full
        // book that points at it.
        AddBook(DemoId, 0, 1, 1, 1);
        // With get set, the full book is neither free nor allowed on the device, so kvbBuy is what
        // the dialog offers next to the demo.
        AddBook(BookId, DemoId, 0, get ? 0 : 1, get ? 0 : 1);
        // Half of the file arrives, then the service holds the rest back.
        FSim.AddScript(
            TSimScript::StallRoute(QStringLiteral("/download/%1.pdf").arg(fileId), FileSize / 2));
        // ShowBookDetail runs the modal dialog in a nested event loop. The zero-delay timer
        // therefore fires while the dialog is open, and ShowBookDetail returns only after the
        // lambda closes it.
        TfrmCover tile;
        tile.SetBookId(BookId);
        TSeen seen;
        // The answer is queued before the click, so the confirmation question that the download
        // asks is answered with yes.
        TfrmAlert::AnswerNext(QStringLiteral("btnYes")); // "Skutečně stáhnout ...?"
        QTimer::singleShot(0, this, [&] {
            // The QPointer turns null if the dialog is destroyed during a wait, so later checks
            // see that instead of a dangling pointer.
            QPointer<TfrmBookDetail> dialog =
                qobject_cast<TfrmBookDetail*>(QApplication::activeModalWidget());
            // Returning here leaves seen.Opened false, and the test then fails on it.
            if (!dialog)
                return;
            seen.Opened = true;
            TKvButton2* target = dialog->findChild<TKvButton2*>(button);
            QTest::mouseClick(target, Qt::LeftButton);
            // The caption must show a nonzero count, such as "Stahování... 50%", before the
            // running state is recorded.
            const bool running = QTest::qWaitFor(
                [&] {
                    return dialog && target->DisplayText() != QStringLiteral("Stahování... 0%") &&
                           target->DisplayText().startsWith(QStringLiteral("Stahování... "));
                },
                20000);
            if (running && dialog) {
                seen.RunningColour = target->ColorSettings().Color();
                seen.RunningCaption = target->DisplayText();
                // Both download buttons must be disabled, whichever one was clicked.
                seen.OthersDisabled =
                    !dialog->kvbDownload->isEnabled() && !dialog->kvbDownloadDemo->isEnabled();
                seen.GetEnabled = dialog->kvbBuy->isEnabled();
                seen.RunningRibbon = RibbonShown(dialog->imgRibbon);
            }
            // The progress shows before the service holds the rest back: a release before that
            // would be lost and leave the transfer stalled.
            seen.Stalled = FSim.WaitForStalled(1, 20000);
            FSim.ReleaseStalls();
            const bool ended =
                QTest::qWaitFor([&] { return !dialog || !tile.IsDownloadidng(); }, 20000);
            if (ended && dialog) {
                seen.EndCaption = target->DisplayText();
                seen.EndColour = target->ColorSettings().Color();
                seen.EndVisible = Visible(dialog);
                // EndEnabled starts true and is ANDed over every visible button, so one disabled
                // button makes it false.
                seen.EndEnabled = true;
                for (const QString& name : seen.EndVisible)
                    seen.EndEnabled =
                        seen.EndEnabled && dialog->findChild<TKvButton2*>(name)->isEnabled();
                // This checks that finishing the download did not close the dialog by itself.
                seen.StillOpen = dialog->isVisible();
                seen.EndRibbon = RibbonShown(dialog->imgRibbon);
                // Closing ends the nested loop, so ShowBookDetail returns and the checks below
                // run.
                dialog->close();
            }
        });
        tile.ShowBookDetail();

        QVERIFY(seen.Opened);
        QVERIFY(seen.Stalled);
        QCOMPARE(seen.RunningColour, 0xFFE6A117u);
        // The half that arrived is counted, not yet the whole.
        QVERIFY2(seen.RunningCaption.contains(
                     QRegularExpression(QStringLiteral("^Stahování\\.\\.\\. [1-9][0-9]?%$"))),
                 qPrintable(seen.RunningCaption));
        QVERIFY(seen.OthersDisabled);
        QCOMPARE(seen.GetEnabled, true); // enabled also where hidden
        QVERIFY(seen.StillOpen);
        QCOMPARE(seen.RunningRibbon, 3);
        QCOMPARE(seen.EndRibbon, endRibbon);
        QCOMPARE(seen.EndCaption,
                 fileId == BookId ? QStringLiteral("Stáhnout") : QStringLiteral("Stáhnout demo"));
        QCOMPARE(seen.EndColour, 0xFF1262B3u);
        QCOMPARE(seen.EndVisible, endVisible);
        QVERIFY(seen.EndEnabled);
        TBookMetaData stored(BookId);
        // For a demo row, the stored version is read from the demo's metadata reached through the
        // full book. DVersion 1 means the stored version now equals the row's version 1.
        const TBookMetaData* record = fileId == BookId ? &stored : stored.DemoMetaData();
        QVERIFY(record);
        QCOMPARE(record->DVersion(), 1);
    }

    // A download stopped from the dialog: the stop button shows only while it runs, and after it
    // nothing is stored and the dialog offers the download again, with no message.
    void stopFromDialog()
    {
        // The books folder is emptied first, so the final emptiness check sees only what this
        // download left.
        QDir(dmMain->BooksPath()).removeRecursively();
        // This is a single free book without a demo, so afterwards only kvbDownload should be
        // visible.
        AddBook(BookId, 0, 0, 1, 1);
        FSim.AddScript(
            TSimScript::StallRoute(QStringLiteral("/download/%1.pdf").arg(BookId), FileSize / 2));
        TfrmCover tile;
        tile.SetBookId(BookId);
        TfrmAlert::AnswerNext(QStringLiteral("btnYes")); // "Skutečně stáhnout ...?"
        bool hiddenBefore = false;
        bool shownWhileRunning = false;
        QString stopCaption;
        bool stopped = false;
        QString caption;
        QStringList visible;
        bool open = false;
        QTimer::singleShot(0, this, [&] {
            QPointer<TfrmBookDetail> dialog =
                qobject_cast<TfrmBookDetail*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // This is recorded before the click: the stop button must be hidden while nothing
            // downloads.
            hiddenBefore = dialog->kvbStopDownload->isHidden();
            QTest::mouseClick(dialog->kvbDownload, Qt::LeftButton);
            const bool running = QTest::qWaitFor(
                [&] {
                    return dialog &&
                           dialog->kvbDownload->DisplayText() !=
                               QStringLiteral("Stahování... 0%") &&
                           dialog->kvbDownload->DisplayText().startsWith(
                               QStringLiteral("Stahování... "));
                },
                20000);
            // An early return leaves every flag false or empty, so the checks after ShowBookDetail
            // fail.
            if (!running || !dialog)
                return;
            shownWhileRunning =
                dialog->kvbStopDownload->isVisible() && dialog->kvbStopDownload->isEnabled();
            stopCaption = dialog->kvbStopDownload->DisplayText();
            QTest::mouseClick(dialog->kvbStopDownload, Qt::LeftButton);
            // Stopping needs no answer from the service, so a shorter 5 s wait is used.
            stopped = QTest::qWaitFor([&] { return !dialog || !tile.IsDownloadidng(); }, 5000);
            if (stopped && dialog) {
                caption = dialog->kvbDownload->DisplayText();
                visible = Visible(dialog);
                open = dialog->isVisible();
                dialog->close();
            }
        });
        tile.ShowBookDetail();
        // The simulator's held response is released after the dialog has closed, so the stalled
        // route can end.
        FSim.ReleaseStalls();
        QVERIFY(hiddenBefore);
        QVERIFY(shownWhileRunning);
        QCOMPARE(stopCaption, QStringLiteral("Zastavit stahování"));
        QVERIFY(stopped);
        QVERIFY(open);
        QCOMPARE(caption, QStringLiteral("Stáhnout"));
        QCOMPARE(visible, QStringList{"kvbDownload"});
        // The only alert shown is the confirmation question, so stopping raised no error message.
        QVERIFY(TfrmAlert::TakeShownAlerts().size() == 1); // only the question
        QCOMPARE(TBookMetaData(BookId).DVersion(), 0);
        // Neither the book's folder nor any other entry may remain in the books folder.
        QVERIFY(!QFileInfo::exists(dmMain->BooksPath() + QString::number(BookId)));
        QCOMPARE(QDir(dmMain->BooksPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A failed download is told over the dialog; the button comes back and nothing is stored.
    void downloadFailsFromDialog()
    {
        AddBook(BookId, 0, 0, 1, 1);
        // The download route answers with status 500 and an HTML body, so the download fails.
        FSim.AddScript(TSimScript::HtmlError(QStringLiteral("/download/%1.pdf").arg(BookId), 500));
        TfrmCover tile;
        tile.SetBookId(BookId);
        TfrmAlert::AnswerNext(QStringLiteral("btnYes")); // "Skutečně stáhnout ...?"
        // Answers are consumed in order: first the question, then the error alert.
        TfrmAlert::AnswerNext(QStringLiteral("btnOK"));  // the download's error
        QStringList alerts;
        QString caption;
        TKvColor colour = 0;
        QStringList visible;
        QTimer::singleShot(0, this, [&] {
            QPointer<TfrmBookDetail> dialog =
                qobject_cast<TfrmBookDetail*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            QTest::mouseClick(dialog->kvbDownload, Qt::LeftButton);
            const bool ended = QTest::qWaitFor(
                [&] {
                    // TakeShownAlerts hands each alert over once, so the captions accumulate
                    // across polls without duplicates.
                    for (const TAlertRecord& r : TfrmAlert::TakeShownAlerts())
                        alerts << r.Caption;
                    // The wait needs both alerts and the download to have ended before the
                    // dialog's state is read.
                    return !dialog || (alerts.size() == 2 && !tile.IsDownloadidng());
                },
                20000);
            if (ended && dialog) {
                caption = dialog->kvbDownload->DisplayText();
                colour = dialog->kvbDownload->ColorSettings().Color();
                visible = Visible(dialog);
                dialog->close();
            }
        });
        tile.ShowBookDetail();
        // The two alert captions are expected in order: the question ("Dotaz") first, then the
        // error ("Chyba").
        QCOMPARE(alerts, (QStringList{"Dotaz", "Chyba"}));
        QCOMPARE(caption, QStringLiteral("Stáhnout"));
        QCOMPARE(colour, 0xFF1262B3u);
        QCOMPARE(visible, QStringList{"kvbDownload"});
        QCOMPARE(TBookMetaData(BookId).DVersion(), 0);
    }

    // Removing from the dialog: once the service has confirmed it, reading, updating and
    // removing give way to downloading while the dialog stays open; a refusal changes nothing.
    void removeFromDialog_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("confirmed") << false;
        QTest::newRow("refused") << true;
    }
    void removeFromDialog()
    {
        QFETCH(bool, refused);
        AddBook(BookId, 0, 0, 1, 1);
        // Version 2 with dversion 1 marks an older stored copy. That is why kvbUpdate shows next
        // to read and remove.
        dmMain->Db().Exec(QStringLiteral("update book set version = 2, dversion = 1"));
        const QString folder = dmMain->BooksPath() + QString::number(BookId);
        // A small file under the book's folder stands for the stored publication, whose deletion
        // or survival is checked at the end.
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/book.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4");
        file.close();
        const QString route = QStringLiteral("/api/user/remove-publication/%1").arg(BookId);
        if (refused)
            FSim.AddScript(TSimScript::OtherStatus(route));
        TfrmCover tile;
        tile.SetBookId(BookId);
        TfrmAlert::AnswerNext(QStringLiteral("btnYes")); // "Skutečně si přejete ... smazat?"
        // The refusal raises an error alert, which needs its own queued answer.
        if (refused)
            TfrmAlert::AnswerNext(QStringLiteral("btnOK")); // "Publikaci se nepodařilo odstranit."
        // The request count taken here shows afterwards that the removal request reached the
        // simulator.
        const int before = FSim.RequestCount();
        QStringList visible;
        QStringList alerts;
        bool open = false;
        QTimer::singleShot(0, this, [&] {
            QPointer<TfrmBookDetail> dialog =
                qobject_cast<TfrmBookDetail*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            QTest::mouseClick(dialog->kvbRemove, Qt::LeftButton);
            const QString failed =
                QStringLiteral("Publikaci se nepodařilo odstranit. Zkuste to později.");
            const bool answered = QTest::qWaitFor(
                [&] {
                    for (const TAlertRecord& r : TfrmAlert::TakeShownAlerts())
                        alerts << r.Text;
                    // When confirmed, the wait ends once kvbRemove hides. When refused, it ends
                    // once the failure text has been shown.
                    return !dialog ||
                           (refused ? alerts.contains(failed) : dialog->kvbRemove->isHidden());
                },
                20000);
            if (answered && dialog) {
                visible = Visible(dialog);
                open = dialog->isVisible();
                dialog->close();
            }
        });
        tile.ShowBookDetail();
        QVERIFY(FSim.RequestCount() > before);
        QVERIFY(open);
        if (refused) {
            // After a refusal, read, remove and update stay, and the file and dversion 1 are kept.
            QCOMPARE(visible, (QStringList{"kvbRead", "kvbRemove", "kvbUpdate"}));
            QVERIFY(QFile::exists(file.fileName()));
            QCOMPARE(TBookMetaData(BookId).DVersion(), 1);
        } else {
            // After a confirmed removal, only downloading is offered, the folder is gone, and
            // dversion is back to 0.
            QCOMPARE(visible, QStringList{"kvbDownload"});
            QVERIFY(!QFile::exists(folder));
            QCOMPARE(TBookMetaData(BookId).DVersion(), 0);
        }
    }
};

// The dialogs and buttons are widgets, so the test runs under a QApplication.
QTEST_MAIN(TestBookDetailDownload)
#include "tst_bookdetaildownload.moc"
