/*
 * Places the icon and the text rectangle inside a button of the given size: the icon sits 10 units
 * from the left or top edge with the text starting one unit past it, or icon and text are centred
 * together.
 */
#include "ui/controls/KvB2IconLayout.h"

TKvB2IconAndTextRects CalcIconAndTextRects(TKvB2IconPosition APosition, qreal AWidth, qreal AHeight,
                                           qreal AIconWidth, qreal AIconHeight, qreal ATextWidth)
{
    const qreal W = AWidth, H = AHeight, iw = AIconWidth, ih = AIconHeight;
    TKvB2IconAndTextRects Rects;
    Rects.Text = QRectF(0, 0, W, H);
    switch (APosition) {
    case TKvB2IconPosition::kvb2ipLeft:
        // Example: a 100 x 25 button with a 16 x 16 icon gets the icon from (10, 4.5) to (26,
        // 20.5) and the text from x 27 to 100.
        Rects.Icon = QRectF(QPointF(10, H / 2 - ih / 2), QPointF(iw + 10, H / 2 + ih / 2));
        Rects.Text.setLeft(iw + 11);
        break;
    case TKvB2IconPosition::kvb2ipTop:
        Rects.Icon = QRectF(QPointF(W / 2 - iw / 2, 10), QPointF(W / 2 + iw / 2, ih + 10));
        Rects.Text.setTop(ih + 11);
        break;
    case TKvB2IconPosition::kvb2ipCenter:
        Rects.Icon = QRectF(QPointF(W / 2 - iw / 2, H / 2 - ih / 2),
                            QPointF(W / 2 + iw / 2, H / 2 + ih / 2));
        break;
    case TKvB2IconPosition::kvb2ipTextCenter: {
        // b is half the width of icon, gap and text together; with W 100, iw 16 and text 40, b is
        // 33.5, the icon spans x 16.5 to 32.5 and the text 43.5 to 83.5, centred on 50.
        const qreal b = (iw + 11 + ATextWidth) / 2;
        Rects.Icon =
            QRectF(QPointF(W / 2 - b, H / 2 - ih / 2), QPointF(W / 2 - b + iw, H / 2 + ih / 2));
        const qreal Left = W / 2 - b + iw + 11;
        Rects.Text = QRectF(QPointF(Left, 0), QPointF(Left + ATextWidth, H));
        break;
    }
    }
    return Rects;
}
