/*
 * Stacks a document's pages in one column for a zoom item and keeps their rectangles, from which
 * the queries are answered. The constructor sizes the pages for the client area, repeats that as
 * scroll bars come in, then places them Gap apart, centred in the content width. Lookups
 * binary-search the ascending page tops through SlotAt.
 */
#include "PdfContinuousLayout.h"

#include "PdfZoomLayout.h"

#include <algorithm>

TPdfContinuousLayout::TPdfContinuousLayout(const QList<QSizeF>& APagePts, int AItem, QSize AOuter,
                                           int AScrollBar)
    : FItem(AItem), FOuter(AOuter), FScrollBar(AScrollBar), FPagePts(APagePts)
{
    if (APagePts.isEmpty() || AOuter.isEmpty())
        return;
    QList<QSize> sizes(APagePts.size());
    auto sizeAll = [&](int AClientW, int AClientH) {
        const int aw = std::max(1, AClientW - 2 * Gap);
        const int ah = std::max(1, AClientH - 2 * Gap);
        for (int i = 0; i < APagePts.size(); ++i) {
            const double pw = APagePts[i].width() > 0 ? APagePts[i].width() : 1;
            const double ph = APagePts[i].height() > 0 ? APagePts[i].height() : 1;
            QSize s;
            // Fit page lets the tighter side decide: in a 784×584 area a 612×792-point page scales
            // 1.28 by width but 0.74 by height, so the height is filled and the width becomes
            // about 451.
            if (AItem == TPdfZoomLayout::FitWidth ||
                (AItem == TPdfZoomLayout::FitPage && double(aw) / pw <= double(ah) / ph))
                s = QSize(aw, TPdfZoomLayout::RoundEven(aw * ph / pw));
            else if (AItem == TPdfZoomLayout::FitPage)
                s = QSize(TPdfZoomLayout::RoundEven(ah * pw / ph), ah);
            else {
                const double f = TPdfZoomLayout::Factor(AItem) * 96.0 / 72.0;
                s = QSize(TPdfZoomLayout::RoundEven(pw * f), TPdfZoomLayout::RoundEven(ph * f));
            }
            sizes[i] = s.expandedTo(QSize(1, 1));
        }
    };
    // The scroll bars the pages bring in narrow the client area, which may resize the pages
    // (the fit modes): settled in a few rounds, a bar once needed staying.
    bool needV = false;
    bool needH = false;
    int cw = AOuter.width();
    int ch = AOuter.height();
    qint64 height = 0;
    int widest = 0;
    // Bars only ever come in, so each flag changes at most once and three rounds are enough to
    // settle them.
    for (int round = 0; round < 3; ++round) {
        cw = AOuter.width() - (needV ? AScrollBar : 0);
        ch = AOuter.height() - (needH ? AScrollBar : 0);
        sizeAll(cw, ch);
        height = Gap;
        widest = 0;
        for (const QSize& s : sizes) {
            height += s.height() + Gap;
            widest = std::max(widest, s.width());
        }
        const bool v = needV || height > ch;
        const bool h = needH || widest + 2 * Gap > cw;
        if (v == needV && h == needH)
            break;
        needV = v;
        needH = h;
    }
    // At least the client width, so that narrow pages centre; the height, summed in 64 bits, is
    // capped to fit an int.
    FContent = QSize(std::max(cw, widest + 2 * Gap), int(std::min<qint64>(height, 16777215)));
    FRects.reserve(sizes.size());
    int y = Gap;
    for (const QSize& s : sizes) {
        FRects.append(QRect(QPoint((FContent.width() - s.width()) / 2, y), s));
        y += s.height() + Gap;
    }
}

QRect TPdfContinuousLayout::PageRect(int APage) const
{
    return APage >= 1 && APage <= PageCount() ? FRects[APage - 1] : QRect();
}

int TPdfContinuousLayout::TopOf(int APage) const
{
    const QRect r = PageRect(APage);
    return r.isNull() ? 0 : std::max(0, r.top() - Gap);
}

int TPdfContinuousLayout::SlotAt(int AY) const
{
    // The first page whose top lies below AY, less one.
    const auto after = std::upper_bound(FRects.cbegin(), FRects.cend(), AY,
                                        [](int y, const QRect& r) { return y < r.top(); });
    // The count of pages whose top is at most AY is the page whose slot holds it: with tops 8 and
    // 1016, AY 500 gives 1 and AY 1016 gives 2; a line above the first top gives 0, raised to 1.
    return std::max(1, int(after - FRects.cbegin()));
}

int TPdfContinuousLayout::PageAt(QPoint APoint) const
{
    if (FRects.isEmpty())
        return 0;
    const int page = SlotAt(APoint.y());
    return FRects[page - 1].contains(APoint) ? page : 0;
}

TPdfContinuousLayout::TRange TPdfContinuousLayout::Visible(QRect AViewport) const
{
    if (FRects.isEmpty() || AViewport.isEmpty())
        return {};
    int first = SlotAt(AViewport.top());
    // The top line in the gap below a page shows the page after it.
    if (FRects[first - 1].bottom() < AViewport.top() && first < PageCount())
        ++first;
    const int last = SlotAt(AViewport.bottom());
    // A viewport wholly inside a gap, or below the last page, crosses no page and gets an empty
    // range.
    if (FRects[first - 1].top() > AViewport.bottom() ||
        FRects[first - 1].bottom() < AViewport.top())
        return {};
    return {first, std::max(first, last)};
}

TPdfContinuousLayout::TRange TPdfContinuousLayout::Keep(QRect AViewport, int ANeighbours) const
{
    const TRange visible = Visible(AViewport);
    if (visible.Count() == 0)
        return visible;
    return {std::max(1, visible.First - ANeighbours),
            std::min(PageCount(), visible.Last + ANeighbours)};
}

int TPdfContinuousLayout::CurrentPage(QRect AViewport, int AMaxScroll) const
{
    if (FRects.isEmpty())
        return 0;
    if (AViewport.top() <= 0)
        return 1;
    // At the end the last page is named even when it is too short to reach the middle; an
    // AMaxScroll of 0 skips this test.
    if (AMaxScroll > 0 && AViewport.top() >= AMaxScroll)
        return PageCount();
    return SlotAt(AViewport.top() + AViewport.height() / 2);
}

int TPdfContinuousLayout::KeepPlace(const TPdfContinuousLayout& AFrom,
                                    const TPdfContinuousLayout& ATo, int AScroll, int APage)
{
    const QRect from = AFrom.PageRect(APage);
    const QRect to = ATo.PageRect(APage);
    if (from.isNull() || to.isNull())
        return ATo.TopOf(APage);
    // The fraction of the page above the old top line: AScroll 1100 on a page at 1016, 1056 high,
    // is 84/1056, so a page at 2000, 2112 high, gives about 2168; the fraction is negative in the
    // gap above, hence the clamp.
    const double into = double(AScroll - from.top()) / from.height();
    return std::max(0, to.top() + TPdfZoomLayout::RoundEven(into * to.height()));
}
