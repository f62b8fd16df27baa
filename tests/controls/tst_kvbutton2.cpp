/*
 * Tests TKvButton2 with Qt Test: how it lays out icon and text, which colours and fonts it picks
 * per state, what it actually paints, exclusive pressing within named groups, disabled behaviour,
 * mouse, keyboard and accessibility input, and translated display text. Each `_data` slot declares
 * columns and rows that its matching slot reads back with QFETCH under the same names and types.
 * Painting checks grab the widget, or a parent bar, into an ARGB32 image and compare exact pixels
 * at known coordinates. The anonymous-namespace helpers build a test icon, count pixels of one
 * colour and send enter and leave events directly. The last slot writes a picture of every preset
 * and icon position to the build directory.
 */
#include "ui/controls/KvButton2.h"

#include "app/core/KvLang.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// Painted behind the buttons in paintedColors, so an expected pixel equal to this value shows that
// the button drew nothing there.
constexpr QRgb ParentColor = 0xFF2060A0; // the bar behind transparent buttons

// 36 x 36 icon: left half opaque red, right half fully transparent.
QImage HalfRedIcon()
{
    // At 36 x 36 pixels the button reports an 18 x 18 drawn size (see iconSize), so columns 0 to
    // 17 become the left half of the drawn icon.
    QImage Icon(36, 36, QImage::Format_ARGB32);
    // Filling with transparent first makes the right half fully clear. Without it, a new QImage
    // holds undefined pixel data.
    Icon.fill(Qt::transparent);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 18; ++x)
            Icon.setPixel(x, y, 0xFFFF0000);
    return Icon;
}

// Counts pixels of exactly AColor inside AArea. Both edges are included, because QRect::right()
// and bottom() are left + width - 1 and top + height - 1.
int CountPixels(const QImage& AImage, const QRect& AArea, QRgb AColor)
{
    int Count = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            if (AImage.pixel(x, y) == AColor)
                ++Count;
    return Count;
}

void Hover(TKvButton2& AButton)
{
    // The same point serves as local and scene position. The global position is mapped so that the
    // event is consistent wherever the button sits.
    const QPointF Local(5, 5);
    QEnterEvent Enter(Local, Local, AButton.mapToGlobal(Local));
    // sendEvent delivers at once, so callers can check the hover state on the very next line
    // without running an event loop.
    QApplication::sendEvent(&AButton, &Enter);
}

void Leave(TKvButton2& AButton)
{
    // A plain Leave event carries no position. Sending it ends the hover state checked in
    // hoverSwitch.
    QEvent LeaveEvent(QEvent::Leave);
    QApplication::sendEvent(&AButton, &LeaveEvent);
}

} // namespace

// Qt Test runs every private slot in declaration order, and each `_data` slot runs first for its
// partner slot.
class TestKvButton2 : public QObject
{
    Q_OBJECT

private slots:
    void rects_data();
    void rects();
    void colorSettings();
    void assignTo();
    void paintedColors_data();
    void paintedColors();
    void textWrapsAndTextCenterGroup();
    void iconSize();
    void hoverSwitch();
    void groups();
    void groupIsTheWindow();
    void disabled();
    void mouseClick();
    void keyboardAndAccessibility();
    void translation();
    void screenshot();
};

void TestKvButton2::rects_data()
{
    // Each row gives the button size, icon size and measured text width, then the rectangles
    // CalcIconAndTextRects is expected to return. For "left 209x40", the icon x is 10, y is (40 -
    // 18) / 2 = 11, the text starts at 10 + 18 + 1 = 29 and its width is 209 - 29 = 180.
    QTest::addColumn<TKvB2IconPosition>("Position");
    QTest::addColumn<QSizeF>("Button");
    QTest::addColumn<QSizeF>("IconSize");
    QTest::addColumn<qreal>("TextWidth");
    QTest::addColumn<QRectF>("Icon");
    QTest::addColumn<QRectF>("Text");

    // Rectangles as (left, top, width, height).
    QTest::newRow("left 209x40") << TKvB2IconPosition::kvb2ipLeft << QSizeF(209, 40)
                                 << QSizeF(18, 18) << 0.0 << QRectF(10, 11, 18, 18)
                                 << QRectF(29, 0, 180, 40);
    // An odd height gives a half-pixel offset: (24 - 7) / 2 = 8.5. The text starts at 10 + 9 + 1 =
    // 20 and is 137 - 20 = 117 wide.
    QTest::newRow("left odd height")
        << TKvB2IconPosition::kvb2ipLeft << QSizeF(137, 24) << QSizeF(9, 7) << 0.0
        << QRectF(10, 8.5, 9, 7) << QRectF(20, 0, 117, 24);
    // With the icon on top it is centred across the width, (200 - 29) / 2 = 85.5, at y 10. The
    // text band starts at 10 + 29 + 1 = 40 and takes the remaining 57 - 40 = 17.
    QTest::newRow("top tab") << TKvB2IconPosition::kvb2ipTop << QSizeF(200, 57) << QSizeF(29, 29)
                             << 0.0 << QRectF(85.5, 10, 29, 29) << QRectF(0, 40, 200, 17);
    // A centred icon is placed at (40 - 18) / 2 = 11 on both axes, and the text rectangle covers
    // the whole button.
    QTest::newRow("center 40x40") << TKvB2IconPosition::kvb2ipCenter << QSizeF(40, 40)
                                  << QSizeF(18, 18) << 0.0 << QRectF(11, 11, 18, 18)
                                  << QRectF(0, 0, 40, 40);
    // An icon larger than the button is still centred, so its offsets go negative or fractional:
    // (40 - 46) / 2 = -3 and (40 - 33) / 2 = 3.5.
    QTest::newRow("center about") << TKvB2IconPosition::kvb2ipCenter << QSizeF(40, 40)
                                  << QSizeF(46, 33) << 0.0 << QRectF(-3, 3.5, 46, 33)
                                  << QRectF(0, 0, 40, 40);
    // Icon, gap of 11 and text are centred together: 20 + 11 + 49 = 80 in a 200 wide button.
    QTest::newRow("text center") << TKvB2IconPosition::kvb2ipTextCenter << QSizeF(200, 30)
                                 << QSizeF(20, 10) << 49.0 << QRectF(60, 10, 20, 10)
                                 << QRectF(91, 0, 49, 30);
}

void TestKvButton2::rects()
{
    QFETCH(TKvB2IconPosition, Position);
    QFETCH(QSizeF, Button);
    QFETCH(QSizeF, IconSize);
    QFETCH(qreal, TextWidth);
    QFETCH(QRectF, Icon);
    QFETCH(QRectF, Text);
    // The free function is called rather than a widget, so the layout arithmetic is tested without
    // any painting or fonts.
    const TKvB2IconAndTextRects Rects = CalcIconAndTextRects(
        Position, Button.width(), Button.height(), IconSize.width(), IconSize.height(), TextWidth);
    // QCOMPARE on QRectF compares with Qt's fuzzy floating-point equality, so the half-pixel
    // values must match closely, not bit for bit.
    QCOMPARE(Rects.Icon, Icon);
    QCOMPARE(Rects.Text, Text);
}

// Checks the defaults of a fresh button, then how the colour object picks values by state.
void TestKvButton2::colorSettings()
{
    TKvButton2 Button;
    TKvB2ColorSettingsObj& Colors = Button.ColorSettings();
    QCOMPARE(Colors.Color(), 0xFFC0C0C0u);
    QCOMPARE(Colors.ColorPressed(), 0xFFA9A9A9u);
    QCOMPARE(Colors.ColorIconHover(), 0xFFFFFF00u);
    QCOMPARE(Colors.ColorBorder(), 0xFFFFFFFFu);
    QCOMPARE(Button.size(), QSize(100, 25));
    QCOMPARE(Button.Radius(), 6.0);
    QCOMPARE(Button.IconPosition(), TKvB2IconPosition::kvb2ipLeft);

    // The twelve values run as background, icon, text and border, each in normal, pressed and
    // hover order, as the three Current() checks below read them back.
    Colors.SetUpColors({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    QFont Big;
    Big.setPixelSize(30);
    Colors.SetFontHover(Big);
    // Reads the four colours the object reports for the owning button's current state.
    const auto Current = [&] {
        return QList<TKvColor>{Colors.GetColor(), Colors.GetColorIcon(), Colors.GetColorText(),
                               Colors.GetColorBorder()};
    };
    QCOMPARE(Current(), (QList<TKvColor>{1, 4, 7, 10}));
    Button.SetIsPressed(true);
    QCOMPARE(Current(), (QList<TKvColor>{2, 5, 8, 11}));
    // SetHover(true) must come before Hover(): with hover switched off the enter event is ignored
    // (see hoverSwitch).
    Button.SetHover(true);
    Hover(Button);
    // Hover wins over pressed, for colours and font.
    QCOMPARE(Current(), (QList<TKvColor>{3, 6, 9, 12}));
    QCOMPARE(Colors.GetFont().pixelSize(), 30);

    // Each of these setters writes one value into all three states of its group, as the expected
    // twelve-value list shows.
    Colors.SetUpBackgroundColors(20);
    Colors.SetUpIconColors(21);
    Colors.SetUpTextColors(22);
    Colors.SetUpBorderColors(23);
    QCOMPARE(Colors.Colors(), (TKvB2ColorSettings{20, 20, 20, 21, 21, 21, 22, 22, 22, 23, 23, 23}));

    // Without an owner the normal values are used.
    TKvB2ColorSettingsObj Loose;
    // A settings object with no button has no pressed or hover state, so the getters return the
    // normal entries, 1 and 10.
    Loose.SetUpColors({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    QCOMPARE(Loose.GetColor(), 1u);
    Loose.BeginUpdate();
    Loose.EndUpdate();
    // A second EndUpdate without a matching BeginUpdate must not leave the object stuck in update
    // mode, which the read on the next line relies on.
    Loose.EndUpdate(); // unbalanced ends leave the counter at zero
    QCOMPARE(Loose.GetColorBorder(), 10u);
}

// SetColorSettings must copy all twelve colours and all three fonts from the source.
void TestKvButton2::assignTo()
{
    TKvButton2 Source, Target;
    Source.SetUpColors(GreenButtonColors);
    QFont Bold;
    Bold.setBold(true);
    QFont Italic;
    Italic.setItalic(true);
    QFont Big;
    Big.setPixelSize(40);
    Source.ColorSettings().SetFont(Bold);
    Source.ColorSettings().SetFontPressed(Italic);
    Source.ColorSettings().SetFontHover(Big);

    Target.SetColorSettings(Source.ColorSettings());
    QCOMPARE(Target.ColorSettings().Colors(), GreenButtonColors);
    QVERIFY(Target.ColorSettings().Font().bold());
    QVERIFY(Target.ColorSettings().FontPressed().italic());
    QCOMPARE(Target.ColorSettings().FontHover().pixelSize(), 40);
    // A copy, not a share.
    Source.ColorSettings().SetColor(0xFF000001);
    QCOMPARE(Target.ColorSettings().Color(), 0xFF89BA67u);
}

void TestKvButton2::paintedColors_data()
{
    // Each row gives a preset and a state, then the four pixel colours expected at fixed points of
    // the grabbed bar.
    QTest::addColumn<TKvB2ColorSettings>("Preset");
    QTest::addColumn<bool>("Pressed");
    QTest::addColumn<bool>("Hovered");
    QTest::addColumn<QRgb>("Background");
    QTest::addColumn<QRgb>("Border");
    QTest::addColumn<QRgb>("IconColor");
    QTest::addColumn<QRgb>("TextColor");

    // The initial row set is read from a fresh button, so these rows test the defaults as well.
    const TKvB2ColorSettings Initial = TKvButton2().ColorSettings().Colors();
    // Presets whose background and border both expect P draw no rectangle and let the bar show
    // through.
    const QRgb P = ParentColor;
    QTest::newRow("initial normal")
        << Initial << false << false << 0xFFC0C0C0u << 0xFFFFFFFFu << 0xFFFFFFFFu << 0xFFFFFFFFu;
    QTest::newRow("initial pressed")
        << Initial << true << false << 0xFFA9A9A9u << 0xFFFFFF00u << 0xFFFFFF00u << 0xFFFFFF00u;
    QTest::newRow("initial hovered")
        << Initial << false << true << 0xFFA9A9A9u << 0xFFFFFF00u << 0xFFFFFF00u << 0xFFFFFF00u;
    QTest::newRow("nav normal") << NavButtonColors << false << false << P << P << 0xFFFFFFFFu
                                << 0xFFFFFFFFu;
    QTest::newRow("nav pressed") << NavButtonColors << true << false << P << P << 0xFF000000u
                                 << 0xFF000000u;
    QTest::newRow("nav hovered") << NavButtonColors << false << true << P << P << 0xFF000000u
                                 << 0xFF000000u;
    QTest::newRow("tab pressed") << TabButtonColors << true << false << P << P << 0xFF000000u
                                 << 0xFF000000u;
    QTest::newRow("tab normal") << TabButtonColors << false << false << P << P << 0xFFFFFFFFu
                                << 0xFFFFFFFFu;
    QTest::newRow("search normal")
        << SearchButtonColors << false << false << P << P << 0xFF000000u << 0xFF000000u;
    QTest::newRow("search hovered")
        << SearchButtonColors << false << true << P << P << 0xFF000000u << 0xFF000000u;
    QTest::newRow("green normal") << GreenButtonColors << false << false << 0xFF89BA67u
                                  << 0xFF89BA67u << 0xFFFFFFFFu << 0xFFFFFFFFu;
    QTest::newRow("green pressed") << GreenButtonColors << true << false << 0xFF89BA67u
                                   << 0xFF89BA67u << 0xFF000000u << 0xFF000000u;
    // Hover wins over pressed: the pressed green button under the mouse is white again.
    QTest::newRow("green pressed hovered") << GreenButtonColors << true << true << 0xFF89BA67u
                                           << 0xFF89BA67u << 0xFFFFFFFFu << 0xFFFFFFFFu;
    QTest::newRow("link pressed") << LinkButtonColors << true << false << P << P << 0xFF000000u
                                  << 0xFF000000u;
}

void TestKvButton2::paintedColors()
{
    QFETCH(TKvB2ColorSettings, Preset);
    QFETCH(bool, Pressed);
    QFETCH(bool, Hovered);
    QFETCH(QRgb, Background);
    QFETCH(QRgb, Border);
    QFETCH(QRgb, IconColor);
    QFETCH(QRgb, TextColor);

    // The button sits on a bar filled with ParentColor and the bar is grabbed, so transparent
    // parts of the button show the bar's colour instead of undefined pixels.
    QWidget Bar;
    Bar.setAutoFillBackground(true);
    QPalette Palette = Bar.palette();
    Palette.setColor(QPalette::Window, QColor::fromRgba(ParentColor));
    Bar.setPalette(Palette);
    Bar.resize(220, 40);
    TKvButton2 Button(&Bar);
    // 209 x 40 with the default left icon position is the "left 209x40" layout, which puts the
    // icon at (10, 11, 18, 18) and the text at x 29 to 208.
    Button.setGeometry(0, 0, 209, 40);
    Button.SetUpColors(Preset);
    QFont Font;
    Font.setPixelSize(24);
    Font.setBold(true);
    Button.ColorSettings().SetFont(Font);
    Button.ColorSettings().SetFontPressed(Font);
    // The same bold 24-pixel font is used in every state so that text placement and pixel counts
    // do not change with the state.
    Button.ColorSettings().SetFontHover(Font);
    Button.SetText("HM");
    Button.SetIcon(HalfRedIcon());
    // Tinting draws the icon's opaque pixels in the state's icon colour, which the check at (14,
    // 20) reads back.
    Button.SetIconTint(true);
    Button.SetIsPressed(Pressed);
    // Hover is switched on in every row, so only rows that also send the enter event end up in the
    // hovered state.
    Button.SetHover(true);
    if (Hovered)
        Hover(Button);

    const QImage Image = Bar.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Column 4 lies inside the rounded rectangle but left of the icon. Column 0 is on the border
    // line.
    QCOMPARE(Image.pixel(4, 20), Background);
    QCOMPARE(Image.pixel(0, 20), Border);
    // The icon is 18 x 18 at (10, 11): its opaque half is tinted, its transparent half shows
    // the background.
    QCOMPARE(Image.pixel(14, 20), IconColor);
    // Column 25 falls in the icon's transparent half, 19 to 27, so it must show the background.
    QCOMPARE(Image.pixel(25, 20), Background);
    // The text is drawn right of the icon, in its colour and nowhere else.
    QVERIFY(CountPixels(Image, QRect(29, 0, 180, 40), TextColor) > 40);
    // Neither the strip left of the icon nor columns 29 to 48 at the text band's start may hold
    // text colour, which keeps text-coloured strokes from counting as the tinted icon and checks
    // that "HM" is not drawn flush at x 29.
    QCOMPARE(CountPixels(Image, QRect(4, 8, 5, 24), TextColor), 0);
    QCOMPARE(CountPixels(Image, QRect(29, 8, 20, 24), TextColor), 0);
    // The stored icon is never recoloured.
    QCOMPARE(Button.Icon().pixel(5, 5), 0xFFFF0000u);
}

void TestKvButton2::textWrapsAndTextCenterGroup()
{
    // The first half needs the default left icon position and no icon, so the whole 120 px width
    // is available to the text.
    TKvButton2 Button;
    Button.resize(120, 60);
    Button.SetUpColors(GreenButtonColors);
    QFont Font;
    Font.setPixelSize(16);
    Button.ColorSettings().SetFont(Font);
    Button.SetText("Stáhnout demo");
    QImage Image = Button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Two words that do not fit on one line are wrapped: text on two separate rows,
    // centred vertically (nothing in the top and bottom rows).
    int RowsWithText = 0;
    bool PrevHadText = false;
    int Runs = 0;
    // A run starts at each row that has white pixels below a row without them. Two runs mean the
    // two words were drawn on separate lines.
    for (int y = 0; y < 60; ++y) {
        const bool HasText = CountPixels(Image, QRect(0, y, 120, 1), 0xFFFFFFFF) > 0;
        RowsWithText += HasText;
        if (HasText && !PrevHadText)
            ++Runs;
        PrevHadText = HasText;
    }
    QVERIFY2(Runs >= 2, qPrintable(QString::number(Runs)));
    // The empty top and bottom 8 rows show that the wrapped block is centred vertically and not
    // drawn from the top.
    QCOMPARE(CountPixels(Image, QRect(0, 0, 120, 8), 0xFFFFFFFF), 0);
    QCOMPARE(CountPixels(Image, QRect(0, 52, 120, 8), 0xFFFFFFFF), 0);

    // Icon and text centred as one group: the drawn pixels are balanced around the middle.
    Button.resize(300, 40);
    Button.SetText("Zavřít");
    Button.SetIcon(HalfRedIcon());
    Button.SetIconTint(true);
    Button.SetIconPosition(TKvB2IconPosition::kvb2ipTextCenter);
    const TKvB2IconAndTextRects Rects = Button.CalcIconAndTextRects();
    // The group runs from the icon's left edge to the text's right edge, and its midpoint must be
    // the button's centre, 300 / 2 = 150.
    QCOMPARE(Rects.Icon.left() + (Rects.Text.right() - Rects.Icon.left()) / 2, 150.0);
    QCOMPARE(Rects.Text.left() - Rects.Icon.right(), 11.0);
    Image = Button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The scan skips columns 0 to 2 and 297 to 299. MinX and MaxX then mark the leftmost and
    // rightmost white pixels of tinted icon and text together.
    int MinX = 300, MaxX = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 3; x < 297; ++x)
            if (Image.pixel(x, y) == 0xFFFFFFFF) {
                MinX = qMin(MinX, x);
                MaxX = qMax(MaxX, x);
            }
    QVERIFY(qAbs(MinX - Rects.Icon.left()) <= 1);
    // The drawn glyphs may differ slightly from the measured text width, so the centre of the
    // painted pixels is allowed 3 px of slack.
    QVERIFY(qAbs((MinX + MaxX) / 2.0 - 150) <= 3);
}

void TestKvButton2::iconSize()
{
    TKvButton2 Button;
    Button.SetIcon(HalfRedIcon());
    // A plain 36-pixel image is reported at half its pixel size, 18.
    QCOMPARE(Button.IconWidth(), 18.0);
    QCOMPARE(Button.IconHeight(), 18.0);
    Button.SetIconWidth(46);
    Button.SetIconHeight(33);
    // Explicit sizes override the size derived from the image and go straight into the layout.
    QCOMPARE(Button.CalcIconAndTextRects().Icon.size(), QSizeF(46, 33));
    QImage Wide(60, 20, QImage::Format_ARGB32);
    Wide.fill(Qt::red);
    Button.SetIcon(Wide);
    // The halving applies to non-square images too: 60 x 20 gives 30 x 10.
    QCOMPARE(Button.IconWidth(), 30.0);
    QCOMPARE(Button.IconHeight(), 10.0);
    // A picture made for a denser screen has the same drawn size as at 100 %.
    for (const qreal Dpr : {1.5, 2.0}) {
        // The pixel size grows with the ratio, 54 or 72 pixels, while the expected drawn size
        // stays 18, so the ratio is taken into account before halving.
        QImage Dense(QSize(36, 36) * Dpr, QImage::Format_ARGB32);
        Dense.fill(Qt::red);
        Dense.setDevicePixelRatio(Dpr);
        Button.SetIcon(Dense);
        QCOMPARE(Button.IconWidth(), 18.0);
        QCOMPARE(Button.IconHeight(), 18.0);
    }
    // Restores the 60 x 20 image so that the check below can count its 30 x 10 tinted pixels.
    Button.SetIcon(Wide);

    // An empty text with an icon draws only the rectangle and the icon.
    Button.resize(40, 40);
    Button.SetIconPosition(TKvB2IconPosition::kvb2ipCenter);
    Button.SetIconTint(true);
    Button.SetUpColors(GreenButtonColors);
    const QImage Image = Button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The tinted icon accounts for exactly 30 * 10 = 300 white pixels. Any text or white edge
    // pixel would change the count.
    QCOMPARE(CountPixels(Image, QRect(0, 0, 40, 40), 0xFFFFFFFF), 30 * 10);
}

void TestKvButton2::hoverSwitch()
{
    TKvButton2 Button;
    Hover(Button);
    // Without SetHover(true) the enter event must leave the button unhovered.
    QVERIFY(!Button.IsHovered()); // Hover off: the mouse changes nothing
    Button.SetHover(true);
    Hover(Button);
    QVERIFY(Button.IsHovered());
    Leave(Button);
    QVERIFY(!Button.IsHovered());
    Hover(Button);
    Button.SetHover(false); // clears the hover look at once
    QVERIFY(!Button.IsHovered());
    // Switching hover off while the mouse is inside must drop back to the normal background at
    // once, not wait for a Leave event.
    QCOMPARE(Button.ColorSettings().GetColor(), 0xFFC0C0C0u);
}

void TestKvButton2::groups()
{
    QWidget Window;
    QWidget Bar(&Window);
    QWidget OtherBar(&Window);
    // Group membership follows the window, not the parent control.
    TKvButton2 Library(&Bar), MyBooks(&OtherBar), Lonely(&Window), Plain(&Window);
    Library.SetIsPressed(true);
    Library.SetGroupName("tabBar");
    // "tabBar" and "TABBAR" end up in one group of 2, so names are matched without regard to case.
    MyBooks.SetGroupName("TABBAR");
    Lonely.SetGroupName("single");
    QCOMPARE(Library.GroupCount(), 2);
    QCOMPARE(Lonely.GroupCount(), 1);

    bool PressedInHandler = false;
    // The handler records the pressed state during the Clicked signal, to prove the group switch
    // happens before the signal is emitted.
    connect(&MyBooks, &TKvButton2::Clicked, &MyBooks,
            [&] { PressedInHandler = MyBooks.IsPressed(); });

    // Clicking the pressed member of a group of two does not un-press it, so one member stays
    // pressed.
    Library.Click(); // the pressed button stays pressed
    QVERIFY(Library.IsPressed());
    QVERIFY(!MyBooks.IsPressed());
    MyBooks.Click(); // the other one moves the pressed state, before the handler runs
    QVERIFY(PressedInHandler);
    QVERIFY(MyBooks.IsPressed());
    QVERIFY(!Library.IsPressed());
    MyBooks.Click();
    QVERIFY(MyBooks.IsPressed());

    // Pressing from code un-presses the rest of the group too.
    Library.SetIsPressed(true);
    QVERIFY(!MyBooks.IsPressed());

    // A group with one member acts as a toggle: each click flips the pressed state.
    Lonely.Click();
    QVERIFY(Lonely.IsPressed());
    Lonely.Click();
    QVERIFY(!Lonely.IsPressed());

    QSignalSpy PlainClicks(&Plain, &TKvButton2::Clicked);
    Plain.Click();
    // The Clicked signal is still emitted once for a button outside any group.
    QVERIFY(!Plain.IsPressed()); // no group: only code sets the pressed state
    QCOMPARE(PlainClicks.count(), 1);
    Plain.SetIsPressed(true);
    Plain.Click();
    QVERIFY(Plain.IsPressed());

    // Joining a group while pressed un-presses the others.
    Lonely.SetIsPressed(true);
    // "TabBar" matches the existing group by case, which grows to 3 members, and Lonely's pressed
    // state pushes Library out.
    Lonely.SetGroupName("TabBar");
    QVERIFY(!Library.IsPressed());
    QCOMPARE(MyBooks.GroupCount(), 3);
}

void TestKvButton2::groupIsTheWindow()
{
    QWidget Main;
    TKvButton2 InMain(&Main);
    QDialog Dialog(&Main); // a window of its own, though a child of the main window
    TKvButton2 InDialog(&Dialog);
    InMain.SetGroupName("g");
    InDialog.SetGroupName("g");
    QCOMPARE(InMain.GroupCount(), 1);
    QCOMPARE(InDialog.GroupCount(), 1);
    InMain.SetIsPressed(true);
    // Pressing the dialog's button must leave the main window's button pressed, because the dialog
    // is a separate window.
    InDialog.SetIsPressed(true);
    QVERIFY(InMain.IsPressed());
}

void TestKvButton2::disabled()
{
    QWidget Window;
    TKvButton2 A(&Window), B(&Window);
    A.SetGroupName("g");
    B.SetGroupName("g");
    A.SetIsPressed(true);
    // B is disabled while A holds the group's pressed state, and both the direct Click() and a
    // mouse click are sent to it.
    B.setEnabled(false);
    QSignalSpy Clicks(&B, &TKvButton2::Clicked);
    B.Click();
    QTest::mouseClick(&B, Qt::LeftButton);
    QVERIFY(!B.IsPressed());
    QVERIFY(A.IsPressed());
    // A disabled button emits no Clicked signal for either path.
    QCOMPARE(Clicks.count(), 0);
    // Drawn faded: green at 60 % over the window's background.
    B.resize(100, 30);
    B.SetUpColors(GreenButtonColors);
    const QImage Image = B.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor Back = B.palette().color(QPalette::Window);
    // The expected channel is 60 % of the green preset's value plus 40 % of the palette's window
    // colour. A tolerance of 1.5 allows for rounding in the blend.
    QVERIFY(qAbs(qRed(Image.pixel(50, 5)) - (0x89 * 0.6 + Back.red() * 0.4)) <= 1.5);
    QVERIFY(qAbs(qGreen(Image.pixel(50, 5)) - (0xBA * 0.6 + Back.green() * 0.4)) <= 1.5);

    // A leaves "g" before being disabled and joins "solo" while still pressed, so the final
    // Click() is checked on a one-member toggle.
    A.SetGroupName("");
    A.setEnabled(false);
    A.SetGroupName("solo");
    A.Click();
    QVERIFY(A.IsPressed()); // a disabled toggle does not toggle either
}

void TestKvButton2::mouseClick()
{
    TKvButton2 Button;
    Button.resize(100, 25);
    Button.SetGroupName("solo");
    // The button is shown as its own window and exposed before QTest sends mouse events to it.
    Button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Button));
    QSignalSpy Clicks(&Button, &TKvButton2::Clicked);
    QTest::mouseClick(&Button, Qt::LeftButton);
    QCOMPARE(Clicks.count(), 1);
    QVERIFY(Button.IsPressed());
    // Only the left button clicks: a right click leaves the count at 1.
    QTest::mouseClick(&Button, Qt::RightButton);
    QCOMPARE(Clicks.count(), 1);
    // Pressed inside, released outside: no click.
    QTest::mousePress(&Button, Qt::LeftButton, {}, QPoint(10, 10));
    // x 150 lies outside the 100 px width, so this press-and-release pair must not count as a
    // click.
    QTest::mouseRelease(&Button, Qt::LeftButton, {}, QPoint(150, 10));
    QCOMPARE(Clicks.count(), 1);
    QVERIFY(Button.IsPressed());
}

void TestKvButton2::keyboardAndAccessibility()
{
    QWidget Window;
    QWidget First(&Window);
    // First takes focus first, so the Tab key press shows that the button itself is in the tab
    // chain.
    First.setFocusPolicy(Qt::StrongFocus);
    TKvButton2 Button(&Window);
    Button.SetText("Zavřít");
    Window.show();
    QVERIFY(QTest::qWaitForWindowActive(&Window));
    First.setFocus();
    QTest::keyClick(&First, Qt::Key_Tab);
    QVERIFY(Button.hasFocus());

    QSignalSpy Clicks(&Button, &TKvButton2::Clicked);
    QTest::keyClick(&Button, Qt::Key_Space);
    QCOMPARE(Clicks.count(), 1);
    // Return and Enter each click once more, bringing the count to 3, while an ordinary letter
    // does nothing.
    QTest::keyClick(&Button, Qt::Key_Return);
    QTest::keyClick(&Button, Qt::Key_Enter);
    QCOMPARE(Clicks.count(), 3);
    QTest::keyClick(&Button, Qt::Key_A);
    QCOMPARE(Clicks.count(), 3);

    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(&Button);
    QVERIFY(Accessible);
    QCOMPARE(Accessible->role(), QAccessible::Button);
    // The accessible name follows the text and changes when SetText changes it.
    QCOMPARE(Accessible->text(QAccessible::Name), QString("Zavřít"));
    Button.SetText("Stáhnout");
    QCOMPARE(Accessible->text(QAccessible::Name), QString("Stáhnout"));
    QVERIFY(!Accessible->state().checkable);
    Button.SetGroupName("solo");
    // The button is reported as checkable only once it joins a group.
    QVERIFY(Accessible->state().checkable);
    // The accessible press action goes through the same click path: it emits Clicked and presses
    // the one-member group's button.
    Accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(Clicks.count(), 4);
    QVERIFY(Accessible->state().checked);
}

void TestKvButton2::translation()
{
    // The language object is shared, so setting the tables and language here affects every button
    // that translates its text.
    TKvLang* Lang = TKvLang::Active();
    Lang->SetTables(TKvLang::BuiltInTable());
    Lang->SetLang("cs");
    TKvButton2 Button;
    Button.SetText("Zavřít");
    QCOMPARE(Button.DisplayText(), QString("Zavřít"));
    Lang->SetLang("en");
    // DisplayText follows the active language at once, while Text() keeps the string that was set.
    QCOMPARE(Button.DisplayText(), QString("Close"));
    QCOMPARE(Button.Text(), QString("Zavřít"));
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(&Button);
    // The accessible name uses the translated display text, not the raw text.
    QCOMPARE(Accessible->text(QAccessible::Name), QString("Close"));
    Button.SetText("Stáhnout");
    QCOMPARE(Button.DisplayText(), QString("Download"));
    Button.SetAutoTranslate(false);
    // With auto-translation off, the raw text is shown even in English.
    QCOMPARE(Button.DisplayText(), QString("Stáhnout"));
    // Switches back to "cs" so that the English setting does not carry over into the slots that
    // run after this one.
    Lang->SetLang("cs");
}

// A sheet of every preset in every state and of the icon positions, for a person to look at.
void TestKvButton2::screenshot()
{
    // A 36-pixel black ring and stroke on transparent, so tinting can recolour it and it is drawn
    // at 18 px.
    QImage Glyph(36, 36, QImage::Format_ARGB32);
    Glyph.fill(Qt::transparent);
    {
        QPainter Painter(&Glyph);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(QPen(Qt::black, 5));
        Painter.drawEllipse(QRectF(5, 5, 26, 26));
        Painter.drawLine(18, 10, 18, 26);
    }
    // Each row pairs a preset with the bar colour it is shown on, so transparent presets show
    // against a realistic background.
    struct TRow
    {
        const char* Name;
        TKvB2ColorSettings Colors;
        QColor Bar;
    };
    const TRow Rows[] = {
        {"initial", TKvButton2().ColorSettings().Colors(), Qt::white},
        {"nav", NavButtonColors, QColor(0x12, 0x62, 0xB3)},
        {"tab", TabButtonColors, QColor(0x12, 0x62, 0xB3)},
        {"search", SearchButtonColors, QColor(0xF0, 0xF0, 0xF0)},
        {"green", GreenButtonColors, Qt::white},
        {"link", LinkButtonColors, Qt::white},
    };
    QWidget Sheet;
    // Five 150 px state columns plus a 10 px margin give 760 px across. Six 50 px rows plus 2 * 70
    // px for the 130 px icon-position buttons plus 10 px give 450 px down.
    Sheet.resize(5 * 150 + 10, int(std::size(Rows)) * 50 + 2 * 70 + 10);
    QPalette Palette = Sheet.palette();
    Palette.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    Sheet.setPalette(Palette);
    Sheet.setAutoFillBackground(true);
    const char* States[] = {"normal", "pressed", "hovered", "pressed+hovered", "disabled"};
    int y = 5;
    for (const TRow& Row : Rows) {
        // Bars and buttons are parented to the sheet, so Qt deletes them with the stack-allocated
        // Sheet at the end of the slot.
        auto* Bar = new QWidget(&Sheet);
        Bar->setGeometry(0, y, Sheet.width(), 46);
        QPalette BarPalette = Bar->palette();
        BarPalette.setColor(QPalette::Window, Row.Bar);
        Bar->setPalette(BarPalette);
        Bar->setAutoFillBackground(true);
        // State index 0 is normal, 1 pressed, 2 hovered, 3 pressed and hovered, and 4 disabled,
        // matching the States names used in each label.
        for (int State = 0; State < 5; ++State) {
            auto* Button = new TKvButton2(Bar);
            Button->setGeometry(5 + State * 150, 3, 140, 40);
            Button->SetUpColors(Row.Colors);
            Button->SetIcon(Glyph);
            Button->SetIconTint(true);
            Button->SetText(QString("%1 %2").arg(Row.Name, States[State]));
            Button->SetHover(true);
            Button->SetIsPressed(State == 1 || State == 3);
            if (State == 2 || State == 3)
                Hover(*Button);
            // Disabling is applied last, after the pressed and hover states, so the disabled
            // column is painted faded.
            Button->setEnabled(State != 4);
        }
        y += 50;
    }
    const char* Positions[] = {"Left", "Top", "Center", "TextCenter"};
    for (int Position = 0; Position < 4; ++Position) {
        auto* Button = new TKvButton2(&Sheet);
        // The four 180 px buttons spaced 190 px apart end at 5 + 3 * 190 + 180 = 755, inside the
        // 760 px sheet.
        Button->setGeometry(5 + Position * 190, y, 180, 130);
        Button->SetUpColors(GreenButtonColors);
        Button->SetIcon(Glyph);
        Button->SetIconWidth(29);
        Button->SetIconHeight(29);
        Button->SetIconTint(true);
        // The cast turns 0 to 3 into icon positions in the order of the Positions names.
        Button->SetIconPosition(TKvB2IconPosition(Position));
        Button->SetText(Position == 3
                            ? QString("Ikona TextCenter")
                            : QString("Ikona %1, zalomený text").arg(Positions[Position]));
    }
    // The screenshots folder is created first, and the save result is checked, so a missing or
    // unwritable path fails the test.
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    QVERIFY(Sheet.grab().save(EKV_BUILD_DIR "/screenshots/buttons.png"));
}

// QTEST_MAIN creates the QApplication the widgets need and runs all slots. The moc include
// supplies the Q_OBJECT code for this class, which is declared in the .cpp file.
QTEST_MAIN(TestKvButton2)
#include "tst_kvbutton2.moc"
