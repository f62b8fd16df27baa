/*
 * Keeps the panel's arrow and corner settings, builds its outline from them and paints it. Each
 * setter repaints, and those that change the shape also emit OutlineChanged so that a listener can
 * recut its window. The arrow's length doubles as the top contents margin, which the constructor
 * and SetCalloutLength keep in step.
 */
#include "app/shell/CalloutPanel.h"

#include "app/shell/PopoverPlacement.h"

#include <QPainter>
#include <QPainterPath>

TCalloutPanel::TCalloutPanel(QWidget* AParent) : QWidget(AParent)
{
    setContentsMargins(0, int(FCalloutLength), 0, 0);
}

void TCalloutPanel::SetCalloutOffset(qreal AValue)
{
    // An unchanged offset neither repaints nor emits OutlineChanged, so setting the same offset
    // again costs nothing.
    if (FCalloutOffset == AValue)
        return;
    FCalloutOffset = AValue;
    update();
    emit OutlineChanged();
}

void TCalloutPanel::SetCalloutWidth(qreal AValue)
{
    FCalloutWidth = AValue;
    update();
    emit OutlineChanged();
}

void TCalloutPanel::SetCalloutLength(qreal AValue)
{
    FCalloutLength = AValue;
    QMargins Margins = contentsMargins();
    Margins.setTop(int(AValue));
    setContentsMargins(Margins);
    update();
    emit OutlineChanged();
}

void TCalloutPanel::SetRadius(qreal AValue)
{
    FRadius = AValue;
    update();
    emit OutlineChanged();
}

void TCalloutPanel::SetFillColor(const QColor& AValue)
{
    FFillColor = AValue;
    update();
}

void TCalloutPanel::SetStrokeColor(const QColor& AValue)
{
    FStrokeColor = AValue;
    update();
}

qreal TCalloutPanel::CalloutLeft() const
{
    return ::CalloutLeft(FCalloutOffset, width(), FCalloutWidth);
}

QPainterPath TCalloutPanel::Outline(qreal AInset) const
{
    // The body starts below the arrow's length, so the arrow's tip at AInset lands on the widget's
    // top edge; with length 11 and inset 0.5 the body's top is at 11.5.
    const QRectF Body = QRectF(rect()).adjusted(AInset, FCalloutLength + AInset, -AInset, -AInset);
    QPainterPath Path;
    Path.addRoundedRect(Body, FRadius, FRadius);
    const qreal Left = CalloutLeft();
    QPainterPath Arrow;
    // The arrow's base sits one unit inside the body, so the union merges both shapes into one
    // with no seam along the top edge.
    Arrow.moveTo(Left, Body.top() + 1);
    Arrow.lineTo(Left + FCalloutWidth / 2, AInset);
    Arrow.lineTo(Left + FCalloutWidth, Body.top() + 1);
    Arrow.closeSubpath();
    return Path.united(Arrow).simplified();
}

void TCalloutPanel::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    emit OutlineChanged();
}

void TCalloutPanel::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(FStrokeColor, 1));
    Painter.setBrush(FFillColor);
    // Half a unit inside, so that the one-unit outline is sharp and not cut off.
    Painter.drawPath(Outline(0.5));
}
