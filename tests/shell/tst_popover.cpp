/*
 * Checks how the popover is placed under its anchor: the pure functions that compute its top-left
 * corner, the arrow's centre and the callout offset, the half-to-even rounding they use, and the
 * real popover shown inside a window or on the screen. The placement rows fix exact numbers; the
 * window tests grab the painted popover and find the arrow's tip from its pixels, so the computed
 * offset and the drawn arrow are checked against each other. TTestPopover carries a search field,
 * which the hiding test uses to show that hiding keeps the popover's state. The last test runs
 * only on X without a compositing manager and reads the screen itself.
 */
#include "app/shell/CalloutPanel.h"
#include "app/shell/PopoverForm.h"
#include "app/shell/PopoverPlacement.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace {

// Like the category picker: 233 x 401, the panel filling it.
class TTestPopover : public TPopoverForm
{
public:
    explicit TTestPopover(QWidget* AParent) : TPopoverForm(AParent)
    {
        resize(233, 401);
        CalloutPanel1 = new TCalloutPanel(this);
        CalloutPanel1->setGeometry(0, 0, 233, 401);
        edtSearch = new QLineEdit(CalloutPanel1);
        edtSearch->setGeometry(8, 24, 217, 30);
    }
    TCalloutPanel* CalloutPanel1;
    QLineEdit* edtSearch;
};

// The arrow's tip: the middle of the painted pixels in the popover's top row that has any.
qreal PaintedArrowTip(QWidget& APopover)
{
    // Converted to ARGB32 so qAlpha reads the same channel whatever format grab produced.
    const QImage Image = APopover.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < Image.height(); ++y) {
        int First = -1, Last = -1;
        for (int x = 0; x < Image.width(); ++x)
            if (qAlpha(Image.pixel(x, y)) > 100) {
                if (First < 0)
                    First = x;
                Last = x;
            }
        if (First >= 0)
            return (First + Last) / 2.0;
    }
    // -1 when nothing in the image is painted.
    return -1;
}

} // namespace

class TestPopover : public QObject
{
    Q_OBJECT

private slots:
    void roundHalfEven();
    void placement_data();
    void placement();
    void calloutOffsets();
    void showInForm_data();
    void showInForm();
    void showOnScreen();
    void hides();
    void withoutCompositor();
};

// Exact halves go to the even neighbour, negative ones included; 384.51 is past the half and
// rounds up.
void TestPopover::roundHalfEven()
{
    QCOMPARE(RoundHalfEven(383.5), 384);
    QCOMPARE(RoundHalfEven(384.5), 384);
    QCOMPARE(RoundHalfEven(384.51), 385);
    QCOMPARE(RoundHalfEven(-2.5), -2);
    QCOMPARE(RoundHalfEven(-3.5), -4);
    QCOMPARE(RoundHalfEven(7.49), 7);
}

void TestPopover::placement_data()
{
    QTest::addColumn<QRect>("Anchor");
    QTest::addColumn<QSize>("Popover");
    QTest::addColumn<QRect>("Bounds");
    QTest::addColumn<int>("Margin");
    QTest::addColumn<QPoint>("TopLeft");
    QTest::addColumn<qreal>("ArrowCenter");
    QTest::addColumn<qreal>("Offset");

    const QRect Window(100, 100, 800, 600);
    const QSize Picker(233, 401);
    // The category button at the window's left edge: moved 15 inside, arrow on its centre.
    QTest::newRow("left edge") << QRect(100, 100, 209, 40) << Picker << Window << 15
                               << QPoint(115, 140) << 89.5 << 78.0;
    // Anchor centre 860; the right margin puts the popover at 900 - 15 - 233 = 652, leaving the
    // arrow centre at 208 and its left at 196.5, which is 210 - 13.5.
    QTest::newRow("right edge") << QRect(820, 100, 80, 40) << Picker << Window << 15
                                << QPoint(652, 140) << 208.0 << -13.5;
    // Too close to the edge for the arrow to reach the centre: it stops at the rounded corner
    // and still points into the anchor (tip at 652 + 215.5 = 867.5, anchor 860..900).
    QTest::newRow("right edge narrow")
        << QRect(860, 100, 40, 40) << Picker << Window << 15 << QPoint(652, 140) << 215.5 << -6.0;
    // Anchor centre 500 minus half the width, 116.5, gives 383.5, which rounds to the even 384;
    // the arrow centre is 500 - 384 = 116 and offset 0 means centred.
    QTest::newRow("middle") << QRect(480, 300, 40, 40) << Picker << Window << 15 << QPoint(384, 340)
                            << 116.0 << 0.0;
    // 384.5 rounds to the even 384.
    QTest::newRow("half to even") << QRect(481, 300, 41, 40) << QSize(234, 100) << Window << 15
                                  << QPoint(384, 340) << 117.5 << 0.0;
    // Exactly 15 from the right edge already: nothing moves.
    QTest::newRow("fits exactly") << QRect(749, 0, 39, 20) << Picker << Window << 15
                                  << QPoint(652, 20) << 116.5 << 0.0;
    // Bounds narrower than the popover: it keeps the left margin, 100 + 15, and the arrow sits at
    // the anchor centre 170 - 115 = 55.
    QTest::newRow("wider than window")
        << QRect(150, 100, 40, 40) << Picker << QRect(100, 100, 200, 300) << 15 << QPoint(115, 140)
        << 55.0 << 43.5;
    // Screen bounds with a 10 margin: 1600 - 10 - 233 = 1357; the anchor centre 1595 would need
    // 238, so the arrow stops at 215.5.
    QTest::newRow("screen right") << QRect(1590, 0, 10, 20) << Picker << QRect(0, 0, 1600, 1200)
                                  << 10 << QPoint(1357, 20) << 215.5 << -6.0;
    // At the left the arrow stops at 17.5, a left edge of 6, the same distance kept at the right
    // in the narrow rows.
    QTest::newRow("screen left") << QRect(0, 0, 30, 20) << Picker << QRect(0, 0, 1600, 1200) << 10
                                 << QPoint(10, 20) << 17.5 << 6.0;
}

void TestPopover::placement()
{
    QFETCH(QRect, Anchor);
    QFETCH(QSize, Popover);
    QFETCH(QRect, Bounds);
    QFETCH(int, Margin);
    QFETCH(QPoint, TopLeft);
    QFETCH(qreal, ArrowCenter);
    QFETCH(qreal, Offset);
    // 23 is the arrow's width and 6 the least distance kept between the arrow and either side of
    // the popover, as the edge rows show.
    const TPopoverPlacement Placement = PlacePopover(Anchor, Popover, Bounds, Margin, 23, 6);
    QCOMPARE(Placement.TopLeft, TopLeft);
    QCOMPARE(Placement.ArrowCenterX, ArrowCenter);
    QCOMPARE(Placement.CalloutOffset, Offset);
    // The offset draws the arrow where the placement meant it (centred: within half a unit).
    QVERIFY(qAbs(CalloutLeft(Offset, Popover.width(), 23) + 11.5 - ArrowCenter) <= 0.5);
}

void TestPopover::calloutOffsets()
{
    // Offset 0 centres the 23-wide arrow: (233 - 23) / 2 = 105. A positive offset is the arrow's
    // left edge itself; a negative one counts back from 210, the right-most left edge.
    QCOMPARE(CalloutLeft(0, 233, 23), 105.0);
    QCOMPARE(CalloutLeft(20, 233, 23), 20.0);
    QCOMPARE(CalloutLeft(-20, 233, 23), 190.0);
    // CalloutOffsetFor is the inverse, turning a left edge back into an offset.
    QCOMPARE(CalloutOffsetFor(105, 233, 23), 0.0);
    QCOMPARE(CalloutOffsetFor(190, 233, 23), -20.0);
    // Never 0 at an edge, which would mean centred.
    QCOMPARE(CalloutOffsetFor(0, 233, 23), 1.0);
    // 210, the right-most left edge, maps to -1 by the same rule.
    QCOMPARE(CalloutOffsetFor(210, 233, 23), -1.0);
}

void TestPopover::showInForm_data()
{
    QTest::addColumn<QRect>("AnchorGeometry");
    QTest::addColumn<int>("Clamp"); // -1 to the left edge, 1 to the right edge, 0 centred
    QTest::newRow("left edge") << QRect(0, 0, 209, 40) << -1;
    QTest::newRow("middle") << QRect(380, 200, 40, 40) << 0;
    QTest::newRow("right edge") << QRect(720, 0, 80, 40) << 1;
}

void TestPopover::showInForm()
{
    QFETCH(QRect, AnchorGeometry);
    QFETCH(int, Clamp);
    QWidget Window;
    Window.setGeometry(100, 100, 800, 600);
    QPalette Palette = Window.palette();
    // The coloured window and anchor make the saved screenshot readable.
    Palette.setColor(QPalette::Window, QColor(0x5a, 0x6e, 0x8c));
    Window.setPalette(Palette);
    Window.setAutoFillBackground(true);
    QWidget Anchor(&Window);
    Anchor.setStyleSheet("background: #c04040");
    Anchor.setAttribute(Qt::WA_StyledBackground);
    Anchor.setGeometry(AnchorGeometry);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    TTestPopover Popover(&Window);

    // The clamps below are measured from the window's frame, not its client area.
    Popover.ShowFromControlInForm(&Anchor, Popover.CalloutPanel1, &Window);
    QVERIFY(Popover.isVisible());
    // 15 inside the window's outer edges, or centred under the anchor.
    const QRect Frame = Window.frameGeometry();
    // Centred case: anchor centre 400 minus 116.5 is 283.5, which rounds to the even 284 = 400 -
    // 116.
    if (Clamp < 0)
        QCOMPARE(Popover.x(), Frame.left() + 15);
    else if (Clamp > 0)
        QCOMPARE(Popover.frameGeometry().right(), Frame.right() - 15);
    else
        QCOMPARE(Popover.x(), Window.geometry().x() + 400 - 116);
    // The popover's top meets the anchor's bottom edge in screen coordinates.
    QCOMPARE(Popover.y(), Anchor.mapToGlobal(QPoint(0, Anchor.height())).y());
    // The arrow as painted points at the anchor's centre.
    const qreal AnchorCenter = Anchor.mapToGlobal(QPoint(0, 0)).x() + Anchor.width() / 2.0;
    const qreal Tip = Popover.x() + PaintedArrowTip(Popover);
    // One pixel of slack covers the rounding of the placement and of the painted span.
    QVERIFY2(qAbs(Tip - AnchorCenter) <= 1.0,
             qPrintable(QString("tip %1, anchor centre %2").arg(Tip).arg(AnchorCenter)));

    // For a person to look at: the window with the popover over it.
    QImage Shot = Window.grab().toImage();
    QPainter Painter(&Shot);
    // The popover is a separate window, so its grab is drawn over the window's at its offset from
    // the window.
    Painter.drawPixmap(Popover.pos() - Window.geometry().topLeft(), Popover.grab());
    Painter.end();
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    // The data tag, spaces turned to dashes, names the file.
    Shot.save(QString(EKV_BUILD_DIR "/screenshots/popover-%1.png")
                  .arg(QTest::currentDataTag())
                  .replace(' ', '-'));
}

void TestPopover::showOnScreen()
{
    QWidget Window;
    Window.setGeometry(0, 0, 300, 200);
    QWidget Anchor(&Window);
    Anchor.setGeometry(0, 0, 30, 20);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    TTestPopover Popover(&Window);
    // Placed against the screen's available area with a 10-pixel margin, so an anchor at the
    // screen's left edge puts the popover 10 in.
    Popover.ShowFromControl(&Anchor, Popover.CalloutPanel1);
    const QRect Screen = Window.screen()->availableGeometry();
    QCOMPARE(Popover.x(), Screen.x() + 10);
    // A positive offset puts the arrow left of centre, toward the anchor.
    QVERIFY(Popover.CalloutPanel1->CalloutOffset() > 0);
    const qreal Tip = Popover.x() + PaintedArrowTip(Popover);
    // The tip must fall within the anchor's 30-pixel span.
    QVERIFY(Tip >= Anchor.mapToGlobal(QPoint(0, 0)).x() && Tip <= 30 + Window.x());
}

void TestPopover::hides()
{
    QWidget Window;
    Window.setGeometry(100, 100, 800, 600);
    QWidget Anchor(&Window);
    Anchor.setGeometry(300, 0, 40, 40);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    TTestPopover Popover(&Window);

    Popover.ShowFromControlInForm(&Anchor, Popover.CalloutPanel1, &Window);
    QVERIFY(QTest::qWaitForWindowExposed(&Popover));
    // The typed text is checked again after the popover has been hidden.
    QTest::keyClicks(Popover.edtSearch, "abc");
    QCOMPARE(Popover.edtSearch->text(), QString("abc"));
    // Escape in the child field is enough to hide the whole popover.
    QTest::keyClick(Popover.edtSearch, Qt::Key_Escape);
    QTRY_VERIFY(!Popover.isVisible());

    // Shown again, it goes away when the user clicks elsewhere.
    Popover.ShowFromControlInForm(&Anchor, Popover.CalloutPanel1, &Window);
    QVERIFY(QTest::qWaitForWindowExposed(&Popover));
    // A click on the owner window far from the popover hides it.
    QTest::mouseClick(Window.windowHandle(), Qt::LeftButton, {}, QPoint(700, 500));
    QTRY_VERIFY(!Popover.isVisible());
    // Kept for the next showing.
    Popover.ShowFromControlInForm(&Anchor, Popover.CalloutPanel1, &Window);
    QVERIFY(Popover.isVisible());
    // The same object shown again still holds the typed text, so hiding keeps its state.
    QCOMPARE(Popover.edtSearch->text(), QString("abc"));
}

// A plain X server has no compositing manager: what lies around the panel and its arrow shows
// the window under the popover, not black.
void TestPopover::withoutCompositor()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    if (TPopoverForm::ScreenComposited())
        QSKIP("a compositing manager runs");
    // Opaque colour painted under the popover; the screen pixels around the panel must show it.
    const QRgb Under = 0xFF2060A0;
    QWidget Window;
    QPalette Palette = Window.palette();
    Palette.setColor(QPalette::Window, QColor::fromRgba(Under));
    Window.setPalette(Palette);
    Window.setAutoFillBackground(true);
    Window.setGeometry(100, 100, 800, 600);
    QWidget Anchor(&Window);
    Anchor.setGeometry(300, 0, 40, 40);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    TTestPopover Popover(&Window);
    Popover.ShowFromControlInForm(&Anchor, Popover.CalloutPanel1, &Window);
    QVERIFY(QTest::qWaitForWindowExposed(&Popover));
    const int W = Popover.width();
    const int H = Popover.height();
    // Arrow centre in popover pixels: the panel's arrow left edge plus half of 23.
    const int Tip = qRound(Popover.CalloutPanel1->CalloutLeft() + 23 / 2.0);
    QImage Shot;
    const auto At = [&Shot](int AX, int AY) { return Shot.pixel(AX, AY); };
    const auto Shown = [&] {
        // Window id 0 grabs from the whole screen, so what the X server shows is checked rather
        // than what the widget paints.
        Shot = Window.screen()
                   ->grabWindow(0, Popover.x(), Popover.y(), W, H)
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32);
        // Beside the arrow, in the four corners, and inside the panel.
        return At(1, 1) == Under && At(Tip - 8, 3) == Under && At(Tip + 8, 3) == Under &&
               At(W - 1, 11) == Under && At(0, H - 1) == Under && At(W - 1, H - 1) == Under &&
               At(Tip, 8) != Under && At(4, H / 2) == 0xFFFFFFFF;
    };
    // Polled until the screen shows the expected pixels, since the popover may need a few passes
    // to be mapped and painted.
    const bool AsExpected = QTest::qWaitFor(Shown);
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    // Saved before the verdict so the last grab is kept even when the check fails.
    QVERIFY(Shot.save(EKV_BUILD_DIR "/screenshots/popover-x11.png"));
    QVERIFY(AsExpected);
}

QTEST_MAIN(TestPopover)
#include "tst_popover.moc"
