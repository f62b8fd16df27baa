/*
 * Holds the current page's picture, optional tiles, and the lists of highlights, selection and
 * search hits, all in page points, and repaints on each change. paintEvent lays down the paper,
 * then the tiles or the picture, then the marks scaled from page points to the widget size.
 * Highlights go first, so the selection and then the search hit lie on top. Mouse events are
 * converted to page points and passed on as signals.
 */
#include "PdfPageView.h"

#include "pdf/PdfTiles.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include <cmath>

TPdfPageView::TPdfPageView(QWidget* AParent) : QWidget(AParent)
{
    setMouseTracking(true);
    // The widget fills every exposed pixel itself, starting with the paper colour, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPdfPageView::SetPage(int APage, QSizeF APagePt)
{
    // A new page drops the old picture so it is not shown stretched over a page it does not belong
    // to. The same page keeps its picture until one of the new size arrives.
    if (APage != FPage)
        FImage = QImage();
    FPage = APage;
    FPagePt = APagePt;
    update();
}

void TPdfPageView::SetImage(const QImage& AImage)
{
    FImage = AImage;
    update();
}

void TPdfPageView::SetTheme(TPageTheme ATheme)
{
    FTheme = ATheme;
    update();
}

void TPdfPageView::SetSelection(const QList<QPolygonF>& ABounds)
{
    FSelection = ABounds;
    update();
}

void TPdfPageView::SetFound(const QList<QPolygonF>& ABounds)
{
    FFound = ABounds;
    update();
}

void TPdfPageView::SetTiles(const TPdfTiles* ATiles)
{
    FTiles = ATiles;
    update();
}

bool TPdfPageView::IsTiled() const
{
    // Tiles count only while they hold this page at exactly the current pixel size. After a resize
    // or a page change, the picture is used instead.
    return FTiles && FTiles->Page() == FPage && FTiles->Full() == PixelSize();
}

bool TPdfPageView::HasImage() const
{
    return !FImage.isNull() || (IsTiled() && FTiles->HasPicture(VisibleDeviceRect()));
}

QRect TPdfPageView::VisibleDeviceRect() const
{
    const QRect visible = visibleRegion().boundingRect();
    const qreal dpr = devicePixelRatioF();
    // Example: a visible rect of 100 by 50 at a ratio of 1.5 gives 150 by 75, rounded outward when
    // fractional.
    return QRectF(visible.x() * dpr, visible.y() * dpr, visible.width() * dpr,
                  visible.height() * dpr)
        .toAlignedRect();
}

QSize TPdfPageView::PixelSize() const
{
    const qreal dpr = devicePixelRatioF();
    // Rounded, not truncated: 101 pixels at a ratio of 1.5 gives 152.
    return QSize(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
}

QPointF TPdfPageView::ToPage(QPointF AWidgetPos) const
{
    if (width() <= 0 || height() <= 0)
        return QPointF();
    // Scales linearly: for a widget 600 wide showing a page 612 points wide, x 300 becomes 306. An
    // empty widget maps every position to the origin.
    return QPointF(AWidgetPos.x() * FPagePt.width() / width(),
                   AWidgetPos.y() * FPagePt.height() / height());
}

void TPdfPageView::SetHighlights(const QList<THighlight>& AHighlights)
{
    if (AHighlights.isEmpty() && FHighlights.isEmpty())
        return;
    // Only where highlights were or come is drawn again: the page's picture stays.
    QRectF changed;
    for (const QList<THighlight>* list : {&std::as_const(FHighlights), &AHighlights})
        for (const THighlight& h : *list)
            for (const QPolygonF& poly : h.Bounds)
                changed |= poly.boundingRect();
    FHighlights = AHighlights;
    // Without a page size no scale can be found, and with no bounds there is no area, so the whole
    // widget is repainted.
    if (FPagePt.isEmpty() || changed.isEmpty()) {
        update();
        return;
    }
    const double sx = width() / FPagePt.width();
    const double sy = height() / FPagePt.height();
    // The 4-pixel margin covers the padding that PaintHighlights adds around each line band.
    update(QRectF(changed.x() * sx, changed.y() * sy, changed.width() * sx, changed.height() * sy)
               .toAlignedRect()
               .adjusted(-4, -4, 4, 4));
}

void TPdfPageView::PaintHighlights(QPainter& APainter, const QList<THighlight>& AHighlights,
                                   QSizeF APagePt, const QRectF& ATarget, TPageTheme ATheme)
{
    if (AHighlights.isEmpty() || APagePt.isEmpty())
        return;
    APainter.save();
    APainter.translate(ATarget.topLeft());
    APainter.scale(ATarget.width() / APagePt.width(), ATarget.height() / APagePt.height());
    APainter.setPen(Qt::NoPen);
    // Multiplied, the colour tints the paper and leaves the print dark; at night the dark paper
    // is lit up instead, as the selection is.
    APainter.setCompositionMode(ATheme == TPageTheme::Night ? QPainter::CompositionMode_Screen
                                                            : QPainter::CompositionMode_Multiply);
    for (const THighlight& h : AHighlights) {
        QColor colour = h.Colour;
        if (ATheme == TPageTheme::Night)
            colour = colour.darker(250);
        colour.setAlpha(HighlightAlpha);
        APainter.setBrush(colour);
        // The engine gives the characters' own boxes: joined into one band a line, a little
        // taller than the letters, the words read as marked rather than speckled.
        QList<QRectF> lines;
        for (const QPolygonF& poly : h.Bounds) {
            const QRectF box = poly.boundingRect();
            auto same = std::find_if(lines.begin(), lines.end(), [&](const QRectF& ALine) {
                const double overlap =
                    std::min(ALine.bottom(), box.bottom()) - std::max(ALine.top(), box.top());
                // Boxes join one band when their vertical overlap exceeds half the shorter box.
                // Example: tops 100 and 102 with bottoms 110 and 111 overlap by 8, more than 4.5,
                // so they unite.
                return overlap > 0.5 * std::min(ALine.height(), box.height());
            });
            if (same == lines.end())
                lines.append(box);
            else
                *same = same->united(box);
        }
        for (const QRectF& line : std::as_const(lines)) {
            // A band 10 points tall is padded 1.5 above and below and 0.75 on each side.
            const double pad = line.height() * 0.15;
            APainter.drawRect(line.adjusted(-pad / 2, -pad, pad / 2, pad));
        }
    }
    APainter.restore();
}

void TPdfPageView::PaintBounds(QPainter& APainter, const QList<QPolygonF>& ABounds, QRgb AColor)
{
    if (ABounds.isEmpty() || FPagePt.isEmpty())
        return;
    APainter.save();
    // Bounds are in page points; this scale maps them onto the widget.
    APainter.scale(width() / FPagePt.width(), height() / FPagePt.height());
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(QColor::fromRgba(AColor));
    // By day the default blending lays the half-transparent colours over the page; at night the
    // opaque night colours are screened.
    if (FTheme == TPageTheme::Night)
        APainter.setCompositionMode(QPainter::CompositionMode_Screen);
    for (const QPolygonF& poly : ABounds)
        APainter.drawPolygon(poly);
    APainter.restore();
}

void TPdfPageView::paintEvent(QPaintEvent* AEvent)
{
    QPainter p(this);
    const QRect exposed = AEvent->rect();
    p.fillRect(exposed, QColor::fromRgb(TPageThemes::Paper(FTheme)));
    // The picture, when there is one, stretched where nothing sharper is held yet.
    auto stretched = [&](const QRegion& AWhere) {
        if (FImage.isNull())
            return;
        p.save();
        p.setClipRegion(AWhere, Qt::IntersectClip);
        // Smoothing is used only when the picture's size differs from the view's, so a picture at
        // full size is drawn pixel for pixel.
        p.setRenderHint(QPainter::SmoothPixmapTransform, FImage.size() != PixelSize());
        p.drawImage(rect(), FImage);
        p.restore();
    };
    if (IsTiled()) {
        const qreal dpr = devicePixelRatioF();
        // The tiles paint the exposed area in device pixels, call stretched for what they lack,
        // and return the region still left bare.
        const QRegion left = FTiles->Paint(p,
                                           QRectF(exposed.x() * dpr, exposed.y() * dpr,
                                                  exposed.width() * dpr, exposed.height() * dpr)
                                               .toAlignedRect(),
                                           dpr, stretched);
        if (!(left & exposed).isEmpty())
            emit Uncovered();
    } else if (!FImage.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, FImage.size() != PixelSize());
        p.drawImage(rect(), FImage);
    }
    if (isEnabled()) {
        const bool night = FTheme == TPageTheme::Night;
        PaintHighlights(p, FHighlights, FPagePt, QRectF(rect()), FTheme);
        PaintBounds(p, FSelection, night ? NightSelectionColor : SelectionColor);
        PaintBounds(p, FFound, night ? NightFoundColor : FoundColor);
    }
}

void TPdfPageView::mousePressEvent(QMouseEvent* AEvent)
{
    // The other buttons keep the selection: the right one opens the menu for it.
    if (AEvent->button() != Qt::LeftButton)
        return;
    emit MousePressed(ToPage(AEvent->position()));
}

void TPdfPageView::mouseMoveEvent(QMouseEvent* AEvent)
{
    // With mouse tracking on, moves are reported even when no button is held.
    emit MouseMoved(ToPage(AEvent->position()));
}

void TPdfPageView::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    emit MouseReleased(ToPage(AEvent->position()));
}
