/*
 * Holds a button's twelve colours and three fonts, and answers which colour or font to draw with
 * in the button's current state. Each setter stores its value and calls Changed, which repaints
 * the owning button unless a BeginUpdate/EndUpdate bracket is open. Brackets are counted, so only
 * the outermost EndUpdate repaints. Every Get* method goes through State, which reads the button's
 * own hover and pressed flags, so the painter and this object always agree on the state.
 */
#include "ui/controls/KvB2ColorSettingsObj.h"

#include "ui/controls/KvButton2.h"

namespace {
// Silver, grey when pressed or hovered; white lines and text that turn yellow.
constexpr TKvB2ColorSettings InitialColors = {0xFFC0C0C0, 0xFFA9A9A9, 0xFFA9A9A9, 0xFFFFFFFF,
                                              0xFFFFFF00, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00,
                                              0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFF00};
} // namespace

// Starts from the silver preset and asks the button to repaint; with no button, Changed does
// nothing.
TKvB2ColorSettingsObj::TKvB2ColorSettingsObj(TKvButton2* AKvButton)
    : FKvButton(AKvButton), FColors(InitialColors)
{
    Changed();
}

void TKvB2ColorSettingsObj::BeginUpdate()
{
    ++FUpdatingCount;
}

void TKvB2ColorSettingsObj::EndUpdate()
{
    // Clamping at zero means an EndUpdate without a matching BeginUpdate still repaints and leaves
    // the counter at zero rather than negative.
    if (--FUpdatingCount <= 0) {
        FUpdatingCount = 0;
        Changed();
    }
}

void TKvB2ColorSettingsObj::Changed()
{
    // Suppressed while any bracket is open; EndUpdate calls it again once the count is back to
    // zero.
    if (FKvButton && FUpdatingCount <= 0)
        FKvButton->update();
}

void TKvB2ColorSettingsObj::AssignTo(TKvB2ColorSettingsObj& ATarget) const
{
    // Assigning to itself would change nothing but a repaint, so it is skipped.
    if (&ATarget == this)
        return;
    // The bracket turns the four setter calls below into a single repaint of ATarget's button.
    ATarget.BeginUpdate();
    ATarget.SetUpColors(FColors);
    ATarget.SetFont(FFont);
    ATarget.SetFontPressed(FFontPressed);
    ATarget.SetFontHover(FFontHover);
    ATarget.EndUpdate();
}

void TKvB2ColorSettingsObj::SetUpColors(const TKvB2ColorSettings& AColors)
{
    FColors = AColors;
    Changed();
}

TKvB2ColorSettings TKvB2ColorSettingsObj::Colors() const
{
    return FColors;
}

void TKvB2ColorSettingsObj::SetUpBackgroundColors(TKvColor AColor)
{
    // One value for all three states, so the group looks the same normal, pressed and hovered.
    FColors.Color = FColors.ColorPressed = FColors.ColorHover = AColor;
    Changed();
}

void TKvB2ColorSettingsObj::SetUpTextColors(TKvColor AColor)
{
    FColors.ColorText = FColors.ColorTextPressed = FColors.ColorTextHover = AColor;
    Changed();
}

void TKvB2ColorSettingsObj::SetUpIconColors(TKvColor AColor)
{
    FColors.ColorIcon = FColors.ColorIconPressed = FColors.ColorIconHover = AColor;
    Changed();
}

void TKvB2ColorSettingsObj::SetUpBorderColors(TKvColor AColor)
{
    FColors.ColorBorder = FColors.ColorBorderPressed = FColors.ColorBorderHover = AColor;
    Changed();
}

TKvB2ColorSettingsObj::TState TKvB2ColorSettingsObj::State() const
{
    // Without a button there is no hover or press to read, so the normal values are used.
    if (!FKvButton)
        return TState::Normal;
    // Hover is tested first, so a button that is both hovered and pressed draws its hover values,
    // e.g. a pressed group button under the mouse shows ColorHover, not ColorPressed.
    if (FKvButton->IsHovered())
        return TState::Hover;
    if (FKvButton->IsPressed())
        return TState::Pressed;
    return TState::Normal;
}

TKvColor TKvB2ColorSettingsObj::GetColor() const
{
    switch (State()) {
    case TState::Hover:
        return FColors.ColorHover;
    case TState::Pressed:
        return FColors.ColorPressed;
    default:
        return FColors.Color;
    }
}

TKvColor TKvB2ColorSettingsObj::GetColorIcon() const
{
    switch (State()) {
    case TState::Hover:
        return FColors.ColorIconHover;
    case TState::Pressed:
        return FColors.ColorIconPressed;
    default:
        return FColors.ColorIcon;
    }
}

TKvColor TKvB2ColorSettingsObj::GetColorText() const
{
    switch (State()) {
    case TState::Hover:
        return FColors.ColorTextHover;
    case TState::Pressed:
        return FColors.ColorTextPressed;
    default:
        return FColors.ColorText;
    }
}

TKvColor TKvB2ColorSettingsObj::GetColorBorder() const
{
    switch (State()) {
    case TState::Hover:
        return FColors.ColorBorderHover;
    case TState::Pressed:
        return FColors.ColorBorderPressed;
    default:
        return FColors.ColorBorder;
    }
}

QFont TKvB2ColorSettingsObj::GetFont() const
{
    switch (State()) {
    case TState::Hover:
        return FFontHover;
    case TState::Pressed:
        return FFontPressed;
    default:
        return FFont;
    }
}

void TKvB2ColorSettingsObj::SetFont(const QFont& AFont)
{
    FFont = AFont;
    Changed();
}

void TKvB2ColorSettingsObj::SetFontPressed(const QFont& AFont)
{
    FFontPressed = AFont;
    Changed();
}

void TKvB2ColorSettingsObj::SetFontHover(const QFont& AFont)
{
    FFontHover = AFont;
    Changed();
}

void TKvB2ColorSettingsObj::SetField(TKvColor& AField, TKvColor AValue)
{
    // An unchanged value returns early without a repaint; the bulk SetUp* setters above repaint
    // even when nothing changed.
    if (AField == AValue)
        return;
    AField = AValue;
    Changed();
}
