/*
 * Paints a solid fill and, unless the stroke colour is fully transparent, a one-pixel line across
 * the top or bottom edge.
 */
#include "ui/ColorRect.h"

#include <QPainter>

TColorRect::TColorRect(QWidget* AParent) : QWidget(AParent) {}

void TColorRect::SetFill(QColor AColor)
{
    FFill = AColor;
    update();
}

void TColorRect::SetStroke(QColor AColor, Qt::Edge ASide)
{
    FStroke = AColor;
    FSide = ASide;
    update();
}

void TColorRect::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), FFill);
    if (FStroke.alpha() == 0)
        return;
    const int y = FSide == Qt::TopEdge ? 0 : height() - 1;
    p.fillRect(QRect(0, y, width(), 1), FStroke);
}
