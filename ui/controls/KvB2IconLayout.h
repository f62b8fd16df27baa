// Where a styled button draws its icon and its text.
#pragma once

#include <QRectF>

enum class TKvB2IconPosition
{
    kvb2ipLeft,
    kvb2ipTop,
    kvb2ipCenter,
    kvb2ipTextCenter
};

struct TKvB2IconAndTextRects
{
    QRectF Icon;
    QRectF Text;
};

// AWidth x AHeight is the button, AIconWidth x AIconHeight the drawn icon size, ATextWidth the
// width of the text in the font of the current state (only kvb2ipTextCenter uses it: the icon,
// a gap of 11 and the text are centred together).
TKvB2IconAndTextRects CalcIconAndTextRects(TKvB2IconPosition APosition, qreal AWidth, qreal AHeight,
                                           qreal AIconWidth, qreal AIconHeight, qreal ATextWidth);
