#include "PageTheme.h"

#include <algorithm>
#include <array>

namespace {

// Sepia paper: white becomes it, black stays black, every colour between is scaled by it.
constexpr int SepiaR = 0xF4, SepiaG = 0xEA, SepiaB = 0xD5;

} // namespace

QString TPageThemes::Name(TPageTheme ATheme)
{
    switch (ATheme) {
    case TPageTheme::Sepia:
        return QStringLiteral("sepia");
    case TPageTheme::Night:
        return QStringLiteral("night");
    case TPageTheme::Day:
        break;
    }
    return QStringLiteral("day");
}

TPageTheme TPageThemes::FromName(const QString& AName)
{
    if (AName == QLatin1String("sepia"))
        return TPageTheme::Sepia;
    if (AName == QLatin1String("night"))
        return TPageTheme::Night;
    return TPageTheme::Day;
}

QRgb TPageThemes::Paper(TPageTheme ATheme)
{
    switch (ATheme) {
    case TPageTheme::Sepia:
        return qRgb(SepiaR, SepiaG, SepiaB);
    case TPageTheme::Night:
        return qRgb(0, 0, 0);
    case TPageTheme::Day:
        break;
    }
    return qRgb(255, 255, 255);
}

QRgb TPageThemes::Surround(TPageTheme ATheme)
{
    switch (ATheme) {
    case TPageTheme::Sepia:
        return qRgb(0x4A, 0x42, 0x38);
    case TPageTheme::Night:
        return qRgb(0x26, 0x26, 0x26);
    case TPageTheme::Day:
        break;
    }
    return qRgb(0x3C, 0x3C, 0x3C);
}

void TPageThemes::Apply(QImage& AImage, TPageTheme ATheme)
{
    if (ATheme == TPageTheme::Day || AImage.isNull())
        return;
    if (AImage.format() != QImage::Format_RGB32 && AImage.format() != QImage::Format_ARGB32 &&
        AImage.format() != QImage::Format_ARGB32_Premultiplied)
        AImage.convertTo(QImage::Format_ARGB32_Premultiplied);
    const bool premultiplied = AImage.format() == QImage::Format_ARGB32_Premultiplied;
    // One loop per theme, the colour arithmetic of sepia from tables: a page is millions of
    // pixels and is recoloured on every drawing.
    if (ATheme == TPageTheme::Sepia) {
        // Scaling is linear, so premultiplied channels scale as straight ones do.
        std::array<uchar, 256> red{}, green{}, blue{};
        for (int c = 0; c < 256; ++c) {
            red[c] = uchar(c * SepiaR / 255);
            green[c] = uchar(c * SepiaG / 255);
            blue[c] = uchar(c * SepiaB / 255);
        }
        for (int y = 0; y < AImage.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(AImage.scanLine(y));
            for (int x = 0; x < AImage.width(); ++x) {
                const QRgb p = line[x];
                line[x] = qRgba(red[qRed(p)], green[qGreen(p)], blue[qBlue(p)], qAlpha(p));
            }
        }
        return;
    }
    for (int y = 0; y < AImage.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(AImage.scanLine(y));
        for (int x = 0; x < AImage.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // Premultiplied channels run to alpha, not 255.
            const int full = premultiplied ? a : 255;
            // In HSL, lightness L -> 1 - L with hue and saturation kept moves every channel by
            // (1 - max - min): the chroma, and so the hue, stay as they were.
            const int shift = full - std::max({r, g, b}) - std::min({r, g, b});
            line[x] = qRgba(r + shift, g + shift, b + shift, a);
        }
    }
}
