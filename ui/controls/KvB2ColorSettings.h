// Colours of a styled button in its three visual states, and the presets the windows use.
#pragma once

#include <QtGlobal>

// ARGB, alpha in the top byte; an alpha of 0 draws nothing.
using TKvColor = quint32;

struct TKvB2ColorSettings
{
    TKvColor Color;
    TKvColor ColorPressed;
    TKvColor ColorHover;
    TKvColor ColorIcon;
    TKvColor ColorIconPressed;
    TKvColor ColorIconHover;
    TKvColor ColorText;
    TKvColor ColorTextPressed;
    TKvColor ColorTextHover;
    TKvColor ColorBorder;
    TKvColor ColorBorderPressed;
    TKvColor ColorBorderHover;

    friend bool operator==(const TKvB2ColorSettings&, const TKvB2ColorSettings&) = default;
};

// Main window top bar: white on the bar, black when pressed or hovered.
inline constexpr TKvB2ColorSettings NavButtonColors = {
    0x00000000, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
    0xFFFFFFFF, 0xFF000000, 0xFF000000, 0x00000000, 0x00000000, 0x00000000};

// Main window tab bar.
inline constexpr TKvB2ColorSettings TabButtonColors = NavButtonColors;

// Icon-only buttons inside the search field.
inline constexpr TKvB2ColorSettings SearchButtonColors = {
    0x00000000, 0x00000000, 0x00000000, 0xFF000000, 0xFF000000, 0xFF000000,
    0xFF000000, 0xFF000000, 0xFF000000, 0x00000000, 0x00000000, 0x00000000};

// Confirming buttons (about box, sign-in and sign-out).
inline constexpr TKvB2ColorSettings GreenButtonColors = {
    0xFF89BA67, 0xFF89BA67, 0xFF89BA67, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000};

// Text links (forgotten password, registration).
inline constexpr TKvB2ColorSettings LinkButtonColors = SearchButtonColors;

// A caption that toggles a mode beside a field: outlined, filled green while on.
inline constexpr TKvB2ColorSettings ToggleButtonColors = {
    0x00000000, 0xFF89BA67, 0x3389BA67, 0xFF000000, 0xFF000000, 0xFF000000,
    0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
