// The document side of the PDF reader, without a window.
#include "PdfFixtures.h"
#include "pdf/Found.h"
#include "pdf/PdfContinuousLayout.h"
#include "pdf/PdfDocumentText.h"
#include "pdf/PdfOutline.h"
#include "pdf/PdfPageState.h"
#include "pdf/PdfRenderQueue.h"
#include "pdf/PdfScanPages.h"
#include "pdf/PdfSelectionRange.h"
#include "pdf/PdfTextPrefetch.h"
#include "pdf/PdfTextSearch.h"
#include "pdf/PdfTiles.h"
#include "pdf/PdfWebLinks.h"
#include "pdf/PdfWheelRule.h"
#include "pdf/PdfZoomLayout.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPdfDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

// Runs the PDF reader's document-side pieces with no window: zoom and continuous layouts, the
// wheel rule, text search and links, the threaded render queue, tiled rendering, the scanned-page
// reader, the text prefetch process and the outline reader. Many tests first write their own PDF
// with TPdfFixtures.
class TestPdfCore : public QObject
{
    Q_OBJECT
private slots:
    void roundEven();
    void zoomLayout_data();
    void zoomLayout();
    void zoomButtons();
    void continuousLayout_data();
    void continuousLayout();
    void continuousViewport_data();
    void continuousViewport();
    void continuousKeepsPlace();
    void fitCentred();
    void wheelRule();
    void pageState_data();
    void pageState();
    void selectionRange();
    void search_data();
    void search();
    void searchLineEndHyphen();
    void webLinks_data();
    void webLinks();
    void openable_data();
    void openable();
    void documentText();
    void renderQueue();
    void renderQueueTheme();
    void pageSizes();
    void largePageRegions();
    void tiles();
    void scanPages_data();
    void scanPages();
    void scanPagesLeftToEngine_data();
    void scanPagesLeftToEngine();
    void scanPagesDamaged();
    void scanPagesAgree_data();
    void scanPagesAgree();
    void scanPagesChains_data();
    void scanPagesChains();
    void scanPagesBounded_data();
    void scanPagesBounded();
    void scanValues_data();
    void scanValues();
    void textFrames_data();
    void textFrames();
    void textPrefetch();
    void outlineOutput_data();
    void outlineOutput();

private:
    // Holds the fixture files of the tests that write into it; QTemporaryDir removes the directory
    // and its files when the test object is destroyed.
    QTemporaryDir FDir;
};

// RoundEven sends halves to the even neighbour, 2.5 to 2 and 3.5 to 4, and other fractions to the
// nearest integer, as 793.33 to 793.
void TestPdfCore::roundEven()
{
    QCOMPARE(TPdfZoomLayout::RoundEven(2.5), 2);
    QCOMPARE(TPdfZoomLayout::RoundEven(3.5), 4);
    QCOMPARE(TPdfZoomLayout::RoundEven(167.5), 168);
    QCOMPARE(TPdfZoomLayout::RoundEven(793.33), 793);
}

// Item indexes the zoom list: 0 to 3 are 100, 125, 150 and 200 %, 4 is fit page and 5 fit width.
// Outer is the client area and 15 the breadth of a scroll bar, given to Compute.
void TestPdfCore::zoomLayout_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QSize>("content");
    // At 100 % an A4 page is 595 × 96 / 72 = 793.33 by 842 × 96 / 72 = 1122.67 pixels, rounded to
    // 793 by 1123.
    const QSizeF a4(595, 842);
    const QSizeF landscape(842, 595);
    // Fixed items are points at 96 per inch, centred when smaller than the client area.
    QTest::newRow("100% centred") << 0 << a4 << QSize(1000, 1200) << QRect(103, 39, 793, 1123)
                                  << QSize(1000, 1200);
    // The 1123-high page is taller than 600, so the vertical bar takes 15 of the 900 and the page
    // is centred in 885: (885 − 793) / 2 = 46. The content is 885 wide by the page's height.
    QTest::newRow("100% taller: centred across only")
        << 0 << a4 << QSize(900, 600) << QRect(46, 0, 793, 1123) << QSize(885, 1123);
    // 125 % of 793.33 by 1122.67 is 991.67 by 1403.33, rounded to 992 by 1403; larger than the
    // area both ways, so it starts at the corner and the content is the page itself.
    QTest::newRow("125% both bars")
        << 1 << a4 << QSize(1000, 800) << QRect(0, 0, 992, 1403) << QSize(992, 1403);
    QTest::newRow("150% landscape")
        << 2 << landscape << QSize(1400, 1000) << QRect(0, 0, 1684, 1190) << QSize(1684, 1190);
    QTest::newRow("200%") << 3 << a4 << QSize(1000, 1200) << QRect(0, 0, 1587, 2245)
                          << QSize(1587, 2245);
    // An item of -1, nothing selected, is laid out as 100 %.
    QTest::newRow("nothing selected is 100%")
        << -1 << a4 << QSize(1000, 1200) << QRect(103, 39, 793, 1123) << QSize(1000, 1200);
    // Fit page: the limiting side fills the area, the other is centred.
    QTest::newRow("fit page, height limits")
        << 4 << a4 << QSize(1000, 600) << QRect(288, 0, 424, 600) << QSize(1000, 600);
    // In the row above, a height of 600 gives a width of 600 × 595 / 842 = 424, centred at (1000 −
    // 424) / 2 = 288. Here a width of 400 gives a height of 566, centred at (1000 − 566) / 2 =
    // 217.
    QTest::newRow("fit page, width limits")
        << 4 << a4 << QSize(400, 1000) << QRect(0, 217, 400, 566) << QSize(400, 1000);
    // Fit width: the width fills the client area left beside the vertical bar.
    QTest::newRow("fit width, tall page")
        << 5 << a4 << QSize(800, 600) << QRect(0, 0, 785, 1111) << QSize(785, 1111);
    // In the row above, 800 wide would make the page 1132 high, over the 600, so the bar leaves
    // 785 and a height of 785 × 842 / 595 = 1111. Here the landscape page at 800 wide is 565 high,
    // under 900, so there is no bar and it is centred down.
    QTest::newRow("fit width, short page centred")
        << 5 << landscape << QSize(800, 900) << QRect(0, 168, 800, 565) << QSize(800, 900);
}

// Compute gives the page's rect within the content and the size of the scrollable content.
void TestPdfCore::zoomLayout()
{
    QFETCH(int, item);
    QFETCH(QSizeF, page);
    QFETCH(QSize, outer);
    QFETCH(QRect, bounds);
    QFETCH(QSize, content);
    // 15 is the bar breadth that Compute takes off when the page overflows the other way.
    const TPdfZoomPlacement p = TPdfZoomLayout::Compute(item, page, outer, 15);
    QCOMPARE(p.Bounds, bounds);
    QCOMPARE(p.ContentSize, content);
}

// The continuous layout stacks the pages in one column with TPdfContinuousLayout::Gap around each;
// the rows give that gap as 8, the first page's top.
void TestPdfCore::continuousLayout_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QList<QSizeF>>("pages");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QSize>("content");
    QTest::addColumn<QList<QRect>>("rects");
    // Fit width: 1000 less the 15 bar is 985, less a gap on each side is 969; 969 × 842 / 595
    // rounds to 1371, so the tops fall at 8, 1387 and 2766, and the content ends at 2766 + 1371 +
    // 8 = 4145.
    const QSizeF a4(595, 842);
    // Fit page: 800 less two gaps leaves 784 per page, 554 wide, so each step down is 784 + 8 =
    // 792 and three pages end at 3 × 792 + 8 = 2384.
    const QSizeF landscape(842, 595);
    // The pages' height brings in the vertical bar, which narrows the pages again.
    QTest::newRow("fit width") << 5 << QList<QSizeF>{a4, a4, a4} << QSize(1000, 800)
                               << QSize(985, 4145)
                               << QList<QRect>{{8, 8, 969, 1371},
                                               {8, 1387, 969, 1371},
                                               {8, 2766, 969, 1371}};
    // Each page fills the height less the gaps, so a page scrolled to shows whole.
    QTest::newRow("fit page") << 4 << QList<QSizeF>{a4, a4, a4} << QSize(1000, 800)
                              << QSize(985, 2384)
                              << QList<QRect>{{215, 8, 554, 784},
                                              {215, 800, 554, 784},
                                              {215, 1592, 554, 784}};
    // Fixed zoom: points at 96 per inch; each page centred across the widest.
    QTest::newRow("100% mixed sizes")
        << 0 << QList<QSizeF>{a4, landscape} << QSize(1000, 800) << QSize(1139, 1940)
        << QList<QRect>{{173, 8, 793, 1123}, {8, 1139, 1123, 793}};
    // In the mixed row the landscape page, 1123 wide, is the widest, giving 1123 + 16 = 1139 of
    // content, and the A4 page is centred in it at 8 + (1123 − 793) / 2 = 173. Here 200 % gives
    // 1587 by 2245, plus a gap on each side: 1603 by 2261.
    QTest::newRow("200%") << 3 << QList<QSizeF>{a4} << QSize(1000, 800) << QSize(1603, 2261)
                          << QList<QRect>{{8, 8, 1587, 2245}};
    // A short document needs no bar; its page is centred across the whole width.
    QTest::newRow("one small page") << 0 << QList<QSizeF>{QSizeF(300, 200)} << QSize(1000, 800)
                                    << QSize(1000, 283) << QList<QRect>{{300, 8, 400, 267}};
    // No pages give an empty content size and no rects. The small page above is 300 × 4 / 3 = 400
    // by 267, centred at (1000 − 400) / 2 = 300, and 267 + 16 = 283 high in all.
    QTest::newRow("no pages") << 5 << QList<QSizeF>{} << QSize(1000, 800) << QSize()
                              << QList<QRect>{};
}

// The rects are in content coordinates; PageAt maps a content point back to a page number.
void TestPdfCore::continuousLayout()
{
    QFETCH(int, item);
    QFETCH(QList<QSizeF>, pages);
    QFETCH(QSize, outer);
    QFETCH(QSize, content);
    QFETCH(QList<QRect>, rects);
    const TPdfContinuousLayout layout(pages, item, outer, 15);
    QCOMPARE(layout.PageCount(), int(rects.size()));
    QCOMPARE(layout.ContentSize(), content);
    QVERIFY(layout.IsFor(item, outer, 15, int(pages.size())));
    // A client area one pixel wider does not match, so any change of size counts as a different
    // layout.
    QVERIFY(!layout.IsFor(item, outer + QSize(1, 0), 15, int(pages.size())));
    for (int p = 1; p <= rects.size(); ++p) {
        const QRect r = rects[p - 1];
        QCOMPARE(layout.PageRect(p), r);
        // TopOf is the scroll position that shows a page with its gap above it, one Gap above the
        // page's rect.
        QCOMPARE(layout.TopOf(p), r.top() - TPdfContinuousLayout::Gap);
        // PageAt counts the rect's bottom right corner as inside the page and gives 0 for points
        // in the gaps.
        QCOMPARE(layout.PageAt(r.center()), p);
        QCOMPARE(layout.PageAt(r.bottomRight()), p);
        // The gaps above and beside a page are no page.
        QCOMPARE(layout.PageAt(QPoint(r.center().x(), r.top() - 1)), 0);
        QCOMPARE(layout.PageAt(QPoint(r.left() - 1, r.center().y())), 0);
    }
    // Page numbers start at 1; 0 and one past the last give an empty rect.
    QCOMPARE(layout.PageRect(0), QRect());
    QCOMPARE(layout.PageRect(int(rects.size()) + 1), QRect());
}

// The rows use the fit page layout traced above with a view of 985 by 800. Visible is the pages
// the view touches, keep adds one more page on each side, clipped to the document, and current is
// the page under the view's middle line.
void TestPdfCore::continuousViewport_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QList<QSizeF>>("pages");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("visibleFirst");
    QTest::addColumn<int>("visibleLast");
    QTest::addColumn<int>("keepFirst");
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<int>("current");
    const QSizeF a4(595, 842);
    const QList<QSizeF> three{a4, a4, a4};
    // Fit page in 1000 x 800: pages at 8, 800 and 1592, 784 high; the end at 1584.
    QTest::newRow("top") << 4 << three << 0 << 1 << 1 << 1 << 2 << 1;
    // At 792 the view covers 792 to 1591 and page 1 ends just above it at 791, so only page 2 is
    // visible; at 793 the view reaches page 3's top at 1592.
    QTest::newRow("second page scrolled to") << 4 << three << 792 << 2 << 2 << 1 << 3 << 2;
    QTest::newRow("top line in the gap below page 1") << 4 << three << 793 << 2 << 3 << 1 << 3 << 2;
    // The middle line is top + 400: 799 lies in the gap under page 1 and still counts as page 1,
    // while 800 is page 2's first row.
    QTest::newRow("middle still on page 1") << 4 << three << 399 << 1 << 2 << 1 << 3 << 1;
    QTest::newRow("middle reaches page 2") << 4 << three << 400 << 1 << 2 << 1 << 3 << 2;
    QTest::newRow("end") << 4 << three << 1584 << 3 << 3 << 2 << 3 << 3;
    // A last page shorter than half the view: at the end it is the page, before it not.
    const QList<QSizeF> shortLast{a4, a4, QSizeF(595, 100)};
    // At 100 % with the bar, the 100-point page is 133 high, so the content is 8 + 1123 + 8 + 1123
    // + 8 + 133 + 8 = 2411 and the furthest scroll is 2411 − 800 = 1611. Only at that end does the
    // short page become current.
    QTest::newRow("short last page at the end") << 0 << shortLast << 1611 << 2 << 3 << 1 << 3 << 3;
    QTest::newRow("short last page before the end")
        << 0 << shortLast << 1610 << 2 << 3 << 1 << 3 << 2;
}

void TestPdfCore::continuousViewport()
{
    QFETCH(int, item);
    QFETCH(QList<QSizeF>, pages);
    QFETCH(int, top);
    QFETCH(int, visibleFirst);
    QFETCH(int, visibleLast);
    QFETCH(int, keepFirst);
    QFETCH(int, keepLast);
    QFETCH(int, current);
    const TPdfContinuousLayout layout(pages, item, QSize(1000, 800), 15);
    const QRect viewport(0, top, 985, 800);
    // The furthest scroll position, which CurrentPage takes so it can tell the end of the
    // document.
    const int maxScroll = layout.ContentSize().height() - viewport.height();
    const TPdfContinuousLayout::TRange visible = layout.Visible(viewport);
    QCOMPARE(visible.First, visibleFirst);
    QCOMPARE(visible.Last, visibleLast);
    const TPdfContinuousLayout::TRange keep = layout.Keep(viewport, 1);
    QCOMPARE(keep.First, keepFirst);
    QCOMPARE(keep.Last, keepLast);
    QCOMPARE(layout.CurrentPage(viewport, maxScroll), current);
}

// KeepPlace gives the scroll position in the new layout that keeps the view's top line at the same
// fraction down the same page.
void TestPdfCore::continuousKeepsPlace()
{
    // A page read half way down stays half way down when the window widens at fit width.
    const QList<QSizeF> pages(40, QSizeF(595, 842));
    const TPdfContinuousLayout narrow(pages, 5, QSize(800, 600), 15);
    const TPdfContinuousLayout wide(pages, 5, QSize(1400, 600), 15);
    const QRect before = narrow.PageRect(30);
    // Scroll so the view's top line is halfway down page 30 of the narrow layout.
    const int scroll = before.top() + before.height() / 2;
    const int after = TPdfContinuousLayout::KeepPlace(narrow, wide, scroll, 30);
    const QRect page = wide.PageRect(30);
    QVERIFY(page.height() > before.height());
    // At the wider fit width the page is taller, so the offset into it grows with it, to half the
    // new height within a pixel.
    QVERIFY(qAbs((after - page.top()) - page.height() / 2) <= 1);
    // A page the old layout lacks is shown from its top.
    QCOMPARE(TPdfContinuousLayout::KeepPlace(TPdfContinuousLayout(), wide, 500, 30),
             wide.TopOf(30));
}

// The arrays follow the zoom list order traced in zoomLayout: 100, 125, 150 and 200 %, fit page,
// fit width.
void TestPdfCore::zoomButtons()
{
    // Zoom out from 125% to 200%, zoom in from 100% to 150%; neither in the fit items.
    const bool out[] = {false, true, true, true, false, false};
    const bool in[] = {true, true, true, false, false, false};
    for (int i = 0; i < TPdfZoomLayout::ItemCount; ++i) {
        QCOMPARE(TPdfZoomLayout::ZoomOutEnabled(i), out[i]);
        QCOMPARE(TPdfZoomLayout::ZoomInEnabled(i), in[i]);
    }
}

// A height of 140 gives a width of 140 × 595 / 842 = 98.9, so 99, centred at (190 − 99) / 2 =
// 45.5, which goes to 46. Below, a width of 100 gives a height of 70.7, so 71.
void TestPdfCore::fitCentred()
{
    // A thumbnail keeps its page's proportions when its frame widens.
    QCOMPARE(TPdfZoomLayout::FitCentred(QSizeF(595, 842), QSize(190, 140)), QRect(46, 0, 99, 140));
    QCOMPARE(TPdfZoomLayout::FitCentred(QSizeF(842, 595), QSize(100, 140)),
             QRect(0, 34, 100, 71)); // 34.5 rounds to even
}

// Wheel takes a time in milliseconds and a wheel delta and says whether to turn the page; the rule
// is created at time 1000. Within 864 ms of creation or of the last turn nothing turns, deltas of
// 1 or less either way never turn, a negative delta turns to the next page and a positive one to
// the previous page.
void TestPdfCore::wheelRule()
{
    TPdfWheelRule rule(1000);
    QCOMPARE(rule.Wheel(1500, -120), TPdfWheelRule::None); // just created
    QCOMPARE(rule.Wheel(1864, -120), TPdfWheelRule::None); // exactly 0.864 s
    for (int delta : {-1, 0, 1})
        QCOMPARE(rule.Wheel(5000, delta), TPdfWheelRule::None);
    QCOMPARE(rule.Wheel(5000, -2), TPdfWheelRule::NextPage);
    // 100 ms after the turn at 5000 the wheel scrolls instead; at 5865 the 864 ms have passed, so
    // the page turns again.
    QCOMPARE(rule.Wheel(5100, -120), TPdfWheelRule::None); // second notch scrolls
    QCOMPARE(rule.Wheel(5865, 2), TPdfWheelRule::PreviousPage);
    QCOMPARE(rule.Wheel(7000, 120), TPdfWheelRule::PreviousPage);
}

// With the default format the counter reads "5 z 120"; the English row passes its own format. A
// single page enables no page buttons, and an inactive reader disables everything and shows an
// empty counter.
void TestPdfCore::pageState_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("firstPrev");
    QTest::addColumn<bool>("nextLast");
    QTest::addColumn<bool>("counter");
    QTest::addColumn<QString>("text");
    QTest::newRow("one page") << true << 1 << 1 << false << false << false << "1 z 1";
    QTest::newRow("first") << true << 1 << 120 << false << true << true << "1 z 120";
    QTest::newRow("middle") << true << 5 << 120 << true << true << true << "5 z 120";
    QTest::newRow("last") << true << 120 << 120 << true << false << true << "120 z 120";
    QTest::newRow("inactive") << false << 3 << 0 << false << false << false << "";
    QTest::newRow("English") << true << 5 << 120 << true << true << true << "5 of 120";
}

void TestPdfCore::pageState()
{
    QFETCH(bool, active);
    QFETCH(int, page);
    QFETCH(int, count);
    // The English row is told apart by its tag alone and gets the "%d of %d" format.
    const bool english = QByteArray(QTest::currentDataTag()) == "English";
    const TPdfPageState s = english ? TPdfPageState::Compute(active, page, count, "%d of %d")
                                    : TPdfPageState::Compute(active, page, count);
    QCOMPARE(s.ZoomListEnabled, active);
    QTEST(s.FirstPreviousEnabled, "firstPrev");
    QTEST(s.NextLastEnabled, "nextLast");
    QTEST(s.CounterEnabled, "counter");
    QTEST(s.CounterText, "text");
    // IsValidPage accepts 1 through the page count.
    QVERIFY(!TPdfPageState::IsValidPage(0, 5));
    QVERIFY(!TPdfPageState::IsValidPage(6, 5));
    QVERIFY(TPdfPageState::IsValidPage(5, 5));
}

// FromIndices turns two inclusive character indices, in either order, into a start and a count: 2
// to 5 or 5 to 2 gives From 2 and Count 4, an equal pair is one character, and a negative index
// gives an empty range.
void TestPdfCore::selectionRange()
{
    const auto forward = TPdfSelectionRange::FromIndices(2, 5);
    const auto backward = TPdfSelectionRange::FromIndices(5, 2);
    QCOMPARE(forward.From, 2);
    QCOMPARE(forward.Count, 4);
    QCOMPARE(backward.From, forward.From);
    QCOMPARE(backward.Count, forward.Count);
    QCOMPARE(TPdfSelectionRange::FromIndices(3, 3).Count, 1);
    QVERIFY(TPdfSelectionRange::FromIndices(-1, 3).IsEmpty());
    QVERIFY(TPdfSelectionRange::FromIndices(3, -1).IsEmpty());
}

// Find matches without regard to case and without overlaps, and gives each hit's position and
// length with a context of up to ten characters on each side, cut at the text's ends.
void TestPdfCore::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QStringList>("contexts");
    QTest::newRow("Banana") << "Banana"
                            << "a" << QList<int>{1, 3, 5}
                            << QStringList{"Banana", "Banana", "Banana"};
    QTest::newRow("start of page") << "Banana split is a dessert"
                                   << "banana" << QList<int>{0} << QStringList{"Banana split is "};
    QTest::newRow("case ignored") << "A PDF file and a pdf reader"
                                  << "pdf" << QList<int>{2, 17}
                                  << QStringList{"A PDF file and ", "ile and a pdf reader"};
    // KEY is at 20, so the context runs from 10 to 32: ten characters before, the three of the
    // match and ten after.
    QTest::newRow("context inside a long text")
        << "0123456789abcdefghijKEYklmnopqrstuvwxyz"
        << "key" << QList<int>{20} << QStringList{"abcdefghijKEYklmnopqrst"};
    // The \r\n is shown as two spaces in the context; "second" starts at 12 because the break
    // counts as two characters.
    QTest::newRow("line breaks shown as spaces")
        << "first line\r\nsecond"
        << "second" << QList<int>{12} << QStringList{"rst line  second"};
    QTest::newRow("no overlap") << "aaaa"
                                << "aa" << QList<int>{0, 2} << QStringList{"aaaa", "aaaa"};
    QTest::newRow("nowhere") << "nothing here"
                             << "x" << QList<int>{} << QStringList{};
    // An empty needle finds nothing.
    QTest::newRow("empty needle") << "text"
                                  << "" << QList<int>{} << QStringList{};
}

void TestPdfCore::search()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QList<int>, positions);
    QFETCH(QStringList, contexts);
    const QList<TPdfTextHit> hits = TPdfTextSearch::Find(text, needle);
    QCOMPARE(hits.size(), positions.size());
    for (int i = 0; i < hits.size(); ++i) {
        QCOMPARE(hits[i].Position, positions[i]);
        QCOMPARE(hits[i].Length, needle.size());
        QCOMPARE(hits[i].Context, contexts[i]);
    }
}

void TestPdfCore::searchLineEndHyphen()
{
    // The engine writes "exam-" at a line end as the marker U+FFFE and a line break.
    const QString text = QStringLiteral("an exam") + QChar(0xFFFE) + QStringLiteral("\r\nple here");
    const auto hits = TPdfTextSearch::Find(text, QStringLiteral("example"));
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].Position, 3);
    // The hit runs from "exam" to the end of "ple", marker and break included: "ple" starts at 10
    // and ends at 13, less the start 3, a length of 10.
    QCOMPARE(hits[0].Length, text.indexOf(QLatin1String("ple")) + 3 - 3);
    // In the context the marker shows as a hyphen and the line break as two spaces.
    QVERIFY(hits[0].Context.contains(QLatin1String("exam-  ple")));
}

void TestPdfCore::webLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QList<int>>("starts");
    QTest::newRow("https with full stop") << "See https://example.com/a. Then"
                                          << QStringList{"https://example.com/a"} << QList<int>{4};
    QTest::newRow("www") << "go to www.example.org now" << QStringList{"http://www.example.org"}
                         << QList<int>{6};
    QTest::newRow("mail address") << "write to user@example.com."
                                  << QStringList{"mailto:user@example.com"} << QList<int>{9};
    QTest::newRow("bracketed") << "(see http://x.org/a)" << QStringList{"http://x.org/a"}
                               << QList<int>{5};
    QTest::newRow("brackets inside")
        << "http://x.org/wiki/A_(b)" << QStringList{"http://x.org/wiki/A_(b)"} << QList<int>{0};
    QTest::newRow("two") << "http://a.org and https://b.org/x"
                         << QStringList{"http://a.org", "https://b.org/x"} << QList<int>{0, 17};
    // Only http, https, www and mail addresses are recognised; other schemes in the text give no
    // link.
    QTest::newRow("no other schemes")
        << "file:///etc/passwd javascript:alert(1) myapp://run" << QStringList{} << QList<int>{};
}

void TestPdfCore::webLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, urls);
    QFETCH(QList<int>, starts);
    const auto links = TPdfWebLinks::Find(text);
    QCOMPARE(links.size(), urls.size());
    for (int i = 0; i < links.size(); ++i) {
        QCOMPARE(links[i].Url.toString(), urls[i]);
        QCOMPARE(links[i].Start, starts[i]);
    }
}

// IsOpenable accepts http and https in any case when a host is present, and mailto with an
// address; other schemes, a missing host or address, and a relative URL are refused.
void TestPdfCore::openable_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("https upper case") << "HTTPS://EXAMPLE.COM/x" << true;
    QTest::newRow("mailto") << "mailto:someone@example.com" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("custom scheme") << "myapp://do-something" << false;
    QTest::newRow("ftp") << "ftp://example.com/f" << false;
    QTest::newRow("http without host") << "http:///etc/passwd" << false;
    QTest::newRow("mailto without address") << "mailto:" << false;
    QTest::newRow("relative") << "example.com" << false;
}

void TestPdfCore::openable()
{
    QFETCH(QString, url);
    QTEST(TPdfWebLinks::IsOpenable(QUrl(url)), "openable");
}

// TPdfDocumentText extracts a page's text on its first request and keeps it, so HasPageText turns
// true only after PageText; a page past the end gives a null string.
void TestPdfCore::documentText()
{
    const QString fn = FDir.filePath(QStringLiteral("text.pdf"));
    TPdfFixtures::Write(fn, {{QStringLiteral("Hello reader"),
                              QStringLiteral("Visit https://example.com/docs today")},
                             {QStringLiteral("Second page")}});
    QPdfDocument doc;
    QCOMPARE(doc.load(fn), QPdfDocument::Error::None);
    TPdfDocumentText text(&doc);
    QVERIFY(!text.HasPageText(1));
    QVERIFY(text.PageText(1).startsWith(QLatin1String("Hello reader")));
    QVERIFY(text.HasPageText(1));
    QVERIFY(text.PageText(2).contains(QLatin1String("Second page")));
    QCOMPARE(text.PageText(3), QString());

    // Links are found only once extracted, so the UI never waits for them.
    const QPointF nowhere(1, 1);
    const int urlStart = text.PageText(1).indexOf(QLatin1String("https"));
    // RangeBounds gives the shapes covering a run of characters; the box of the five characters of
    // "https" gives the point used to hit the link.
    const QRectF urlBox = text.RangeBounds(1, urlStart, 5).first().boundingRect();
    // LinkAt finds nothing until PageLinks has extracted the page's links; afterwards it gives the
    // link's index and writes its URL when asked.
    QCOMPARE(text.LinkAt(1, urlBox.center()), -1);
    const auto links = text.PageLinks(1);
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].Url, QUrl(QStringLiteral("https://example.com/docs")));
    QUrl url;
    QCOMPARE(text.LinkAt(1, urlBox.center(), &url), 0);
    QCOMPARE(url, links[0].Url);
    QCOMPARE(text.LinkAt(1, nowhere), -1);

    // The character under a point, within the tolerance only.
    const QRectF eBox = text.RangeBounds(1, 1, 1).first().boundingRect();
    // CharacterIndexAtPos with a tolerance of 2: the centre of the "e" at index 1 hits, while 8
    // above it, an empty spot or a page that does not exist gives -1.
    QCOMPARE(text.CharacterIndexAtPos(1, eBox.center(), 2.0), 1);
    QCOMPARE(text.CharacterIndexAtPos(1, QPointF(eBox.center().x(), eBox.top() - 8), 2.0), -1);
    QCOMPARE(text.CharacterIndexAtPos(1, QPointF(500, 700), 2.0), -1);
    QCOMPARE(text.CharacterIndexAtPos(9, eBox.center(), 2.0), -1);
    // From index 6, six characters of "Hello reader".
    QCOMPARE(text.Text(1, 6, 6), QStringLiteral("reader"));
    // A length past the page's end is cut there.
    QVERIFY(!text.RangeBounds(1, 0, 1 << 30).isEmpty());
}

// Every page's size, read by the worker a slice at a time and handed over in page order, with
// a picture asked for meanwhile drawn between the slices.
void TestPdfCore::pageSizes()
{
    const QString fn = FDir.filePath(QStringLiteral("sizes.pdf"));
    {
        // Each page after the first is A5 when its index is a multiple of 3 and A4 otherwise, set
        // before the newPage call that starts it, so page 4 is A5 and page 5 A4.
        QPdfWriter writer(fn);
        writer.setResolution(72);
        QPainter p(&writer);
        for (int i = 0; i < 130; ++i) {
            if (i > 0) {
                writer.setPageSize(QPageSize(i % 3 == 0 ? QPageSize::A5 : QPageSize::A4));
                writer.newPage();
            }
            p.drawText(60, 80, QString::number(i + 1));
        }
    }
    QPdfDocument doc;
    QCOMPARE(doc.load(fn), QPdfDocument::Error::None);
    QCOMPARE(doc.pageCount(), 130);
    TPdfDocumentText text(&doc);
    TPdfRenderQueue queue(&doc, &text);
    QSignalSpy sizes(&queue, &TPdfRenderQueue::PageSizesReady);
    QSignalSpy rendered(&queue, &TPdfRenderQueue::Rendered);
    queue.RequestPageSizes();
    // The strip picture is asked for after the sizes, and is expected exactly once.
    queue.RequestRender(TPdfRenderQueue::StripGroup, 100, QSize(60, 85));
    QList<QSizeF> all;
    // PageSizesReady carries the first page of a slice and the slice's sizes. QTRY_VERIFY reruns
    // the lambda, which takes in the slices that have come and fails when one does not start right
    // after those taken.
    QTRY_VERIFY([&] {
        while (!sizes.isEmpty()) {
            const QList<QVariant> slice = sizes.takeFirst();
            if (slice[0].toInt() != all.size() + 1)
                return false;
            all += slice[1].value<QList<QSizeF>>();
        }
        return all.size() >= 130;
    }());
    QCOMPARE(all.size(), 130);
    for (int page = 1; page <= 130; ++page)
        QCOMPARE(all[page - 1], doc.pagePointSize(page - 1));
    QVERIFY(all[3] != all[4]); // A5 and A4
    QCOMPARE(rendered.size(), 1);
    // The second argument of Rendered is the page number.
    QCOMPARE(rendered[0][1].toInt(), 100);
}

void TestPdfCore::renderQueue()
{
    const QString fn = FDir.filePath(QStringLiteral("render.pdf"));
    TPdfFixtures::Write(fn, TPdfFixtures::Numbered(30));
    QPdfDocument doc;
    QCOMPARE(doc.load(fn), QPdfDocument::Error::None);
    TPdfDocumentText text(&doc);
    {
        TPdfRenderQueue queue(&doc, &text);
        QSignalSpy rendered(&queue, &TPdfRenderQueue::Rendered);
        QSignalSpy links(&queue, &TPdfRenderQueue::LinksReady);
        queue.RequestRender(TPdfRenderQueue::PageGroup, 2, QSize(119, 168));
        QTRY_COMPARE(rendered.size(), 1);
        QCOMPARE(rendered[0][1].toInt(), 2);
        // Rendered carries the page at index 1, the size asked for at index 2 and the picture at
        // index 3.
        const QImage image = rendered[0][3].value<QImage>();
        QCOMPARE(image.size(), QSize(119, 168));
        QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255)); // opaque paper
        QVERIFY(!image.hasAlphaChannel());
        // The engine's picture laid on white, the text's smoothed edges included.
        const QImage page = TPdfRenderQueue::RenderPage(&doc, 2, QSize(595, 842));
        const QImage engine = doc.render(1, QSize(595, 842));
        QImage onWhite(engine.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter(&onWhite).drawImage(0, 0, engine);
        int darkest = 255, worst = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QRgb a = page.pixel(x, y), b = onWhite.pixel(x, y);
                darkest = std::min(darkest, qGreen(a));
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        // A darkest green under 100 shows text was drawn, so the small difference is not two blank
        // pages agreeing.
        QVERIFY(darkest < 100);
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));

        // Sizes worked out on the worker: a thumbnail fitted into its box is reported with the
        // box; a size rule is reported with the size it gave.
        const QSizeF pagePt = doc.pagePointSize(0);
        queue.RequestFitted(TPdfRenderQueue::ThumbnailGroup, 1, QSize(200, 140));
        QTRY_COMPARE(rendered.size(), 2);
        QCOMPARE(rendered[1][2].toSize(), QSize(200, 140));
        QCOMPARE(rendered[1][3].value<QImage>().size(),
                 TPdfZoomLayout::FitCentred(pagePt, QSize(200, 140)).size());
        // The size rule is called with the page's size in points; here it asks for a quarter of
        // it.
        queue.RequestRender(TPdfRenderQueue::PrefetchGroup, 4,
                            [](QSizeF APt) { return (APt / 4).toSize(); });
        QTRY_COMPARE(rendered.size(), 3);
        QCOMPARE(rendered[2][1].toInt(), 4);
        QCOMPARE(rendered[2][2].toSize(), (pagePt / 4).toSize());
        QCOMPARE(rendered[2][3].value<QImage>().size(), (pagePt / 4).toSize());
        // Asking for page 3's links extracts its text into the shared TPdfDocumentText.
        queue.RequestLinks(3);
        QTRY_COMPARE(links.size(), 1);
        QVERIFY(text.HasPageText(3));
    }
    // Started before its document is read: what is asked for meanwhile waits for it.
    {
        TPdfRenderQueue queue;
        QSignalSpy rendered(&queue, &TPdfRenderQueue::Rendered);
        queue.RequestRender(TPdfRenderQueue::PageGroup, 5, QSize(60, 85));
        // The render asked for before SetDocument waits, then runs once the document is set.
        queue.SetDocument(&doc, &text);
        QTRY_COMPARE(rendered.size(), 1);
        QCOMPARE(rendered[0][1].toInt(), 5);
        QCOMPARE(rendered[0][3].value<QImage>().size(), QSize(60, 85));
    }
    // Never given one, it ends cleanly.
    TPdfRenderQueue{}.RequestRender(TPdfRenderQueue::PageGroup, 1, QSize(10, 10));
    // Destroyed with work queued: it stops after the running job and delivers nothing more.
    auto* queue = new TPdfRenderQueue(&doc, &text);
    QSignalSpy rendered(queue, &TPdfRenderQueue::Rendered);
    for (int p = 1; p <= 30; ++p)
        queue->RequestRender(TPdfRenderQueue::ThumbnailGroup, p, QSize(600, 850));
    delete queue;
    QCoreApplication::processEvents();
    QVERIFY(rendered.size() < 30);
}

// Pictures come recoloured for the theme; one drawn before a change of theme, though delivered
// after it, is dropped.
void TestPdfCore::renderQueueTheme()
{
    const QString fn = FDir.filePath(QStringLiteral("theme.pdf"));
    TPdfFixtures::Write(fn, TPdfFixtures::Numbered(3));
    QPdfDocument doc;
    QCOMPARE(doc.load(fn), QPdfDocument::Error::None);
    TPdfDocumentText text(&doc);
    TPdfRenderQueue queue(&doc, &text);
    QSignalSpy rendered(&queue, &TPdfRenderQueue::Rendered);
    QSignalSpy changed(&queue, &TPdfRenderQueue::ThemeChanged);
    // The links go after the page: once they are ready, the page's picture waits to be handed
    // over on this thread, which has not run its events since.
    QSemaphore linksDone;
    // A direct connection runs on the worker's thread, so the semaphore is released there while
    // this thread is blocked in acquire.
    connect(
        &queue, &TPdfRenderQueue::LinksReady, &queue, [&] { linksDone.release(); },
        Qt::DirectConnection);
    queue.RequestRender(TPdfRenderQueue::PageGroup, 1, QSize(60, 85));
    queue.RequestLinks(1);
    linksDone.acquire();
    // The theme changes while page 1's picture, drawn in the old theme, is still waiting; it is
    // dropped, so the first picture seen is page 2's.
    queue.SetTheme(TPageTheme::Night);
    QCOMPARE(changed.size(), 1);
    // Setting the theme already in force emits no further ThemeChanged.
    queue.SetTheme(TPageTheme::Night);
    QCOMPARE(changed.size(), 1);
    queue.RequestFitted(TPdfRenderQueue::ThumbnailGroup, 2, QSize(40, 40));
    QTRY_COMPARE(rendered.size(), 1);
    QCOMPARE(rendered[0][1].toInt(), 2);
    // Night turns the white paper black.
    QCOMPARE(rendered[0][3].value<QImage>().pixel(0, 0), qRgb(0, 0, 0));

    queue.SetTheme(TPageTheme::Sepia);
    QSignalSpy regions(&queue, &TPdfRenderQueue::RegionRendered);
    // RequestRegions takes a page, the full picture size and a list of regions, each with a flag;
    // the picture comes through RegionRendered at index 5, here on sepia paper.
    queue.RequestRegions(1, QSize(600, 850), {{QRect(0, 0, 256, 256), true}});
    QTRY_COMPARE(regions.size(), 1);
    QCOMPARE(regions[0][5].value<QImage>().pixel(0, 0), TPageThemes::Paper(TPageTheme::Sepia));
}

void TestPdfCore::largePageRegions()
{
    const QString fn = FDir.filePath(QStringLiteral("large.pdf"));
    TPdfFixtures::WriteLarge(fn);
    QPdfDocument doc;
    QCOMPARE(doc.load(fn), QPdfDocument::Error::None);
    // 100 % at 96 per inch: the whole picture would take 1.4 GB.
    const QSize full(19200, 19200);
    QVERIFY(TPdfTiles::IsTiled(full));
    // An A4 page at 200 %, or at 125 % on a screen of twice the density, is drawn whole as
    // before; at 200 % on such a screen its whole picture (57 MB) would not be kept.
    QVERIFY(!TPdfTiles::IsTiled(QSize(1587, 2245)));
    QVERIFY(!TPdfTiles::IsTiled(QSize(1984, 2806)));
    QVERIFY(TPdfTiles::IsTiled(QSize(3174, 4490)));

    // Points to pixels of the full picture.
    auto px = [](double APt) { return APt * 96.0 / 72.0; };
    const QRect mark = TPdfFixtures::LargeRedMark(); // 9333.3 to 9533.3 px
    const QRect region(9216, 9216, 512, 512);
    // Render draws one region of the full-size picture into an image of the given size; at the
    // region's own size the region is drawn sharp.
    const QImage sharp = TPdfTiles::Render(&doc, 1, full, region, region.size());
    QCOMPARE(sharp.size(), region.size());
    QVERIFY(!sharp.hasAlphaChannel());
    // at reads a pixel by full-picture coordinates within the region starting at 9216.
    auto at = [&](const QImage& AImage, double AX, double AY) {
        return AImage.pixel(int(AX) - region.x(), int(AY) - region.y());
    };
    const double left = px(mark.left()), right = px(mark.left() + mark.width());
    // Two pixels inside the mark's corners are red; two pixels outside its edges are white.
    QCOMPARE(at(sharp, left + 2, left + 2), qRgb(255, 0, 0));
    QCOMPARE(at(sharp, right - 2, right - 2), qRgb(255, 0, 0));
    QCOMPARE(at(sharp, left - 2, left + 2), qRgb(255, 255, 255));
    QCOMPARE(at(sharp, right + 2, right - 2), qRgb(255, 255, 255));
    QCOMPARE(at(sharp, left + 2, left - 2), qRgb(255, 255, 255));
    // A line of 3 pt at 7,200 pt is 4 px wide at 9,600 px: black, and white 4 px beside it.
    const double line = px(7200);
    QCOMPARE(at(sharp, line, 9700), qRgb(0, 0, 0));
    QCOMPARE(at(sharp, line - 4, 9700), qRgb(255, 255, 255));
    QCOMPARE(at(sharp, line + 4, 9700), qRgb(255, 255, 255));

    // Two halves drawn apart are the picture drawn at once: no seam between tiles.
    const QImage leftHalf =
        TPdfTiles::Render(&doc, 1, full, QRect(9216, 9216, 256, 512), QSize(256, 512));
    const QImage rightHalf =
        TPdfTiles::Render(&doc, 1, full, QRect(9472, 9216, 256, 512), QSize(256, 512));
    int worst = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const QRgb a = x < 256 ? leftHalf.pixel(x, y) : rightHalf.pixel(x - 256, y);
            const QRgb b = sharp.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));

    // A sketch: a large region in a small picture, with the part of the page it shows.
    const QRect wide(8192, 8192, 4096, 2048);
    // SketchSize shrinks a region to about SketchPixels pixels at the region's own shape, so 4096
    // × 2048 keeps its 2:1 ratio, at most a tenth over the bound.
    const QSize small = TPdfTiles::SketchSize(wide.size());
    QVERIFY(qint64(small.width()) * small.height() <= TPdfTiles::SketchPixels * 11 / 10);
    QVERIFY(qAbs(double(small.width()) / small.height() - 2.0) < 0.01);
    QRectF covered;
    // covered receives the part of the full picture the sketch shows, which may differ from the
    // region by a few pixels.
    const QImage sketch = TPdfTiles::Render(&doc, 1, full, wide, small, &covered);
    QCOMPARE(sketch.size(), small);
    QVERIFY(qAbs(covered.x() - wide.x()) < 8 && qAbs(covered.width() - wide.width()) < 8);
    // sketchAt maps full-picture coordinates into the sketch through covered.
    auto sketchAt = [&](double AX, double AY) {
        return sketch.pixel(int((AX - covered.x()) * small.width() / covered.width()),
                            int((AY - covered.y()) * small.height() / covered.height()));
    };
    const double middle = (left + right) / 2;
    QCOMPARE(sketchAt(middle, middle), qRgb(255, 0, 0));
    // The mark is 200 px wide, so 150 px left of its middle lies past its edge.
    QCOMPARE(sketchAt(middle - 150, middle), qRgb(255, 255, 255));

    // Through the queue: the sketch first, as asked, then the sharp part.
    QPdfDocument* d = &doc;
    TPdfDocumentText text(d);
    TPdfRenderQueue queue(d, &text);
    QSignalSpy regions(&queue, &TPdfRenderQueue::RegionRendered);
    // The sketch, flagged false, comes first, then the sharp region; RegionRendered carries the
    // region at index 2, the flag at 3, the covered rect at 4 and the picture at 5.
    queue.RequestRegions(1, full, {{wide, false}, {region, true}});
    QTRY_COMPARE(regions.size(), 2);
    QCOMPARE(regions[0][3].toBool(), false);
    QCOMPARE(regions[0][5].value<QImage>().size(), small);
    QCOMPARE(regions[1][2].toRect(), region);
    QCOMPARE(regions[1][4].toRectF(), QRectF(region));
    // Through the queue the sharp region is pixel for pixel what Render gave.
    QCOMPARE(regions[1][5].value<QImage>(), sharp);
}

void TestPdfCore::tiles()
{
    constexpr int T = TPdfTiles::TileSize;
    constexpr qint64 tileBytes = qint64(T) * T * 4;
    // The byte budget holds eight tiles of 4 bytes per pixel.
    TPdfTiles tiles(8 * tileBytes);
    const QSize full(4096, 4096);
    // Plan gives what a view still lacks: Sharp, the tiles to draw; Sketch, a wider area for a
    // small picture; Ahead, tiles one step further out.
    QCOMPARE(tiles.Plan(QRect(0, 0, 600, 300)).Sharp, QRect()); // nothing shown yet
    tiles.Show(1, full);
    const QRect view(10, 10, 600, 300);
    TPdfTiles::TPlan plan = tiles.Plan(view);
    // The view's 10 to 610 across and 10 to 310 down fall in three columns and two rows of tiles.
    // The sketch adds half a view each way: 10 − 300 and 10 − 150 are cut to 0, while 610 + 300 =
    // 910 and 310 + 150 = 460.
    QCOMPARE(plan.Sharp, QRect(0, 0, 3 * T, 2 * T));
    // Half a view more each way, within the page.
    QCOMPARE(plan.Sketch, QRect(0, 0, 910, 460));
    // One tile further, without the view's own: here only below and right (the page ends
    // above and left).
    QCOMPARE(plan.Ahead, QList<QRect>({QRect(0, 2 * T, 4 * T, T), QRect(3 * T, 0, T, 2 * T)}));
    // Nothing is held yet.
    QVERIFY(!tiles.HasPicture(view));

    auto filled = [](QSize ASize, QColor AColour) {
        QImage image(ASize, QImage::Format_RGB32);
        image.fill(AColour);
        return image;
    };
    // A sketch a tenth of the area's size covers the view, so the view has a picture though not a
    // sharp one, and Plan asks for no more sketch.
    tiles.AddSketch(QRectF(plan.Sketch), filled(QSize(91, 46), Qt::green));
    QVERIFY(tiles.HasPicture(view));
    QVERIFY(!tiles.IsSharp(view));
    QCOMPARE(tiles.Plan(view).Sketch, QRect());
    // AddSharp cuts the picture into the six tiles of the plan; the view passed with it is the one
    // whose tiles later eviction keeps.
    tiles.AddSharp(plan.Sharp, filled(plan.Sharp.size(), Qt::red), view);
    QCOMPARE(tiles.TileCount(), 6);
    QCOMPARE(tiles.Bytes(), 6 * tileBytes);
    QVERIFY(tiles.IsSharp(view));
    QCOMPARE(tiles.Plan(view).Sharp, QRect());

    // Painted: tiles where held, the sketch under them elsewhere, the rest left uncovered.
    QImage canvas(1200, 700, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QRegion left;
    {
        QPainter p(&canvas);
        // Paint draws into the given logical rect at the given device pixel ratio and returns the
        // part left uncovered.
        left = tiles.Paint(p, canvas.rect(), 1.0);
    }
    // The tiles reach past 700 across and 400 down; the sketch spans 910 by 460, so 800, 300 lies
    // on it alone and 1000, 600 on neither.
    QCOMPARE(canvas.pixel(700, 400), qRgb(255, 0, 0)); // a tile
    QCOMPARE(canvas.pixel(800, 300), qRgb(0, 255, 0)); // the sketch only
    QCOMPARE(canvas.pixel(1000, 600), qRgb(255, 255, 255));
    QVERIFY(left.contains(QPoint(1000, 600)) && !left.contains(QPoint(800, 300)) &&
            !left.contains(QPoint(10, 10)));
    // On a screen of twice the density the same tiles take half the logical size.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        // At a ratio of 2 each tile pixel takes half a logical pixel, so 380, 250 is still on a
        // tile while 400, 200 falls to the sketch.
        left = tiles.Paint(p, QRect(0, 0, 1200, 700), 2.0);
    }
    QCOMPARE(canvas.pixel(380, 250), qRgb(255, 0, 0));
    QCOMPARE(canvas.pixel(400, 200), qRgb(0, 255, 0));
    // At a fractional density the tiles' logical edges fall between pixels: every pixel the
    // tiles hold shows them, none the sketch beneath.
    QImage dense(1200, 700, QImage::Format_RGB32);
    // dense.pixel reads device pixels, so the loop covers the tiles' 3 T by 2 T pixels in full.
    dense.setDevicePixelRatio(1.5);
    dense.fill(Qt::white);
    {
        QPainter p(&dense);
        tiles.Paint(p, dense.rect(), 1.5);
    }
    int notTile = 0;
    for (int y = 0; y < 2 * T; ++y)
        for (int x = 0; x < 3 * T; ++x)
            notTile += dense.pixel(x, y) != qRgb(255, 0, 0);
    QCOMPARE(notTile, 0);
    QCOMPARE(dense.pixel(800, 300), qRgb(0, 255, 0));

    // Far away: the new view's tiles stay, the oldest others go to keep within the budget.
    const QRect far(3000, 3000, 600, 300);
    // The far view lies outside the held tiles, so new ones are added and the oldest others
    // evicted until Bytes is within Budget.
    tiles.AddSharp(tiles.Plan(far).Sharp, filled(tiles.Plan(far).Sharp.size(), Qt::blue), far);
    QVERIFY(tiles.Bytes() <= tiles.Budget());
    QVERIFY(tiles.IsSharp(far));
    QVERIFY(!tiles.IsSharp(view));
    // Another zoom of the page: what it needs is kept even over the budget; it is trimmed back
    // once the view moves.
    tiles.Show(1, QSize(8192, 8192));
    QVERIFY(!tiles.HasPicture(far)); // its sketches went with the old zoom
    const QRect big(0, 0, 1400, 900);
    tiles.AddSharp(tiles.Plan(big).Sharp, filled(tiles.Plan(big).Sharp.size(), Qt::red), big);
    // 1400 by 900 at this zoom needs 24 tiles against a budget of 8, all kept because the view
    // needs them.
    QCOMPARE(tiles.TileCount(), 24);
    QVERIFY(tiles.IsSharp(big));
    const QRect next(0, 1000, 300, 200);
    // Moving on lets the tiles only the old view needed go, until Bytes is within the budget
    // again.
    tiles.AddSharp(tiles.Plan(next).Sharp, filled(tiles.Plan(next).Sharp.size(), Qt::red), next);
    QVERIFY(tiles.Bytes() <= tiles.Budget());
    QVERIFY(tiles.IsSharp(next));
}

namespace {
// Mean difference of two pictures of the same size per channel, 0 to 255.
double MeanDifference(const QImage& A, const QImage& B)
{
    const QImage a = A.convertToFormat(QImage::Format_RGB32);
    const QImage b = B.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // The sum over three channels per pixel, divided by three times the pixel count; only A's size
    // is walked, so the two pictures are expected to match in size.
    return sum / (3.0 * a.width() * a.height());
}
} // namespace

// Each case runs on a file with a classic cross-reference table and on one with a cross-reference
// stream and object streams.
void TestPdfCore::scanPages_data()
{
    QTest::addColumn<bool>("xrefStream");
    QTest::newRow("cross-reference table") << false;
    QTest::newRow("cross-reference stream, object stream") << true;
}

void TestPdfCore::scanPages()
{
    QFETCH(bool, xrefStream);
    QTemporaryDir dir;
    const QString fn = dir.filePath("scan.pdf");
    TPdfFixtures::WriteScan(fn,
                            {TPdfFixtures::Quadrants(800, 1200, 0xFFFF0000),
                             TPdfFixtures::Quadrants(800, 1200, 0xFFFFFF00),
                             TPdfFixtures::Quadrants(400, 600, 0xFFFF00FF)},
                            xrefStream);
    QPdfDocument doc;
    doc.load(fn);
    QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
    QCOMPARE(doc.pageCount(), 3);
    // TPdfScanPages reads the file on its own, given the page count the engine found, and decides
    // page by page whether it is a scan.
    TPdfScanPages scans(fn, doc.pageCount());
    // The same picture as the engine draws, at thumbnail and at page sizes.
    for (int page = 1; page <= 3; ++page) {
        // A thumbnail size and a page size, each drawn from the embedded picture and held to a
        // mean difference under 8 out of 255 from the engine's rendering.
        for (const QSize size : {QSize(99, 148), QSize(672, 1008)}) {
            QVERIFY(scans.IsScanPage(page));
            const QImage picture = scans.PagePicture(page, size);
            QCOMPARE(picture.size(), size);
            const QImage engine = TPdfRenderQueue::RenderPage(&doc, page, size);
            const double diff = MeanDifference(picture, engine);
            QVERIFY2(diff < 8, qPrintable(QStringLiteral("page %1 at %2x%3 differs by %4")
                                              .arg(page)
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(diff)));
        }
    }
    // Pages outside 1 to the count give a null image.
    QVERIFY(scans.PagePicture(0, QSize(10, 10)).isNull());
    QVERIFY(scans.PagePicture(4, QSize(10, 10)).isNull());

    // The render queue takes the same picture for a thumbnail.
    TPdfDocumentText text(&doc);
    TPdfRenderQueue queue(&doc, &text, fn);
    QSignalSpy rendered(&queue, &TPdfRenderQueue::Rendered);
    queue.RequestRender(TPdfRenderQueue::ThumbnailGroup, 2, QSize(99, 148));
    QTRY_COMPARE(rendered.size(), 1);
    const QImage thumb = rendered[0][3].value<QImage>();
    // A difference under 1, against 8 allowed for the engine, shows the thumbnail is the scan
    // reader's own picture.
    QVERIFY(MeanDifference(thumb, scans.PagePicture(2, QSize(99, 148))) < 1);
}

// Each row puts one thing on page 1 that keeps it from being a plain scan: text, a picture short
// of the page or turned, a rotation, annotations, a crop box, or a broken cross-reference offset.
void TestPdfCore::scanPagesLeftToEngine_data()
{
    // What page 1 carries besides its picture; page 2 stays a plain scan in every case.
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("damage");
    const QString plain;
    QTest::newRow("text over the picture")
        << "q 400 0 0 600 0 0 cm /Im0 Do Q BT /F1 12 Tf 10 10 Td (x) Tj ET" << plain << false;
    QTest::newRow("picture not over the whole page")
        << "q 200 0 0 300 0 0 cm /Im0 Do Q" << plain << false;
    QTest::newRow("picture turned") << "q 0 600 -400 0 400 0 cm /Im0 Do Q" << plain << false;
    QTest::newRow("page turned") << plain << "/Rotate 90 " << false;
    QTest::newRow("annotation") << plain << "/Annots [] " << false;
    QTest::newRow("cropped") << plain << "/CropBox [0 0 300 600] " << false;
    QTest::newRow("damaged cross-reference") << plain << plain << true;
}

void TestPdfCore::scanPagesLeftToEngine()
{
    QFETCH(QString, content);
    QFETCH(QString, extra);
    QFETCH(bool, damage);
    QTemporaryDir dir;
    const QString fn = dir.filePath("mixed.pdf");
    TPdfFixtures::WriteScan(fn,
                            {TPdfFixtures::Quadrants(400, 600, 0xFFFF0000),
                             TPdfFixtures::Quadrants(400, 600, 0xFF00FFFF)},
                            false, {content}, {extra});
    // "startxref" and its line break take ten bytes, so the first three digits of the offset
    // become 999 and the offset points elsewhere.
    if (damage) {
        QFile f(fn);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        const int at = int(data.lastIndexOf("startxref"));
        data.replace(at + 10, 3, "999");
        f.seek(0);
        f.write(data);
    }
    TPdfScanPages scans(fn, 2);
    QVERIFY(!scans.IsScanPage(1));
    QVERIFY(scans.PagePicture(1, QSize(99, 148)).isNull());
    // With the broken offset the reader takes no page; otherwise page 2 is still a scan.
    QCOMPARE(scans.IsScanPage(2), !damage);
    // A page count that differs from the engine's leaves the whole file to the engine, once the
    // walk through the page tree has come to its end.
    TPdfScanPages miscounted(fn, 3);
    QVERIFY(!miscounted.IsScanPage(3));
    QVERIFY(!miscounted.IsScanPage(2));
}

void TestPdfCore::scanPagesDamaged()
{
    // Cut short or with bytes changed anywhere, a file gives a picture of the asked size or none.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg=false"));
    QTemporaryDir dir;
    for (const bool xrefStream : {false, true}) {
        const QString fn = dir.filePath("scan.pdf");
        TPdfFixtures::WriteScan(fn,
                                {TPdfFixtures::Quadrants(64, 96, 0xFFFF0000),
                                 TPdfFixtures::Quadrants(64, 96, 0xFF00FF00)},
                                xrefStream);
        QFile f(fn);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        const QString bad = dir.filePath("bad.pdf");
        // Every seventh offset, alternately cutting the file there or changing that byte, runs the
        // reader over damage in every part of the file.
        for (int at = 0; at < good.size(); at += 7) {
            QByteArray data = good;
            if ((at / 7) % 2 == 0)
                data.truncate(at);
            else
                data[at] = char(data[at] ^ 0x5A);
            QFile out(bad);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(data);
            out.close();
            TPdfScanPages scans(bad, 2);
            for (int page = 1; page <= 2; ++page) {
                const QImage picture = scans.PagePicture(page, QSize(32, 48));
                // A null picture leaves the page to the engine.
                QVERIFY(picture.isNull() || picture.size() == QSize(32, 48));
            }
        }
    }
}

namespace {
using TNodes = QList<QPair<int, int>>;

// An empty array when the file cannot be opened.
QByteArray ReadAll(const QString& AFileName)
{
    QFile f(AFileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Nothing is written when the file cannot be opened.
void WriteAll(const QString& AFileName, const QByteArray& AData)
{
    QFile f(AFileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(AData);
}

// Reads the number after the last "startxref", a keyword nine characters long: the byte offset of
// the final cross-reference section.
qint64 StartXref(const QByteArray& AData)
{
    const qsizetype at = AData.lastIndexOf("startxref");
    return AData.mid(at + 9).trimmed().split('\n').first().toLongLong();
}

// The process's resident memory in kilobytes from the VmRSS line of /proc/self/status, or -1 when
// that line is not found.
long RssKb()
{
    for (const QByteArray& line : ReadAll(QStringLiteral("/proc/self/status")).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

void TestPdfCore::scanPagesAgree_data()
{
    // Files on which this reader and the engine could draw a page differently. Whatever it
    // takes must be the engine's picture of that page.
    QTest::addColumn<bool>("xrefStream");
    // nodes goes to WriteScan in TScanOptions; taken says whether the reader hands out pictures
    // for the pages.
    QTest::addColumn<TNodes>("nodes");
    QTest::addColumn<bool>("greyLabel");
    QTest::addColumn<bool>("taken"); // whether it takes the pages
    const TNodes wrongCount{{2, 1}, {2, 2}};
    QTest::newRow("inner page count too low") << false << wrongCount << false << true;
    QTest::newRow("inner page count too low, object stream") << true << wrongCount << false << true;
    QTest::newRow("inner page count too high") << false << TNodes{{2, 3}, {2, 1}} << false << true;
    QTest::newRow("colour picture labelled grey") << false << TNodes{} << true << false;
}

void TestPdfCore::scanPagesAgree()
{
    QFETCH(bool, xrefStream);
    QFETCH(TNodes, nodes);
    QFETCH(bool, greyLabel);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString fn = dir.filePath("scan.pdf");
    const QList<QImage> pictures{TPdfFixtures::Quadrants(400, 600, 0xFFFF0000),
                                 TPdfFixtures::Quadrants(400, 600, 0xFFFFFF00),
                                 TPdfFixtures::Quadrants(400, 600, 0xFFFF00FF),
                                 TPdfFixtures::Quadrants(400, 600, 0xFF00FFFF)};
    TPdfFixtures::WriteScan(fn, pictures, TPdfFixtures::TScanOptions{xrefStream, {}, {}, nodes, 0});
    if (greyLabel) {
        // Same length, so every offset stays right.
        QByteArray data = ReadAll(fn);
        // Both strings are 22 bytes, so only the colour space label changes.
        data.replace("/ColorSpace /DeviceRGB", "/ColorSpace/DeviceGray");
        WriteAll(fn, data);
    }
    QPdfDocument doc;
    doc.load(fn);
    QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
    TPdfScanPages scans(fn, doc.pageCount());
    const QSize size(100, 150);
    for (int page = 1; page <= doc.pageCount(); ++page) {
        // PagePicture here also gets the page's size in points from the engine.
        const QImage picture = scans.PagePicture(page, size, doc.pagePointSize(page - 1));
        // Within a row either every page is taken or none is.
        QCOMPARE(!picture.isNull(), taken);
        if (!picture.isNull()) {
            const double diff =
                MeanDifference(picture, TPdfRenderQueue::RenderPage(&doc, page, size));
            QVERIFY2(diff < 8,
                     qPrintable(QStringLiteral("page %1 differs by %2").arg(page).arg(diff)));
        }
    }
}

void TestPdfCore::scanPagesChains_data()
{
    // Cross-reference sections that lead back to themselves.
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("stream section is its own hybrid section") << QByteArray("/XRefStm");
    QTest::newRow("stream section is its own previous section") << QByteArray("/Prev");
}

void TestPdfCore::scanPagesChains()
{
    QFETCH(QByteArray, key);
    QTemporaryDir dir;
    const QString fn = dir.filePath("loop.pdf");
    TPdfFixtures::WriteScan(fn,
                            {TPdfFixtures::Quadrants(400, 600, 0xFFFF0000),
                             TPdfFixtures::Quadrants(400, 600, 0xFF00FF00)},
                            true);
    // The inserted key's value is the offset of this very section, so following it leads back to
    // where the walk started.
    QByteArray data = ReadAll(fn);
    // The key goes inside the last object, the section itself: nothing before it moves.
    data.replace("/Type /XRef", "/Type /XRef " + key + ' ' + QByteArray::number(StartXref(data)));
    WriteAll(fn, data);
    TPdfScanPages scans(fn, 2);
    QVERIFY(scans.PagePicture(1, QSize(40, 60)).isNull());
    QVERIFY(!scans.IsScanPage(2));
    // The reader still finishes loading; it only refuses the pages.
    QVERIFY(scans.IsLoaded());
}

void TestPdfCore::scanPagesBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("object streams that inflate far") << "objstm";
    QTest::newRow("cross-reference of millions of entries") << "entries";
}

void TestPdfCore::scanPagesBounded()
{
    // Small files whose structure would take hundreds of megabytes to hold: the reader spends a
    // bounded amount on a file and leaves the rest to the engine.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString fn = dir.filePath("big.pdf");
    const int pages = 24;
    QList<QImage> pictures;
    for (int i = 0; i < pages; ++i)
        pictures.append(TPdfFixtures::Quadrants(40, 60, 0xFF000000 | quint32(i * 10)));
    if (kind == "objstm") {
        // Each page dictionary in an object stream of its own that inflates to 7.5 MB.
        TPdfFixtures::WriteScan(fn, pictures,
                                TPdfFixtures::TScanOptions{true, {}, {}, {}, 7680 * 1024});
    } else {
        // An update whose cross-reference stream lists four million free objects in 8 MB.
        TPdfFixtures::WriteScan(fn, pictures);
        QByteArray data = ReadAll(fn);
        // Four million entries of two bytes each, as /W [1 1 0] sets, make the 8,000,000 zero
        // bytes; deflated they take little room.
        const QByteArray rows = TPdfFixtures::Deflate(QByteArray(8000000, '\0'));
        const qint64 at = data.size();
        // The new section's /Prev points at the file's old section, and the new startxref at this
        // object, placed at the old end of the file.
        data += "900 0 obj\n<< /Type /XRef /Size 4000000 /W [1 1 0] /Root 1 0 R /Prev " +
                QByteArray::number(StartXref(data)) + " /Filter /FlateDecode /Length " +
                QByteArray::number(rows.size()) + " >>\nstream\n" + rows +
                "\nendstream\nendobj\nstartxref\n" + QByteArray::number(at) + "\n%%EOF\n";
        WriteAll(fn, data);
    }
    // Both files stay under a megabyte on disk.
    QVERIFY(QFileInfo(fn).size() < 1024 * 1024);
    const long before = RssKb();
    TPdfScanPages scans(fn, pages);
    // Asking about every page makes the reader go through the whole structure.
    for (int page = 1; page <= pages; ++page)
        scans.IsScanPage(page);
    const long grown = RssKb() - before;
    // The reader gives up on such a file, so page 1 is not a scan.
    QVERIFY(!scans.IsScanPage(1));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory aside, so the process's size says nothing here.
    Q_UNUSED(grown);
#else
    // Growth is in kilobytes, bounded here at 100 MB.
    QVERIFY2(grown < 100 * 1024, qPrintable(QStringLiteral("grew by %1 MB").arg(grown / 1024)));
#endif
}

// ParseValue reads one value from pos; the rows check the kind it reports, and that unclosed,
// malformed, too deeply nested or empty input fails.
void TestPdfCore::scanValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::newRow("dictionary") << QByteArray("<< /A 1 /B [2 0 R (x\\)(y)) <0A>] /C << >> >>")
                                << true << int(TPdfScanPages::TValue::Dict);
    QTest::newRow("reference") << QByteArray("12 0 R") << true << int(TPdfScanPages::TValue::Ref);
    // Two numbers not followed by R parse as a number.
    QTest::newRow("two numbers") << QByteArray("12 0") << true
                                 << int(TPdfScanPages::TValue::Number);
    QTest::newRow("comment") << QByteArray("% note\n/Name") << true
                             << int(TPdfScanPages::TValue::Name);
    QTest::newRow("open dictionary") << QByteArray("<< /A 1") << false << 0;
    QTest::newRow("open array") << QByteArray("[1 2") << false << 0;
    QTest::newRow("open string") << QByteArray("(abc") << false << 0;
    QTest::newRow("key not a name") << QByteArray("<< 1 2 >>") << false << 0;
    // Two hundred opening brackets nest deeper than the parser accepts.
    QTest::newRow("deep") << QByteArray(200, '[') << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
}

void TestPdfCore::scanValues()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    // Reading starts at byte 0.
    int pos = 0;
    TPdfScanPages::TValue value;
    QCOMPARE(TPdfScanPages::ParseValue(text, pos, value), ok);
    if (ok)
        QTEST(int(value.Kind), "kind");
}

// frame builds a raw frame: an 8-byte header of page number and body length in bytes, each a
// little-endian 32-bit integer, then the body as given.
void TestPdfCore::textFrames_data()
{
    auto frame = [](qint32 APage, qint32 ABytes, QByteArray ABody = {}) {
        QByteArray f(8, Qt::Uninitialized);
        qToLittleEndian<qint32>(APage, f.data());
        qToLittleEndian<qint32>(ABytes, f.data() + 4);
        return f + ABody;
    };
    // Frame builds a well-formed frame; two holds page 3's text followed by an empty page 1.
    const QByteArray two = TPdfTextPrefetch::Frame(3, QStringLiteral("Šárka\n")) +
                           TPdfTextPrefetch::Frame(1, QString());
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QStringList>("pages"); // "page:text" as handed over
    QTest::addColumn<int>("left");          // bytes kept for the next read
    QTest::newRow("two whole frames") << two << true << QStringList{"3:Šárka\n", "1:"} << 0;
    // Cutting 3 bytes leaves 5 of the second frame's 8-byte header, which stay for the next read.
    QTest::newRow("second frame cut")
        << two.left(two.size() - 3) << true << QStringList{"3:Šárka\n"} << 5;
    QTest::newRow("header cut") << two.left(5) << true << QStringList{} << 5;
    // TakeFrames is told there are 5 pages, so page 0 and page 6 are out of range; a bad frame
    // stops the parse and stays in the buffer.
    QTest::newRow("page 0") << frame(0, 0) << false << QStringList{} << 8;
    QTest::newRow("page past the end") << frame(6, 0) << false << QStringList{} << 8;
    // A body of an odd number of bytes is refused; its 8 header and 3 body bytes remain.
    QTest::newRow("odd length") << frame(2, 3, "abc") << false << QStringList{} << 11;
    QTest::newRow("negative length") << frame(2, -2) << false << QStringList{} << 8;
    // The good frame is taken before the one claiming 2^30 bytes is refused.
    QTest::newRow("length over the limit")
        << (TPdfTextPrefetch::Frame(2, QStringLiteral("ok")) + frame(2, 1 << 30)) << false
        << QStringList{"2:ok"} << 8;
}

void TestPdfCore::textFrames()
{
    QFETCH(QByteArray, input);
    QStringList pages;
    // TakeFrames removes each whole frame from input and hands its page and text to the callback;
    // what remains is a cut frame or a refused one.
    const bool sound = TPdfTextPrefetch::TakeFrames(input, 5, [&](int APage, const QString& AText) {
        pages << QStringLiteral("%1:%2").arg(APage).arg(AText);
    });
    QTEST(sound, "sound");
    QTEST(pages, "pages");
    QTEST(int(input.size()), "left");
}

void TestPdfCore::textPrefetch()
{
    const QString fn = FDir.filePath(QStringLiteral("prefetch.pdf"));
    // pages[40] is page 41, which gets no text.
    QList<QStringList> pages = TPdfFixtures::Numbered(80);
    pages[40] = {}; // a page without text
    TPdfFixtures::Write(fn, pages);
    QPdfDocument doc;
    QCOMPARE(doc.load(fn), QPdfDocument::Error::None);
    // The helper program is the one built alongside the tests.
    TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext"));

    // The second process reads every page from the end, with the text the engine gives here.
    TPdfDocumentText text(&doc);
    TPdfTextPrefetch prefetch(&text, fn, 80);
    QSignalSpy read(&prefetch, &TPdfTextPrefetch::PageRead);
    prefetch.Start(1);
    QVERIFY(prefetch.IsRunning());
    QTRY_VERIFY(!prefetch.IsRunning());
    QCOMPARE(read.size(), 80);
    QCOMPARE(read.first().first().toInt(), 80);
    // LowestPage is the lowest page read so far, here all the way down to 1.
    QCOMPARE(prefetch.LowestPage(), 1);
    QPdfDocument check;
    QCOMPARE(check.load(fn), QPdfDocument::Error::None);
    for (int page = 1; page <= 80; ++page) {
        QVERIFY(text.HasPageText(page));
        // Each prefetched text matches what a separately loaded engine gives for that page.
        QCOMPARE(text.PageText(page), check.getAllText(page - 1).text());
    }
    QVERIFY(text.PageText(41).isEmpty());
    QVERIFY(text.PageText(5).contains(QStringLiteral("Page 5 of")));
    // Nothing left to read: no process.
    prefetch.Start(1);
    QVERIFY(!prefetch.IsRunning());

    // Too few pages to be worth a process, from the page given.
    TPdfDocumentText fresh(&doc);
    TPdfTextPrefetch late(&fresh, fn, 80);
    // Starting at 80 − MinPages + 2 leaves MinPages − 1 pages to read, one short of the minimum.
    late.Start(80 - TPdfTextPrefetch::MinPages + 2);
    QVERIFY(!late.IsRunning());
    // Stopped once the search has reached what it read; stopped on request.
    late.Start(1);
    QVERIFY(late.IsRunning());
    // Reading runs from page 80 down, so a search that reaches page 80 meets pages already read.
    late.Progress(80);
    QVERIFY(!late.IsRunning());
    late.Start(1);
    late.Stop();
    QVERIFY(!late.IsRunning());

    // Without its program, or with a file it cannot read, nothing is read and nothing breaks.
    TPdfTextPrefetch::SetHelperPath(FDir.filePath(QStringLiteral("no-such-program")));
    late.Start(1);
    QTRY_VERIFY(!late.IsRunning());
    TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext"));
    // A file that does not exist makes the process end with no page read.
    TPdfTextPrefetch broken(&fresh, FDir.filePath(QStringLiteral("missing.pdf")), 80);
    QSignalSpy none(&broken, &TPdfTextPrefetch::PageRead);
    broken.Start(1);
    QTRY_VERIFY(!broken.IsRunning());
    QVERIFY(none.isEmpty());
}

// The outline as the text program writes it, read back into the reader's tree: depths, pages
// and titles, and whatever does not make sense left out.
void TestPdfCore::outlineOutput_data()
{
    // Each line is depth, page and title separated by tabs; Fill's third argument is the page
    // count, 6, so pages outside 1 to 6 become 0.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("tree"); // title(page) per entry, children in brackets
    QTest::newRow("nested")
        << QByteArray("0\t1\tKapitola 1\n1\t2\tOddíl 1.1\n2\t3\tČást\n0\t5\tKapitola 2\n")
        << "Kapitola 1(1)[Oddíl 1.1(2)[Část(3)]] Kapitola 2(5)";
    // Depth 3 after depth 0 becomes a child of the last entry.
    QTest::newRow("a depth skipped hangs under the last")
        << QByteArray("0\t1\tA\n3\t2\tB\n") << "A(1)[B(2)]";
    QTest::newRow("pages outside the book have none")
        << QByteArray("0\t0\tA\n0\t7\tB\n0\t-3\tC\n") << "A(0) B(0) C(0)";
    // Left out: a depth that is not a number, a line without a title, a line with a fourth field
    // and a negative depth; the last line is taken without a line break.
    QTest::newRow("broken lines left out")
        << QByteArray("x\t1\tA\n0\t1\n0\t1\tB\textra\n-1\t1\tC\n0\t2\tD") << "D(2)";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestPdfCore::outlineOutput()
{
    QFETCH(QByteArray, output);
    QStandardItemModel model;
    TPdfOutline::Fill(model, output, 6);
    const std::function<QString(const QModelIndex&)> show = [&](const QModelIndex& AParent) {
        QStringList entries;
        for (int row = 0; row < model.rowCount(AParent); ++row) {
            const QModelIndex e = model.index(row, 0, AParent);
            // PageOf reads the entry's page from PageRole.
            QString text = e.data().toString() + QStringLiteral("(%1)").arg(
                                                     TPdfOutline::PageOf(e, TPdfOutline::PageRole));
            // The whole title where the panel cuts it short.
            if (e.data(Qt::ToolTipRole) != e.data())
                text += QStringLiteral("<no tip>");
            // show writes an entry's children in brackets by calling itself on the entry.
            if (model.rowCount(e) > 0)
                text += QLatin1Char('[') + show(e) + QLatin1Char(']');
            entries << text;
        }
        return entries.join(QLatin1Char(' '));
    };
    QTEST(show(QModelIndex()), "tree");
    // And written again the same.
    if (!output.isEmpty() && model.rowCount() > 0) {
        QStandardItemModel again;
        // Output writes the model back in the same line form, so filling from it and writing again
        // gives the same bytes.
        TPdfOutline::Fill(again, TPdfOutline::Output(model, TPdfOutline::PageRole), 6);
        QCOMPARE(TPdfOutline::Output(again, TPdfOutline::PageRole),
                 TPdfOutline::Output(model, TPdfOutline::PageRole));
    }
}

QTEST_MAIN(TestPdfCore)
#include "tst_pdfcore.moc"
