// All pages of a document one under another at a zoom (the continuous view): where each page
// lies, which pages a viewport shows, which are kept drawn around it, and which page the page
// counter names. Pure arithmetic, so the window only applies the result.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>

class TPdfContinuousLayout
{
public:
    // Dark space above, between and below the pages, and beside them in the fit modes.
    static constexpr int Gap = 8;

    struct TRange
    {
        int First = 0; // 0: no page
        int Last = -1;
        bool Contains(int APage) const { return APage >= First && APage <= Last; }
        int Count() const { return Last >= First ? Last - First + 1 : 0; }
        bool operator==(const TRange&) const = default;
    };

    TPdfContinuousLayout() = default;
    // APagePts: every page's size in points, page 1 first; AItem: the zoom item (see
    // TPdfZoomLayout); AOuter: the scroll area's outer size; AScrollBar: the extent a scroll bar
    // takes from the client area when it shows.
    TPdfContinuousLayout(const QList<QSizeF>& APagePts, int AItem, QSize AOuter, int AScrollBar);

    // Whether this layout was made for these settings (the pages' sizes aside).
    bool IsFor(int AItem, QSize AOuter, int AScrollBar, int APageCount) const
    {
        return AItem == FItem && AOuter == FOuter && AScrollBar == FScrollBar &&
               APageCount == PageCount();
    }
    int PageCount() const { return int(FRects.size()); }
    QSize ContentSize() const { return FContent; }
    // In content coordinates; empty for a page out of range.
    QRect PageRect(int APage) const;
    // The page's size in points the layout was made with.
    QSizeF PagePt(int APage) const
    {
        return APage >= 1 && APage <= PageCount() ? FPagePts[APage - 1] : QSizeF();
    }
    // The scroll offset that shows APage from its top, with the gap above it.
    int TopOf(int APage) const;
    // The page at a content point; 0 in a gap or beside the pages.
    int PageAt(QPoint APoint) const;
    // The pages of which AViewport (content coordinates) shows anything.
    TRange Visible(QRect AViewport) const;
    // The visible pages and ANeighbours pages on either side: those held drawn.
    TRange Keep(QRect AViewport, int ANeighbours) const;
    // The page the counter names for AViewport: the first at the top of the document, the last
    // at its end (AMaxScroll: the largest offset the scroll area allows), otherwise the page
    // across the viewport's middle (a gap counts to the page above it).
    int CurrentPage(QRect AViewport, int AMaxScroll) const;
    // The offset in ATo that keeps APage where it was in AFrom at AScroll: the same fraction of
    // the page at the viewport's top.
    static int KeepPlace(const TPdfContinuousLayout& AFrom, const TPdfContinuousLayout& ATo,
                         int AScroll, int APage);

private:
    // The page whose slot (the page and the gap below it) holds content line AY, clamped.
    int SlotAt(int AY) const;

    int FItem = -1;
    QSize FOuter;
    int FScrollBar = 0;
    QList<QSizeF> FPagePts;
    QList<QRect> FRects;
    QSize FContent;
};
