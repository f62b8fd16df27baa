// Where a popover opens under its anchor control, and where its arrow goes. Pure arithmetic on
// global logical coordinates, so that it can be checked without windows.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

struct TPopoverPlacement
{
    QPoint TopLeft;      // of the popover window
    qreal CalloutOffset; // for TCalloutPanel: 0 centred, > 0 from the left, < 0 from the right
    qreal ArrowCenterX;  // the arrow's tip, in the popover's coordinates
};

// Half-way values go to the even neighbour.
int RoundHalfEven(qreal AValue);

// The popover is centred under AAnchor (its top at the anchor's bottom edge) and then moved
// horizontally so that it keeps AMargin from both sides of ABounds (when it is wider than that
// room, its left side wins). The arrow, ACalloutWidth wide, points at the anchor's centre as far
// as the straight part of the top edge (between the rounded corners of ACornerRadius) allows.
TPopoverPlacement PlacePopover(const QRect& AAnchor, const QSize& APopover, const QRect& ABounds,
                               int AMargin, qreal ACalloutWidth, qreal ACornerRadius);

// The offset that puts the arrow's left edge at ACalloutLeft (never 0 unless centred), and the
// arrow's left edge for an offset.
qreal CalloutOffsetFor(qreal ACalloutLeft, qreal APanelWidth, qreal ACalloutWidth);
qreal CalloutLeft(qreal ACalloutOffset, qreal APanelWidth, qreal ACalloutWidth);

// Inside a window: 15 units from its outer left and right edges.
constexpr int PopoverWindowMargin = 15;
// On the screen: 10 units from its edges.
constexpr int PopoverScreenMargin = 10;
