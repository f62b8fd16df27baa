/*
 * Computes where the page view sits for a zoom item and how large the scroll content must be,
 * rounding pixel values half to even. Compute derives the page's size from its points and the
 * item, asks ClientFor which scroll bars that size brings, centres the page in what is left, and
 * makes the content at least as large as that client area. FitCentred does the same fit without
 * scroll bars.
 */
#include "PdfZoomLayout.h"

#include <algorithm>
#include <cmath>

double TPdfZoomLayout::Factor(int AItem)
{
    switch (AItem) {
    case Zoom125:
        return 1.25;
    case Zoom150:
        return 1.5;
    case Zoom200:
        return 2.0;
    default:
        return 1.0;
    }
}

int TPdfZoomLayout::RoundEven(double AValue)
{
    // Example: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(AValue)); // default rounding mode: to nearest even
}

QSize TPdfZoomLayout::ClientFor(QSize ASize, QSize AOuter, int AScrollBar)
{
    // A bar in one direction narrows the other, so that side is checked again against the reduced
    // extent. Example: 790x700 in 800x600 with 16-pixel bars needs a vertical bar, which leaves
    // 784 wide, so a horizontal one too: client 784x584.
    bool needH = ASize.width() > AOuter.width();
    bool needV = ASize.height() > AOuter.height();
    if (needH && !needV)
        needV = ASize.height() > AOuter.height() - AScrollBar;
    if (needV && !needH)
        needH = ASize.width() > AOuter.width() - AScrollBar;
    return QSize(AOuter.width() - (needV ? AScrollBar : 0),
                 AOuter.height() - (needH ? AScrollBar : 0));
}

TPdfZoomPlacement TPdfZoomLayout::Compute(int AItem, QSizeF APagePt, QSize AOuter, int AScrollBar)
{
    TPdfZoomPlacement result;
    const double pw = APagePt.width();
    const double ph = APagePt.height();
    if (pw <= 0 || ph <= 0 || AOuter.isEmpty())
        return result;
    const double sw = AOuter.width();
    const double sh = AOuter.height();
    QRect bounds;
    if (AItem == FitPage) {
        // The area is relatively wider than the page, so the height limits the page and it is
        // centred horizontally.
        if (sw / pw > sh / ph) {
            const int w1 = RoundEven(sh * pw / ph);
            const QSize client = ClientFor(QSize(w1, AOuter.height()), AOuter, AScrollBar);
            bounds = QRect(RoundEven(std::max(0.0, (client.width() - w1) / 2.0)), 0,
                           RoundEven(client.height() * pw / ph), client.height());
        } else {
            const int h1 = RoundEven(sw * ph / pw);
            const QSize client = ClientFor(QSize(AOuter.width(), h1), AOuter, AScrollBar);
            bounds = QRect(0, RoundEven(std::max(0.0, (client.height() - h1) / 2.0)),
                           client.width(), RoundEven(client.width() * ph / pw));
        }
    } else if (AItem == FitWidth) {
        // If the height at full width overflows, the vertical bar is taken off the width and the
        // height is recomputed from the narrower client.
        const int h1 = RoundEven(sw * ph / pw);
        const QSize client = ClientFor(QSize(AOuter.width(), h1), AOuter, AScrollBar);
        bounds = QRect(0, RoundEven(std::max(0.0, (client.height() - h1) / 2.0)), client.width(),
                       RoundEven(client.width() * ph / pw));
    } else {
        const double f = Factor(AItem);
        // Points to pixels at 96 per inch: a 612x792 pt page at Zoom150 is 1224x1584.
        const double w = pw * f * 96.0 / 72.0;
        const double h = ph * f * 96.0 / 72.0;
        const QSize size(RoundEven(w), RoundEven(h));
        const QSize client = ClientFor(size, AOuter, AScrollBar);
        bounds = QRect(QPoint(RoundEven(std::max(0.0, (client.width() - w) / 2.0)),
                              RoundEven(std::max(0.0, (client.height() - h) / 2.0))),
                       size);
    }
    result.Bounds = bounds;
    // The content never shrinks below the client area it ends up with, so a page smaller than
    // the area stays centred in it.
    const QSize need(bounds.right() + 1, bounds.bottom() + 1);
    const QSize client = ClientFor(need, AOuter, AScrollBar);
    result.ContentSize = need.expandedTo(client);
    return result;
}

QRect TPdfZoomLayout::FitCentred(QSizeF APagePt, QSize AFrame)
{
    const double pw = APagePt.width();
    const double ph = APagePt.height();
    if (pw <= 0 || ph <= 0 || AFrame.isEmpty())
        return QRect();
    const double fw = AFrame.width();
    const double fh = AFrame.height();
    // Example: a 612x792 pt page in a 100x100 frame is 77 wide at x 12 (11.5 rounded to even).
    if (fw / pw > fh / ph) {
        const int w = RoundEven(fh * pw / ph);
        return QRect(RoundEven(std::max(0.0, (fw - w) / 2.0)), 0, w, AFrame.height());
    }
    const int h = RoundEven(fw * ph / pw);
    return QRect(0, RoundEven(std::max(0.0, (fh - h) / 2.0)), AFrame.width(), h);
}
