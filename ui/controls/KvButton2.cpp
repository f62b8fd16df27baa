/*
 * Draws and drives a self-painted button: paintEvent fills and outlines a rounded rectangle, lays
 * out the icon and text through CalcIconAndTextRects, and takes every colour and font from
 * FColorSettings for the current hover or pressed state. Mouse, Return, Enter and Space all end in
 * Click, which updates the toggle or group state before emitting Clicked. Group members are found
 * afresh on each call by scanning the window's TKvButton2 children for the same group name. A
 * screen-reader interface, installed on first construction, reports the name, checked state and
 * press action.
 */
#include "ui/controls/KvButton2.h"

#include "app/core/KvLang.h"
#include "app/core/PlatformExtensions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Screen readers see a push button (checkable when it belongs to a group) named after its text.
class TKvButton2Accessible : public QAccessibleWidget
{
public:
    // Reports the widget in the push-button role.
    explicit TKvButton2Accessible(TKvButton2* AButton)
        : QAccessibleWidget(AButton, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text AType) const override
    {
        if (AType == QAccessible::Name) {
            const QString Name = widget()->accessibleName();
            // An explicit accessible name wins; otherwise the text as shown, translated when
            // AutoTranslate is on.
            return Name.isEmpty() ? Button()->DisplayText() : Name;
        }
        return QAccessibleWidget::text(AType);
    }

    QAccessible::State state() const override
    {
        QAccessible::State State = QAccessibleWidget::state();
        // Only group buttons expose a checked state, since only they keep IsPressed between
        // clicks.
        if (!Button()->GroupName().isEmpty()) {
            State.checkable = true;
            State.checked = Button()->IsPressed();
        }
        return State;
    }

    QStringList actionNames() const override
    {
        // The press action is listed first, ahead of the widget's own actions.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& AName) override
    {
        // Goes through Click, so a disabled button ignores the action just as it ignores the
        // mouse.
        if (AName == pressAction())
            Button()->Click();
        else
            QAccessibleWidget::doAction(AName);
    }

private:
    TKvButton2* Button() const { return static_cast<TKvButton2*>(widget()); }
};

constexpr qreal DisabledOpacity = 0.6;

QAccessibleInterface* KvButton2AccessibleFactory(const QString& AClassName, QObject* AObject)
{
    // Anything but this class name gets nullptr, leaving other widgets to their usual interfaces.
    if (AClassName == QLatin1String("TKvButton2") && AObject && AObject->isWidgetType())
        return new TKvButton2Accessible(static_cast<TKvButton2*>(AObject));
    return nullptr;
}

} // namespace

TKvButton2::TKvButton2(QWidget* AParent) : QWidget(AParent), FColorSettings(this)
{
    // The static local runs the lambda once per process, on the first button built, so the factory
    // is installed a single time however many buttons exist.
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(KvButton2AccessibleFactory);
        return true;
    }();
    Q_UNUSED(FactoryInstalled);
    // Tab reaches the button; a mouse click does not take the focus from e.g. a search field.
    setFocusPolicy(Qt::TabFocus);
    // The text is kept as set and shown in the active language, also after a change of it.
    connect(TKvLang::Active(), &TKvLang::ActiveTableChanged, this, [this] { TextChanged(); });
    // Same size as sizeHint.
    resize(100, 25);
}

TKvButton2::~TKvButton2() = default;

void TKvButton2::SetColorSettings(const TKvB2ColorSettingsObj& AValue)
{
    // AValue writes into this button's settings inside an update bracket, so the button repaints
    // once.
    AValue.AssignTo(FColorSettings);
}

void TKvButton2::SetUpColors(const TKvB2ColorSettings& AColors)
{
    FColorSettings.SetUpColors(AColors);
}

void TKvButton2::SetText(const QString& AValue)
{
    if (FText == AValue)
        return;
    FText = AValue;
    TextChanged();
}

QString TKvButton2::DisplayText() const
{
    // An empty text is returned as is, without a translation lookup.
    return FAutoTranslate && !FText.isEmpty() ? TranslateText(FText) : FText;
}

void TKvButton2::SetAutoTranslate(bool AValue)
{
    if (FAutoTranslate == AValue)
        return;
    FAutoTranslate = AValue;
    TextChanged();
}

void TKvButton2::TextChanged()
{
    // Screen readers hear of the new name only when accessibility is active; the repaint happens
    // either way.
    if (QAccessible::isActive()) {
        QAccessibleEvent Event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&Event);
    }
    update();
}

void TKvButton2::SetIcon(const QImage& AValue)
{
    FIcon = AValue;
    IconChanged();
}

void TKvButton2::IconChanged()
{
    // Half the picture's logical size: a picture made for a high-density screen carries its
    // pixel ratio and must not grow the icon.
    const QSizeF Logical = FIcon.deviceIndependentSize();
    // Example: a 64 x 64 image with pixel ratio 1 gives a 32 x 32 icon; the same image at ratio 2
    // has a logical size of 32 x 32 and gives 16 x 16.
    FIconWidth = Logical.width() / 2;
    FIconHeight = Logical.height() / 2;
    // The icon size feeds layout, so geometry is refreshed as well as the picture.
    updateGeometry();
    update();
}

void TKvButton2::SetIconTint(bool AValue)
{
    if (FIconTint == AValue)
        return;
    FIconTint = AValue;
    update();
}

void TKvButton2::SetIconWidth(qreal AValue)
{
    if (FIconWidth == AValue)
        return;
    FIconWidth = AValue;
    updateGeometry();
    update();
}

void TKvButton2::SetIconHeight(qreal AValue)
{
    if (FIconHeight == AValue)
        return;
    FIconHeight = AValue;
    updateGeometry();
    update();
}

void TKvButton2::SetIconPosition(TKvB2IconPosition AValue)
{
    if (FIconPosition == AValue)
        return;
    FIconPosition = AValue;
    update();
}

void TKvButton2::SetRadius(qreal AValue)
{
    if (FRadius == AValue)
        return;
    FRadius = AValue;
    update();
}

void TKvButton2::SetIsPressed(bool AValue)
{
    // The old value decides whether the accessibility event is sent; the repaint happens on every
    // call.
    const bool Was = FIsPressed;
    FIsPressed = AValue;
    update();
    if (Was != AValue && QAccessible::isActive()) {
        QAccessible::State Changed;
        Changed.checked = true;
        QAccessibleStateChangeEvent Event(this, Changed);
        QAccessible::updateAccessibility(&Event);
    }
    // Pressing a group button unpresses the others; their own SetIsPressed(false) calls stop there
    // because they are not pressed.
    if (!FGroupName.isEmpty() && FIsPressed)
        UnpressGroup();
}

void TKvButton2::SetGroupName(const QString& AValue)
{
    FGroupName = AValue;
    // Joining a group while pressed makes this button the pressed one of that group.
    if (!FGroupName.isEmpty() && FIsPressed)
        UnpressGroup();
}

void TKvButton2::SetHover(bool AValue)
{
    if (FHover == AValue)
        return;
    FHover = AValue;
    // Turning hover off also ends a hover in progress, so the button does not keep its hover look.
    if (!FHover)
        FIsHovered = false;
    update();
}

void TKvButton2::SetIsHovered(bool AValue)
{
    if (FIsHovered == AValue)
        return;
    FIsHovered = AValue;
    update();
}

QList<TKvButton2*> TKvButton2::GroupMembers() const
{
    QList<TKvButton2*> Members;
    if (FGroupName.isEmpty())
        return Members;
    // findChildren reaches every descendant of the top-level window, dialogs parented to it
    // included, hence the window check below.
    QWidget* Owner = window();
    const auto Candidates = Owner->findChildren<TKvButton2*>();
    for (TKvButton2* Button : Candidates) {
        // Child windows (dialogs owned by this window) have groups of their own.
        if (Button != this && Button->window() == Owner &&
            Button->FGroupName.compare(FGroupName, Qt::CaseInsensitive) == 0)
            Members.append(Button);
    }
    return Members;
}

int TKvButton2::GroupCount() const
{
    // GroupMembers leaves this button out, so it is added here.
    return int(GroupMembers().size()) + 1;
}

void TKvButton2::UnpressGroup()
{
    // GroupMembers excludes this button, so its own state is left alone.
    for (TKvButton2* Button : GroupMembers())
        Button->SetIsPressed(false);
}

void TKvButton2::Click()
{
    if (!isEnabled())
        return;
    if (!FGroupName.isEmpty())
        SetIsPressed(GroupCount() < 2 ? !FIsPressed : true);
    emit Clicked();
}

TKvB2IconAndTextRects TKvButton2::CalcIconAndTextRects() const
{
    qreal TextWidth = 0;
    // Only the centred layout needs the text width, measured in the current state's font, so other
    // positions skip the metrics.
    if (FIconPosition == TKvB2IconPosition::kvb2ipTextCenter)
        TextWidth = QFontMetricsF(FColorSettings.GetFont()).horizontalAdvance(DisplayText());
    return ::CalcIconAndTextRects(FIconPosition, width(), height(), FIconWidth, FIconHeight,
                                  TextWidth);
}

void TKvButton2::ApplyIconTint(QImage& ABitmap, TKvColor AColor)
{
    // Hands the work to the platform extension object, which gets the image to change in place.
    PlatformExt->TintBitmap(ABitmap, AColor);
}

QSize TKvButton2::sizeHint() const
{
    return QSize(100, 25);
}

void TKvButton2::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    const QRectF R(rect());
    // A disabled button is drawn faded, as the toolkit's controls are.
    if (!isEnabled())
        Painter.setOpacity(DisabledOpacity);

    // The opacity set above for a disabled button applies to everything drawn from here on; NoPen
    // keeps the fill free of an outline of its own, the border being drawn next.
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QColor::fromRgba(FColorSettings.GetColor()));
    Painter.drawRoundedRect(R, FRadius, FRadius);
    // A one-unit line inside the edge, like the fill's outline.
    Painter.setPen(QPen(QColor::fromRgba(FColorSettings.GetColorBorder()), 1));
    Painter.setBrush(Qt::NoBrush);
    // Inset by half a unit so the 1-unit pen lies on whole pixels inside the edge instead of being
    // cut in half by it.
    Painter.drawRoundedRect(R.adjusted(0.5, 0.5, -0.5, -0.5), FRadius, FRadius);

    QRectF TextRect = R;
    bool Exact = false;
    if (!FIcon.isNull()) {
        // The tint goes on a copy so FIcon keeps its own colours for the next paint and for the
        // other states.
        QImage Copy = FIcon;
        if (FIconTint)
            ApplyIconTint(Copy, FColorSettings.GetColorIcon());
        const TKvB2IconAndTextRects Rects = CalcIconAndTextRects();
        TextRect = Rects.Text;
        // Without an icon the text keeps the whole button and Exact stays false.
        Exact = FIconPosition == TKvB2IconPosition::kvb2ipTextCenter;
        Painter.drawImage(Rects.Icon, Copy);
    }

    const QString Shown = DisplayText();
    if (!Shown.isEmpty()) {
        Painter.setFont(FColorSettings.GetFont());
        Painter.setPen(QColor::fromRgba(FColorSettings.GetColorText()));
        int Flags = Qt::AlignCenter | Qt::TextWordWrap;
        // The rectangle is exactly as wide as the text: rounding must not wrap it.
        if (Exact) {
            TextRect.adjust(-1, 0, 1, 0);
            Flags |= Qt::TextDontClip;
        }
        Painter.drawText(TextRect, Flags, Shown);
    }

    // FKeyboardFocus is set in focusInEvent, so focus gained by a mouse click or from code draws
    // no ring.
    if (hasFocus() && FKeyboardFocus) {
        QColor Ring = QColor::fromRgba(FColorSettings.GetColorText());
        Ring.setAlpha(160);
        Painter.setPen(QPen(Ring, 1, Qt::DotLine));
        Painter.setBrush(Qt::NoBrush);
        // Inset 2.5 units with the corner radius cut by 2 to follow the border; clamped at 0 so a
        // square button gets a square ring. Example: radius 6 gives a ring radius of 4.
        Painter.drawRoundedRect(R.adjusted(2.5, 2.5, -2.5, -2.5), qMax<qreal>(FRadius - 2, 0),
                                qMax<qreal>(FRadius - 2, 0));
    }
}

void TKvButton2::enterEvent(QEnterEvent* AEvent)
{
    QWidget::enterEvent(AEvent);
    // Nothing is tracked while the hover look is turned off.
    if (FHover)
        SetIsHovered(true);
}

void TKvButton2::leaveEvent(QEvent* AEvent)
{
    QWidget::leaveEvent(AEvent);
    if (FHover)
        SetIsHovered(false);
}

void TKvButton2::mousePressEvent(QMouseEvent* AEvent)
{
    // Other mouse buttons go to the base class; only the left one can click.
    if (AEvent->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(AEvent);
        return;
    }
    // Marks that the press began on this button; the release handler clicks only when this is set.
    FMouseDown = true;
    AEvent->accept();
}

void TKvButton2::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // A release with no left press begun here is passed on, not treated as a click.
    if (AEvent->button() != Qt::LeftButton || !FMouseDown) {
        QWidget::mouseReleaseEvent(AEvent);
        return;
    }
    FMouseDown = false;
    AEvent->accept();
    // Releasing outside the button cancels the click, as with any push button.
    if (rect().contains(AEvent->position().toPoint()))
        Click();
}

void TKvButton2::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Space:
        // Space clicks on release, like a push button; held-key repeats do not start a new press.
        if (!AEvent->isAutoRepeat())
            FSpaceDown = true;
        AEvent->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Enter click at once on press; repeats are ignored, so holding the key clicks
        // once.
        if (!AEvent->isAutoRepeat())
            Click();
        AEvent->accept();
        return;
    default:
        QWidget::keyPressEvent(AEvent);
    }
}

void TKvButton2::keyReleaseEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Space && !AEvent->isAutoRepeat()) {
        AEvent->accept();
        // Only a Space press seen by this button clicks on release; focus loss and disabling clear
        // the flag.
        if (FSpaceDown) {
            FSpaceDown = false;
            Click();
        }
        return;
    }
    QWidget::keyReleaseEvent(AEvent);
}

void TKvButton2::focusInEvent(QFocusEvent* AEvent)
{
    const Qt::FocusReason Reason = AEvent->reason();
    // The focus ring is for keyboard users only.
    FKeyboardFocus = Reason == Qt::TabFocusReason || Reason == Qt::BacktabFocusReason ||
                     Reason == Qt::ShortcutFocusReason;
    QWidget::focusInEvent(AEvent);
    update();
}

void TKvButton2::focusOutEvent(QFocusEvent* AEvent)
{
    // A Space released after the focus has moved on must not click this button.
    FSpaceDown = false;
    QWidget::focusOutEvent(AEvent);
    update();
}

void TKvButton2::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    // Disabling mid-press drops the pending mouse or Space press, so a later release does not
    // complete it.
    if (AEvent->type() == QEvent::EnabledChange && !isEnabled()) {
        FMouseDown = false;
        FSpaceDown = false;
    }
}
