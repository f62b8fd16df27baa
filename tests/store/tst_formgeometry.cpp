#include "app/shell/FormState.h"
#include "store/DmMain.h"
#include "store/FormGeometry.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

Q_DECLARE_METATYPE(TFormGeometry)

class TestFormGeometry : public QObject
{
    Q_OBJECT

private:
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
        QTest::newRow("never saved") << g(0, 0, 0, 0, -1) << true << false << 0;
        QTest::newRow("normal") << g(100, 50, 800, 600, 0) << true << true << 0;
        QTest::newRow("maximised keeps the normal geometry")
            << g(100, 50, 800, 600, 2) << true << true << 2;
        QTest::newRow("minimised") << g(100, 50, 800, 600, 1) << true << true << 1;
        QTest::newRow("unknown state is normal") << g(100, 50, 800, 600, 7) << true << true << 0;
        QTest::newRow("second display") << g(2000, 100, 800, 600, 0) << true << true << 0;
        QTest::newRow("second display detached")
            << g(2000, 100, 800, 600, 0) << false << false << 0;
        QTest::newRow("across two displays") << g(1800, 100, 300, 300, 0) << true << false << 0;
        QTest::newRow("right edge exactly") << g(1520, 100, 400, 300, 0) << true << false << 0;
        QTest::newRow("one pixel inside the right edge")
            << g(1519, 100, 400, 300, 0) << true << true << 0;
        QTest::newRow("bottom edge exactly") << g(100, 780, 300, 300, 0) << true << false << 0;
        QTest::newRow("above the display") << g(100, -20, 300, 300, 0) << true << false << 0;
        QTest::newRow("no size") << g(100, 100, 0, 300, 0) << true << false << 0;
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
        const TFormGeometry::TPlacement p = TFormGeometry::Decide(saved, displays);
        QCOMPARE(p.Restore, restore);
        if (restore) {
            QCOMPARE(p.Rect, QRect(saved.Left, saved.Top, saved.Width, saved.Height));
            QCOMPARE(p.State, state);
        }
    }

    void windowKeepsItsGeometryAcrossRuns()
    {
        {
            QWidget w;
            w.setObjectName("frmMain");
            w.move(40, 30);
            w.resize(500, 400);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            TFormState::SaveForm(&w);
            w.showMaximized();
            QTRY_VERIFY(w.isMaximized());
            TFormState::SaveForm(&w);
        }
        QSettings ini(FDm->INIPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("frmMain/Left").toInt(), 40);
        QCOMPARE(ini.value("frmMain/Top").toInt(), 30);
        QCOMPARE(ini.value("frmMain/Width").toInt(), 500);
        QCOMPARE(ini.value("frmMain/Height").toInt(), 400);
        QCOMPARE(ini.value("frmMain/State").toInt(), 2);

        QWidget again;
        again.setObjectName("frmMain");
        TFormState::ReadForm(&again);
        QVERIFY(again.windowState() & Qt::WindowMaximized);
        QCOMPARE(again.pos(), QPoint(40, 30));
        QCOMPARE(again.size(), QSize(500, 400));

        // A window never saved keeps the placement it has.
        QWidget other;
        other.setObjectName("readerForm7");
        other.resize(321, 123);
        TFormState::ReadForm(&other);
        QCOMPARE(other.size(), QSize(321, 123));
        QVERIFY(!other.testAttribute(Qt::WA_Moved));
    }
};

QTEST_MAIN(TestFormGeometry)
#include "tst_formgeometry.moc"
