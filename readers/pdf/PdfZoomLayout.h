// Where the page view goes inside the page area for each zoom item. Pure arithmetic, so the
// window only applies the result.
#pragma once

#include <QRect>
#include <QSize>
#include <QSizeF>

struct TPdfZoomPlacement
{
    QRect Bounds;      // the page view, in content coordinates of the scroll area
    QSize ContentSize; // the scrollable content that holds it
};

class TPdfZoomLayout
{
public:
    enum TZoomItem
    {
        Zoom100 = 0,
        Zoom125,
        Zoom150,
        Zoom200,
        FitPage,
        FitWidth,
        ItemCount
    };

    // Factor of a fixed item; 1 for the fit items and for "nothing selected" (-1).
    static double Factor(int AItem);
    // APagePt: the page in points; AOuter: the scroll area's outer size; AScrollBar: the extent a
    // scroll bar takes from the client area when it shows.
    static TPdfZoomPlacement Compute(int AItem, QSizeF APagePt, QSize AOuter, int AScrollBar);
    // The client area that a content of ASize leaves inside AOuter (scroll bars as needed).
    static QSize ClientFor(QSize ASize, QSize AOuter, int AScrollBar);
    // A page fitted into AFrame and centred in it (thumbnails).
    static QRect FitCentred(QSizeF APagePt, QSize AFrame);
    static bool ZoomOutEnabled(int AItem) { return AItem >= Zoom125 && AItem <= Zoom200; }
    static bool ZoomInEnabled(int AItem) { return AItem < Zoom200; }
    // Nearest integer, halves to the even neighbour.
    static int RoundEven(double AValue);
};
