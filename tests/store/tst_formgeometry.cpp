/*
 * Tests how saved window geometry is checked and applied. The tests cover four things: whether a
 * saved placement may be restored on a given list of displays, how a client rectangle and its
 * frame are pushed into a screen's available area, how the application-wide screen fit treats
 * windows as they are shown, and how a form's placement goes to the INI file and back. Each test
 * gets a fresh temporary directory and data module from init, and the global dmMain is pointed at
 * that module.
 */
#include "app/shell/FormState.h"
#include "app/shell/ScreenFit.h"
#include "store/DmMain.h"
#include "store/FormGeometry.h"

#include <QDialog>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

// Lets TFormGeometry travel through QTest data columns and QFETCH in the decide rows.
Q_DECLARE_METATYPE(TFormGeometry)

class TestFormGeometry : public QObject
{
    Q_OBJECT

private:
    // Holds the directory the data module keeps its files in, so it must outlive FDm.
    std::unique_ptr<QTemporaryDir> FRoot;
    std::unique_ptr<TdmMain> FDm;

private slots:
    void init()
    {
        FRoot = std::make_unique<QTemporaryDir>();
        FDm = std::make_unique<TdmMain>(FRoot->path());
        dmMain = FDm.get();
    }
    void cleanup()
    {
        // The data module goes first, while the directory holding its files still exists.
        FDm.reset();
        FRoot.reset();
    }

    void decide_data()
    {
        QTest::addColumn<TFormGeometry>("saved");
        QTest::addColumn<bool>("twoDisplays");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<int>("state");
        // Displays: 1920x1080 at (0, 0) and 1280x1024 to its right.
        const auto g = [](int l, int t, int w, int h, int s) {
            return TFormGeometry{l, t, w, h, s};
        };
        // A zero size with state -1 is how an unsaved form reads back, and it must not be
        // restored.
        QTest::newRow("never saved") << g(0, 0, 0, 0, -1) << true << false << 0;
        QTest::newRow("normal") << g(100, 50, 800, 600, 0) << true << true << 0;
        // A maximised form still carries its normal rectangle, which is restored alongside state
        // 2.
        QTest::newRow("maximised keeps the normal geometry")
            << g(100, 50, 800, 600, 2) << true << true << 2;
        QTest::newRow("minimised") << g(100, 50, 800, 600, 1) << true << true << 1;
        // Any state outside 0, 1 and 2 falls back to normal (0) rather than refusing the
        // placement.
        QTest::newRow("unknown state is normal") << g(100, 50, 800, 600, 7) << true << true << 0;
        QTest::newRow("second display") << g(2000, 100, 800, 600, 0) << true << true << 0;
        // Left 2000 lies only on the second display, so once that display is gone the placement is
        // refused.
        QTest::newRow("second display detached")
            << g(2000, 100, 800, 600, 0) << false << false << 0;
        // The rectangle spans 1800 to 2100 and crosses the boundary at 1920, so it is not whole on
        // one display and is refused.
        QTest::newRow("across two displays") << g(1800, 100, 300, 300, 0) << true << false << 0;
        // 1520 + 400 = 1920 reaches the display's width and is refused, while 1519 ends at 1919
        // and is kept; 780 + 300 = 1080 below is the same case for the bottom edge.
        QTest::newRow("right edge exactly") << g(1520, 100, 400, 300, 0) << true << false << 0;
        QTest::newRow("one pixel inside the right edge")
            << g(1519, 100, 400, 300, 0) << true << true << 0;
        QTest::newRow("bottom edge exactly") << g(100, 780, 300, 300, 0) << true << false << 0;
        QTest::newRow("above the display") << g(100, -20, 300, 300, 0) << true << false << 0;
        QTest::newRow("no size") << g(100, 100, 0, 300, 0) << true << false << 0;
        // 100 + 2147483600 exceeds the int range, so the right edge cannot be computed and the
        // placement is refused.
        QTest::newRow("size overflows") << g(100, 100, 2147483600, 300, 0) << true << false << 0;
    }
    void decide()
    {
        QFETCH(TFormGeometry, saved);
        QFETCH(bool, twoDisplays);
        QFETCH(bool, restore);
        QFETCH(int, state);
        QList<QRect> displays{QRect(0, 0, 1920, 1080)};
        if (twoDisplays)
            displays << QRect(1920, 0, 1280, 1024);
        // When restored, the rectangle must come back exactly as saved, unmoved and unresized.
        const TFormGeometry::TPlacement p = TFormGeometry::Decide(saved, displays);
        QCOMPARE(p.Restore, restore);
        if (restore) {
            QCOMPARE(p.Rect, QRect(saved.Left, saved.Top, saved.Width, saved.Height));
            QCOMPARE(p.State, state);
        }
    }

    void fit_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("fitted");
        // Available: 1600x1000 from (0, 40) (a panel above), on a display to the right of
        // another one.
        const QMargins none;
        // The frame is 4 pixels at the sides and bottom and 30 above for the title bar.
        const QMargins titled(4, 30, 4, 4);
        QTest::newRow("fits") << QRect(100, 100, 800, 600) << none << QRect(100, 100, 800, 600);
        QTest::newRow("fits with its frame")
            << QRect(4, 70, 800, 600) << titled << QRect(4, 70, 800, 600);
        // Each side is capped at the available size (1600x1000), then the window is moved to the
        // area's top-left at (0, 40).
        QTest::newRow("too wide and too high")
            << QRect(100, 100, 2048, 1440) << none << QRect(0, 40, 1600, 1000);
        // The frame adds 34 pixels of height, so 1000 - 34 = 966 is left, and the top moves to 40
        // + 30 = 70 so the title bar clears the panel.
        QTest::newRow("too high with its frame")
            << QRect(10, 100, 800, 1000) << titled << QRect(10, 70, 800, 966);
        // 1500 + 400 exceeds 1600, so left becomes 1200; 900 + 300 exceeds 1040, so top becomes
        // 740.
        QTest::newRow("past the right and bottom edges")
            << QRect(1500, 900, 400, 300) << none << QRect(1200, 740, 400, 300);
        QTest::newRow("under the panel")
            << QRect(10, 0, 400, 300) << none << QRect(10, 40, 400, 300);
        // The client top at 40 would put the title bar at 10, under the panel, so it moves down to
        // 70.
        QTest::newRow("title bar under the panel")
            << QRect(10, 40, 400, 300) << titled << QRect(10, 70, 400, 300);
        QTest::newRow("left of the screen")
            << QRect(-300, 100, 400, 300) << none << QRect(0, 100, 400, 300);
        // Clamping runs per axis: the right side pulls left to 1200 and the top is raised to 40.
        QTest::newRow("far away") << QRect(90000, -90000, 400, 300) << none
                                  << QRect(1200, 40, 400, 300);
    }
    void fit()
    {
        QFETCH(QRect, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, fitted);
        const QRect available(0, 40, 1600, 1000);
        QCOMPARE(TFormGeometry::Fit(client, frame, available), fitted);
        // The rule every row keeps: the result plus its frame lies inside the available area.
        QVERIFY(available.contains(fitted.marginsAdded(frame)));
    }

    // A window larger than its screen, wherever it was put, opens inside the screen's
    // available area; one that fits keeps its place and size.
    void windowsOpenOnTheirScreen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<double>("widthOfScreen");
        QTest::addColumn<double>("heightOfScreen");
        QTest::newRow("window larger than the screen") << "window" << false << 1.3 << 1.2;
        QTest::newRow("window wider than the screen") << "window" << false << 1.5 << 0.5;
        QTest::newRow("placed window larger than the screen") << "window" << true << 1.3 << 1.2;
        QTest::newRow("dialog larger than the screen") << "dialog" << false << 1.1 << 1.4;
        QTest::newRow("fixed-size dialog larger than the screen") << "fixed" << false << 1.2 << 1.2;
        QTest::newRow("minimum larger than the screen") << "minimum" << false << 1.4 << 1.3;
        QTest::newRow("window that fits") << "window" << true << 0.5 << 0.5;
    }
    void windowsOpenOnTheirScreen()
    {
        QFETCH(QString, kind);
        QFETCH(bool, placed);
        QFETCH(double, widthOfScreen);
        QFETCH(double, heightOfScreen);
        TScreenFit::Install();
        // Installing twice must still leave a single TScreenFit child of the application.
        TScreenFit::Install(); // once is enough
        QCOMPARE(qApp->findChildren<TScreenFit*>().size(), 1);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The window size is set as a fraction of the primary screen's available area, so rows
        // above 1 are too large there.
        const QSize size(int(available.width() * widthOfScreen),
                         int(available.height() * heightOfScreen));
        std::unique_ptr<QWidget> w;
        if (kind == "window")
            w = std::make_unique<QWidget>();
        else
            w = std::make_unique<QDialog>();
        if (kind == "fixed")
            w->setFixedSize(size);
        else if (kind == "minimum")
            w->setMinimumSize(size);
        w->resize(size);
        const QPoint at =
            available.topLeft() + QPoint(available.width() / 4, available.height() / 5);
        if (placed)
            w->move(at);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY2(available.contains(w->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(w->frameGeometry().x())
                                .arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width())
                                .arg(w->frameGeometry().height())));
        // As large as it was, or as the screen's room less the frame.
        const QSize frame = w->frameGeometry().size() - w->size();
        // The expected client size is the requested one, bounded by the available size less the
        // frame.
        const QSize expected = size.boundedTo(available.size() - frame);
        QCOMPARE(w->size(), expected);
        // Position is kept only when the window fits on both axes; otherwise it may be moved.
        if (placed && widthOfScreen < 1 && heightOfScreen < 1)
            QCOMPARE(w->pos(), at);
    }

    void windowKeepsItsGeometryAcrossRuns()
    {
        {
            QWidget w;
            w.setObjectName("frmMain");
            w.move(40, 30);
            w.resize(300, 200);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Saving while normal records the normal geometry.
            TFormState::SaveForm(&w);
            w.showMaximized();
            QTRY_VERIFY(w.isMaximized());
            // Saving while maximised keeps that normal geometry and only sets state 2, as the INI
            // reads below show.
            TFormState::SaveForm(&w);
        }
        QSettings ini(FDm->INIPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("frmMain/Left").toInt(), 40);
        QCOMPARE(ini.value("frmMain/Top").toInt(), 30);
        QCOMPARE(ini.value("frmMain/Width").toInt(), 300);
        QCOMPARE(ini.value("frmMain/Height").toInt(), 200);
        QCOMPARE(ini.value("frmMain/State").toInt(), 2);

        QWidget again;
        again.setObjectName("frmMain");
        // Reading back applies the maximised state and also the normal position and size
        // underneath it.
        TFormState::ReadForm(&again);
        QVERIFY(again.windowState() & Qt::WindowMaximized);
        QCOMPARE(again.pos(), QPoint(40, 30));
        QCOMPARE(again.size(), QSize(300, 200));

        // A window never saved keeps the placement it has.
        QWidget other;
        other.setObjectName("readerForm7");
        other.resize(321, 123);
        TFormState::ReadForm(&other);
        QCOMPARE(other.size(), QSize(321, 123));
        // WA_Moved unset shows that ReadForm did not move a form that has no saved entry.
        QVERIFY(!other.testAttribute(Qt::WA_Moved));
    }
};

// Needs the full application object, because the tests show real windows.
QTEST_MAIN(TestFormGeometry)
#include "tst_formgeometry.moc"
