/*
 * Renders the vector logo into transparent pixmaps and collects six square sizes, drawn at device
 * pixel ratio 1, into one icon.
 */
#include "app/shell/AppLogo.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap TAppLogo::Pixmap(const QSize& ASize, qreal ADpr)
{
    QPixmap pixmap(ASize * ADpr);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QString::fromLatin1(Resource));
    // An unreadable resource leaves the pixmap fully transparent.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ADpr);
    return pixmap;
}

QIcon TAppLogo::Icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(Pixmap(QSize(size, size)));
    return icon;
}
