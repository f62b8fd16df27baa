/*
 * Pure functions that centre a popover under its anchor, clamp it to the bounds, and convert the
 * arrow's position between a left edge and the panel's signed offset.
 */
#include "app/shell/PopoverPlacement.h"

#include <cmath>

int RoundHalfEven(qreal AValue)
{
    const qreal Floor = std::floor(AValue);
    const qreal Fraction = AValue - Floor;
    if (Fraction > 0.5)
        return int(Floor) + 1;
    if (Fraction < 0.5)
        return int(Floor);
    // A fraction of exactly 0.5 goes to the even integer: 2.5 gives 2, 3.5 gives 4.
    return std::fmod(Floor, 2) == 0 ? int(Floor) : int(Floor) + 1;
}

TPopoverPlacement PlacePopover(const QRect& AAnchor, const QSize& APopover, const QRect& ABounds,
                               int AMargin, qreal ACalloutWidth, qreal ACornerRadius)
{
    const qreal AnchorCenter = AAnchor.x() + AAnchor.width() / qreal(2);
    const int Width = APopover.width();
    int Left = RoundHalfEven(AnchorCenter - Width / qreal(2));
    const int MaxLeft = ABounds.x() + ABounds.width() - AMargin - Width;
    const int MinLeft = ABounds.x() + AMargin;
    // MaxLeft is applied first, so for a popover wider than the room MinLeft wins. With bounds 0
    // to 300, margin 10, width 100 and anchor centre 290, Left 240 is clamped to 190.
    if (Left > MaxLeft)
        Left = MaxLeft;
    if (Left < MinLeft)
        Left = MinLeft;

    TPopoverPlacement Placement;
    Placement.TopLeft = QPoint(Left, AAnchor.y() + AAnchor.height());

    // The arrow stays on the straight part of the top edge, between the rounded corners.
    const qreal Inset = qMax<qreal>(ACornerRadius, 1);
    const qreal MinArrow = Inset;
    const qreal MaxArrow = qMax(MinArrow, Width - Inset - ACalloutWidth);
    const qreal ArrowLeft = qBound(MinArrow, AnchorCenter - Left - ACalloutWidth / 2, MaxArrow);
    Placement.ArrowCenterX = ArrowLeft + ACalloutWidth / 2;
    Placement.CalloutOffset = CalloutOffsetFor(ArrowLeft, Width, ACalloutWidth);
    return Placement;
}

qreal CalloutOffsetFor(qreal ACalloutLeft, qreal APanelWidth, qreal ACalloutWidth)
{
    const qreal Centred = (APanelWidth - ACalloutWidth) / 2;
    // Within half a unit of centre the offset is 0, so rounding leaves a centred arrow centred;
    // other offsets are at least 1 in size, since 0 means centred.
    if (qAbs(ACalloutLeft - Centred) <= 0.5)
        return 0;
    if (ACalloutLeft < Centred)
        return qMax<qreal>(ACalloutLeft, 1);
    return -qMax<qreal>(APanelWidth - ACalloutLeft - ACalloutWidth, 1);
}

qreal CalloutLeft(qreal ACalloutOffset, qreal APanelWidth, qreal ACalloutWidth)
{
    if (ACalloutOffset > 0)
        return ACalloutOffset;
    if (ACalloutOffset < 0)
        return APanelWidth + ACalloutOffset - ACalloutWidth;
    return (APanelWidth - ACalloutWidth) / 2;
}
