// Reading themes for drawn pages: day (the page as drawn), sepia (warm paper, text and pictures
// toned with it) and night (lightness inverted, hue and saturation kept, so a dark page shows
// light text and photographs stay recognisable).
#pragma once

#include <QImage>
#include <QString>

enum class TPageTheme
{
    Day = 0,
    Sepia = 1,
    Night = 2,
};

namespace TPageThemes {
// The setting's text ("day", "sepia", "night") and back; anything else is day.
QString Name(TPageTheme ATheme);
TPageTheme FromName(const QString& AName);

// Recolours AImage in place (any format; converted to a 32-bit one when it is not).
void Apply(QImage& AImage, TPageTheme ATheme);
// The colour of a page's blank paper under the theme (what Apply makes of white).
QRgb Paper(TPageTheme ATheme);
// The colour of the reader's area around and between pages: dark on every theme, so that the
// page stands out from it, and warm with sepia.
QRgb Surround(TPageTheme ATheme);

// What a reader's menu offers, in its order: the theme, its action's object name, its caption.
struct TChoice
{
    TPageTheme Theme;
    const char* ObjectName;
    const char* Caption;
};
inline constexpr TChoice Choices[] = {{TPageTheme::Day, "actThemeDay", "Den"},
                                      {TPageTheme::Sepia, "actThemeSepia", "Sepie"},
                                      {TPageTheme::Night, "actThemeNight", "Noc"}};
} // namespace TPageThemes
