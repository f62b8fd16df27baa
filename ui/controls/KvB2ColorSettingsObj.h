// The colours and fonts of one TKvButton2 in its normal, pressed and hovered states.
// Every change repaints the owning button; changes between BeginUpdate and EndUpdate repaint
// it once at the end.
#pragma once

#include "ui/controls/KvB2ColorSettings.h"

#include <QFont>

class TKvButton2;

class TKvB2ColorSettingsObj
{
public:
    explicit TKvB2ColorSettingsObj(TKvButton2* AKvButton = nullptr);
    TKvB2ColorSettingsObj(const TKvB2ColorSettingsObj&) = delete;
    TKvB2ColorSettingsObj& operator=(const TKvB2ColorSettingsObj&) = delete;

    void BeginUpdate();
    void EndUpdate();
    void Changed();

    // Copies the colours and fonts into ATarget, which repaints its button once.
    void AssignTo(TKvB2ColorSettingsObj& ATarget) const;

    // All twelve colours at once; fonts are left alone.
    void SetUpColors(const TKvB2ColorSettings& AColors);
    TKvB2ColorSettings Colors() const;
    // One colour for the normal, pressed and hovered state of a group.
    void SetUpBackgroundColors(TKvColor AColor);
    void SetUpTextColors(TKvColor AColor);
    void SetUpIconColors(TKvColor AColor);
    void SetUpBorderColors(TKvColor AColor);

    // The value for the owning button's current state: hovered wins over pressed.
    TKvColor GetColor() const;
    TKvColor GetColorIcon() const;
    TKvColor GetColorText() const;
    TKvColor GetColorBorder() const;
    QFont GetFont() const;

    TKvButton2* KvButton() const { return FKvButton; }

    TKvColor Color() const { return FColors.Color; }
    TKvColor ColorPressed() const { return FColors.ColorPressed; }
    TKvColor ColorHover() const { return FColors.ColorHover; }
    TKvColor ColorIcon() const { return FColors.ColorIcon; }
    TKvColor ColorIconPressed() const { return FColors.ColorIconPressed; }
    TKvColor ColorIconHover() const { return FColors.ColorIconHover; }
    TKvColor ColorText() const { return FColors.ColorText; }
    TKvColor ColorTextPressed() const { return FColors.ColorTextPressed; }
    TKvColor ColorTextHover() const { return FColors.ColorTextHover; }
    TKvColor ColorBorder() const { return FColors.ColorBorder; }
    TKvColor ColorBorderPressed() const { return FColors.ColorBorderPressed; }
    TKvColor ColorBorderHover() const { return FColors.ColorBorderHover; }
    const QFont& Font() const { return FFont; }
    const QFont& FontPressed() const { return FFontPressed; }
    const QFont& FontHover() const { return FFontHover; }

    void SetColor(TKvColor AValue) { SetField(FColors.Color, AValue); }
    void SetColorPressed(TKvColor AValue) { SetField(FColors.ColorPressed, AValue); }
    void SetColorHover(TKvColor AValue) { SetField(FColors.ColorHover, AValue); }
    void SetColorIcon(TKvColor AValue) { SetField(FColors.ColorIcon, AValue); }
    void SetColorIconPressed(TKvColor AValue) { SetField(FColors.ColorIconPressed, AValue); }
    void SetColorIconHover(TKvColor AValue) { SetField(FColors.ColorIconHover, AValue); }
    void SetColorText(TKvColor AValue) { SetField(FColors.ColorText, AValue); }
    void SetColorTextPressed(TKvColor AValue) { SetField(FColors.ColorTextPressed, AValue); }
    void SetColorTextHover(TKvColor AValue) { SetField(FColors.ColorTextHover, AValue); }
    void SetColorBorder(TKvColor AValue) { SetField(FColors.ColorBorder, AValue); }
    void SetColorBorderPressed(TKvColor AValue) { SetField(FColors.ColorBorderPressed, AValue); }
    void SetColorBorderHover(TKvColor AValue) { SetField(FColors.ColorBorderHover, AValue); }
    void SetFont(const QFont& AFont);
    void SetFontPressed(const QFont& AFont);
    void SetFontHover(const QFont& AFont);

private:
    enum class TState
    {
        Normal,
        Pressed,
        Hover
    };
    TState State() const;
    void SetField(TKvColor& AField, TKvColor AValue);

    TKvButton2* FKvButton;
    int FUpdatingCount = 0;
    TKvB2ColorSettings FColors;
    QFont FFont;
    QFont FFontPressed;
    QFont FFontHover;
};
