// The application's logo, drawn from its vector resource at any size.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

class TAppLogo
{
public:
    // ADpr renders for a high-density screen; the pixmap's device size is ASize.
    static QPixmap Pixmap(const QSize& ASize, qreal ADpr = 1.0);
    static QIcon Icon();
    static constexpr const char* Resource = ":/logo_image.svg";
};
