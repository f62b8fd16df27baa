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
    if (FCalloutOffset == AValue)
        return;
    FCalloutOffset = AValue;
    update();
}

void TCalloutPanel::SetCalloutWidth(qreal AValue)
{
    FCalloutWidth = AValue;
    update();
}

void TCalloutPanel::SetCalloutLength(qreal AValue)
{
    FCalloutLength = AValue;
    QMargins Margins = contentsMargins();
    Margins.setTop(int(AValue));
    setContentsMargins(Margins);
    update();
}

void TCalloutPanel::SetRadius(qreal AValue)
{
    FRadius = AValue;
    update();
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

void TCalloutPanel::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit inside, so that the one-unit outline is sharp and not cut off.
    const QRectF Body = QRectF(rect()).adjusted(0.5, FCalloutLength + 0.5, -0.5, -0.5);
    QPainterPath Path;
    Path.addRoundedRect(Body, FRadius, FRadius);
    const qreal Left = CalloutLeft();
    QPainterPath Arrow;
    Arrow.moveTo(Left, Body.top() + 1);
    Arrow.lineTo(Left + FCalloutWidth / 2, 0.5);
    Arrow.lineTo(Left + FCalloutWidth, Body.top() + 1);
    Arrow.closeSubpath();
    Path = Path.united(Arrow).simplified();
    Painter.setPen(QPen(FStrokeColor, 1));
    Painter.setBrush(FFillColor);
    Painter.drawPath(Path);
}
