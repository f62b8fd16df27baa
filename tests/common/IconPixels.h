// Pixel checks of icons shared by the window tests.
#pragma once

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QImage>

// The opaque pixels of an action's icon all have the colour AColor.
inline bool IconDrawnIn(const QAction* AAction, const QColor& AColor)
{
    const QImage image =
        AAction->icon().pixmap(QSize(18, 18), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200)
                continue;
            ++opaque;
            if (c.rgb() != AColor.rgb())
                return false;
        }
    return opaque > 0;
}
