/*
 * Paints the library's cells itself instead of holding a widget per cell: the vertical scroll
 * bar's value is the content offset, TGridLayout converts between rows and content coordinates,
 * and CellRect subtracts the offset to reach the viewport. Resizing, scrolling and model resets
 * all lead to UpdateScrollRange, EnsureVisibleTiles and a viewport repaint. Each cell's state
 * comes from its tile and its picture from the cover cache. A spin timer repaints spinner areas
 * while a visible tile loads and stops itself once none does.
 */
#include "ui/LibraryGrid.h"

#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "ui/CoverCache.h"
#include "ui/CoverForm.h"
#include "ui/LibraryModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <limits>

// Cell-local rectangles inside the 160 x 192 cell; the spinner lies inside the cover's rectangle,
// which is why a click on either counts as a cover click.
const QRect TLibraryGrid::ShadowRect(16, 8, 128, 176);
const QRect TLibraryGrid::CoverRect(25, 25, 108, 144);
const QRect TLibraryGrid::SpinnerRect(65, 81, 30, 30);
const QRect TLibraryGrid::RibbonRect(105, 21, 24, 36);
const QRect TLibraryGrid::Ribbon2Rect(82, 21, 24, 36);
const QRect TLibraryGrid::ProgressRect(29, 155, 100, 7);

namespace {
// About 25 spinner repaints a second; the arc's angle comes from FSpinClock rather than from
// counting ticks, so a late tick does not slow the spin.
constexpr int SpinIntervalMs = 40;
const QColor kProgressFill(0xFF89BA67);
} // namespace

TLibraryGrid::TLibraryGrid(QWidget* AParent)
    : QAbstractScrollArea(AParent), FCovers(new TCoverCache(600, this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // What lies under the grid (the logo) shows through where there are no tiles.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    verticalScrollBar()->setSingleStep(24);
    // Covers are scaled to the cover box at the current device pixel ratio.
    FCovers->SetBoxSize(CoverRect.size(), devicePixelRatioF());
    // A cover has been read: only the visible cells of that book are repainted; cells scrolled out
    // get the cached cover when they come back.
    connect(FCovers, &TCoverCache::CoverReady, this, [this](int ABookId) {
        if (!FModel)
            return;
        int first = 0, last = -1;
        VisibleRows(first, last);
        for (int row = first; row <= last; ++row)
            if (FModel->Entry(row).BookId == ABookId)
                viewport()->update(CellRect(row));
    });
    FSpinTimer.setInterval(SpinIntervalMs);
    connect(&FSpinTimer, &QTimer::timeout, this, [this] {
        if (!FModel)
            return;
        int first = 0, last = -1;
        VisibleRows(first, last);
        bool any = false;
        for (int row = first; row <= last; ++row) {
            const TfrmCover* tile = FModel->Tile(row);
            if (tile && tile->IsLoading()) {
                // The repainted area runs from the spinner's top-left corner to the cell's
                // bottom-right corner, not only the spinner.
                viewport()->update(CellRect(row).adjusted(SpinnerRect.x(), SpinnerRect.y(), 0, 0));
                any = true;
            }
        }
        // The timer stops as soon as no visible tile is loading; EnsureVisibleTiles and RowChanged
        // start it again.
        if (!any)
            FSpinTimer.stop();
    });
    // FSpinClock runs from construction on; PaintCell derives the spinner angle from its elapsed
    // time.
    FSpinClock.start();
}

void TLibraryGrid::SetModel(TLibraryModel* AModel)
{
    FModel = AModel;
    connect(AModel, &QAbstractItemModel::modelReset, this, &TLibraryGrid::ModelReset);
    connect(AModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& ATop, const QModelIndex& ABottom) {
                // A changed range is handled row by row; RowChanged drops the rows outside the
                // view.
                for (int row = ATop.row(); row <= ABottom.row(); ++row)
                    RowChanged(row);
            });
    // Runs the reset handling at once so the scroll range, tiles and paint fit the new model.
    ModelReset();
}

void TLibraryGrid::SetContentWidget(QWidget* AWidget, const QPoint& APos)
{
    // Parented to the viewport so it is clipped with the cells; APos is kept so
    // PlaceContentWidgets can move it again on every scroll.
    if (AWidget->parentWidget() != viewport())
        AWidget->setParent(viewport());
    FContentWidgets.insert(AWidget, APos);
    // Viewport y is content y minus the scroll value: APos y 40 at scroll 100 puts the widget at
    // -60, out of sight above.
    AWidget->move(APos - QPoint(0, verticalScrollBar()->value()));
}

void TLibraryGrid::PlaceContentWidgets()
{
    const int top = verticalScrollBar()->value();
    for (auto it = FContentWidgets.cbegin(); it != FContentWidgets.cend(); ++it)
        it.key()->move(it.value() - QPoint(0, top));
}

void TLibraryGrid::RearrangeScrollBox()
{
    // The whole control's width: the scroll bar lies over the right margin of the last column.
    FLayout = TGridLayout(width());
    // The order matters: the range needs the new layout's content height, and EnsureVisibleTiles
    // reads the scroll value the new range may have clamped.
    UpdateScrollRange();
    EnsureVisibleTiles();
    viewport()->update();
    emit Rearranged();
}

int TLibraryGrid::BottomMarginTop() const
{
    return FLayout.BottomMarginTop(FModel ? FModel->rowCount() : 0);
}

void TLibraryGrid::UpdateScrollRange()
{
    const int count = FModel ? FModel->rowCount() : 0;
    const int content = FLayout.ContentHeight(count);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Never negative. Example: 30 books in 4 columns fill 8 rows, the last cell ends at 1626,
    // content is 1691, and a 600-pixel viewport gives the range 0 to 1091.
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

QRect TLibraryGrid::CellRect(int ARow) const
{
    const QPoint pos = FLayout.CellPos(ARow) - QPoint(0, verticalScrollBar()->value());
    return QRect(pos, QSize(TGridLayout::CellWidth, TGridLayout::CellHeight));
}

int TLibraryGrid::RowAt(const QPoint& APos) const
{
    if (!FModel)
        return -1;
    // Adding the scroll value turns viewport coordinates into content coordinates, the inverse of
    // CellRect.
    return FLayout.CellAt(APos + QPoint(0, verticalScrollBar()->value()), FModel->rowCount());
}

void TLibraryGrid::VisibleRows(int& AFirst, int& ALast) const
{
    const int top = verticalScrollBar()->value();
    // A row cut off at either edge of the viewport counts as visible.
    FLayout.VisibleRange(top, top + viewport()->height(), FModel ? FModel->rowCount() : 0, AFirst,
                         ALast);
}

void TLibraryGrid::EnsureVisibleTiles()
{
    // FEnsuring blocks a nested call and makes RowChanged skip its per-row repaints; every caller
    // repaints the whole viewport afterwards.
    if (!FModel || FEnsuring)
        return;
    FEnsuring = true;
    int first = 0, last = -1;
    VisibleRows(first, last);
    bool loading = false;
    for (int row = first; row <= last; ++row) {
        // Registering the row first means any later TileChanged for this book reaches the grid as
        // dataChanged.
        FModel->NoteShown(row);
        TfrmCover* tile = FModel->Tile(row);
        // A missing tile is asked of the provider, an existing one refreshed only when stale;
        // without a provider the row stays without a tile and PaintCell draws only shadow and
        // cover.
        if (!tile && FTileProvider)
            tile = FTileProvider(row);
        else if (tile && tile->IsStale())
            tile->Refresh();
        loading = loading || (tile && tile->IsLoading());
    }
    FEnsuring = false;
    if (loading && !FSpinTimer.isActive())
        FSpinTimer.start();
}

void TLibraryGrid::ModelReset()
{
    // A current row beyond the new row count is dropped; one still in range stays current even if
    // it now holds another book.
    if (FCurrent >= (FModel ? FModel->rowCount() : 0))
        FCurrent = -1;
    UpdateScrollRange();
    EnsureVisibleTiles();
    viewport()->update();
}

void TLibraryGrid::RowChanged(int ARow)
{
    if (FEnsuring)
        return; // the whole view is painted right after
    int first = 0, last = -1;
    VisibleRows(first, last);
    // Rows out of view are not repainted; they are drawn fresh when scrolled in.
    if (ARow < first || ARow > last)
        return;
    viewport()->update(CellRect(ARow));
    const TfrmCover* tile = FModel->Tile(ARow);
    // A tile that has begun loading restarts the spinner's timer.
    if (tile && tile->IsLoading() && !FSpinTimer.isActive())
        FSpinTimer.start();
}

void TLibraryGrid::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    // Every size change lays the cells out again, which may change the column count.
    RearrangeScrollBox();
}

void TLibraryGrid::scrollContentsBy(int, int)
{
    // Nothing is scrolled in place: content widgets are moved to their content positions again and
    // the whole viewport is repainted.
    PlaceContentWidgets();
    EnsureVisibleTiles();
    viewport()->update();
}

void TLibraryGrid::wheelEvent(QWheelEvent* AEvent)
{
    // One notch (120) moves the view 120 pixels; forward goes towards the top.
    const QPoint pixels = AEvent->pixelDelta();
    // A pixel delta (touchpad) is used as it is, otherwise the angle delta; setValue clamps the
    // result to the scroll range.
    const int delta = pixels.isNull() ? AEvent->angleDelta().y() : pixels.y();
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta);
    AEvent->accept();
}

bool TLibraryGrid::viewportEvent(QEvent* AEvent)
{
    // Scroll gestures and the like stay the base's; the wheel is ours.
    if (AEvent->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(AEvent));
        // Returning true keeps the base from handling the wheel a second time.
        return true;
    }
    // The scroll bar comes and goes after the range has changed, narrowing or widening the
    // viewport without a resize of the grid: what lies beside it must follow.
    if (AEvent->type() == QEvent::Resize) {
        // The base handles the resize first, so the range is computed from the new viewport
        // height.
        const bool Handled = QAbstractScrollArea::viewportEvent(AEvent);
        UpdateScrollRange();
        emit ViewportResized();
        return Handled;
    }
    return QAbstractScrollArea::viewportEvent(AEvent);
}

void TLibraryGrid::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // Only left-button releases select a cell; the others go to the base.
    if (AEvent->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    const int row = RowAt(pos);
    if (row < 0)
        return;
    // The release point relative to the cell's top-left, comparable with the cell-local
    // rectangles; a release anywhere in a cell selects it, but only the cover or the spinner emits
    // CoverClicked.
    const QPoint inCell = pos - CellRect(row).topLeft();
    SetCurrentRow(row);
    if (CoverRect.contains(inCell) || SpinnerRect.contains(inCell))
        emit CoverClicked(row);
}

void TLibraryGrid::contextMenuEvent(QContextMenuEvent* AEvent)
{
    int row = -1;
    QPoint global = AEvent->globalPos();
    // From the keyboard the menu belongs to the current row and opens at its cell's centre; with
    // no current row nothing opens.
    if (AEvent->reason() == QContextMenuEvent::Keyboard) {
        row = FCurrent;
        if (row >= 0)
            global = viewport()->mapToGlobal(CellRect(row).center());
    } else {
        row = RowAt(viewport()->mapFromGlobal(AEvent->globalPos()));
    }
    if (row < 0)
        return;
    SetCurrentRow(row);
    OpenMenu(row, global);
}

void TLibraryGrid::OpenMenu(int ARow, const QPoint& AGlobalPos)
{
    // The tile owns the popup, so it is made on demand for a row that has none yet; without a tile
    // no menu opens.
    TfrmCover* tile = FModel->Tile(ARow);
    if (!tile && FTileProvider)
        tile = FTileProvider(ARow);
    if (tile)
        tile->Popup(AGlobalPos);
}

void TLibraryGrid::SetCurrentRow(int ARow)
{
    if (ARow == FCurrent)
        return;
    // The old cell is repainted to remove its focus frame.
    if (FCurrent >= 0)
        viewport()->update(CellRect(FCurrent));
    FCurrent = ARow;
    if (ARow < 0)
        return;
    // Keep it in view.
    const QRect cell = CellRect(ARow);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the least amount that brings the whole cell into view: a cell top at -50 raises
    // the view by 50; CellRect is taken again afterwards because the scroll value changed.
    if (cell.top() < 0)
        bar->setValue(bar->value() + cell.top());
    else if (cell.bottom() > viewport()->height())
        bar->setValue(bar->value() + cell.bottom() - viewport()->height());
    viewport()->update(CellRect(ARow));
}

void TLibraryGrid::keyPressEvent(QKeyEvent* AEvent)
{
    const int count = FModel ? FModel->rowCount() : 0;
    if (count == 0)
        return QAbstractScrollArea::keyPressEvent(AEvent);
    const int cols = FLayout.Columns();
    // With no current row every arrow key selects row 0. Up on the first line stays put; Down
    // clamps to the last cell, e.g. 10 books in 4 columns, row 7 goes to 9.
    int row = FCurrent < 0 ? 0 : FCurrent;
    switch (AEvent->key()) {
    case Qt::Key_Left:
        row = FCurrent < 0 ? 0 : std::max(0, row - 1);
        break;
    case Qt::Key_Right:
        row = FCurrent < 0 ? 0 : std::min(count - 1, row + 1);
        break;
    case Qt::Key_Up:
        row = FCurrent < 0 ? 0 : (row >= cols ? row - cols : row);
        break;
    case Qt::Key_Down:
        row = FCurrent < 0 ? 0 : std::min(count - 1, row + cols);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts like a click on the current cover, and does nothing without a current row.
        if (FCurrent >= 0)
            emit CoverClicked(FCurrent);
        return;
    default:
        return QAbstractScrollArea::keyPressEvent(AEvent);
    }
    SetCurrentRow(row);
}

const QImage& TLibraryGrid::ShadowImage()
{
    const qreal dpr = devicePixelRatioF();
    // The shadow is rendered once per device pixel ratio and reused; a ratio change rebuilds it.
    if (!FShadow.isNull() && qFuzzyCompare(FShadow.devicePixelRatio(), dpr))
        return FShadow;
    FShadow = QImage(ShadowRect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    FShadow.setDevicePixelRatio(dpr);
    FShadow.fill(Qt::transparent);
    QPainter p(&FShadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A soft edge around the cover, a little deeper below it.
    const QRectF cover(CoverRect.translated(-ShadowRect.topLeft()).translated(0, 3));
    constexpr int steps = 9;
    for (int i = steps; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 7));
        p.drawRoundedRect(cover.adjusted(-i, -i, i, i), 2 + i, 2 + i);
    }
    return FShadow;
}

void TLibraryGrid::paintEvent(QPaintEvent* AEvent)
{
    // Making tiles first means the cells painted below already have theirs, also on a paint that
    // no scroll or reset preceded.
    EnsureVisibleTiles();
    if (!FModel)
        return;
    QPainter p(viewport());
    int first = 0, last = -1;
    VisibleRows(first, last);
    // The rows of tiles are opaque in the window's colour: what lies under the grid (the logo)
    // shows above the first row and below the last one, never between or through tiles.
    const int count = FModel->rowCount();
    if (count > 0) {
        const int top = verticalScrollBar()->value();
        // From the first row's top to the last cell's bottom across the full viewport width, in
        // viewport coordinates; only the part in the exposed region is filled, in the parent's
        // background colour.
        const QRect rows(0, FLayout.CellPos(0).y() - top, viewport()->width(),
                         FLayout.BottomMarginTop(count) - FLayout.CellPos(0).y());
        const QWidget* under = parentWidget();
        const QColor back = under ? under->palette().color(under->backgroundRole())
                                  : palette().color(QPalette::Window);
        p.fillRect(rows.intersected(AEvent->rect()), back);
    }
    for (int row = first; row <= last; ++row) {
        const QRect cell = CellRect(row);
        // Only cells meeting the exposed region are drawn, which keeps the spinner's partial
        // repaints cheap.
        if (AEvent->rect().intersects(cell))
            PaintCell(p, row, cell.topLeft());
    }
    if (FWatchComplete) {
        // A cell that is not complete yet asks for its repaint when it is (a tile's change, a
        // cover read), so every cell is drawn complete by the time this holds.
        bool complete = true;
        // The check stops at the first visible cell lacking its read cover or its tile;
        // FWatchComplete then stays set and the check repeats on the next paint.
        for (int row = first; complete && row <= last; ++row) {
            bool ready = false;
            FCovers->Cover(FModel->Entry(row).BookId, &ready);
            complete = ready && FModel->Tile(row) != nullptr;
        }
        if (complete) {
            FWatchComplete = false;
            emit ScreenComplete();
        }
    }
}

int TLibraryGrid::ScreenCellCount() const
{
    int height = viewport()->height();
    if (const QScreen* s = screen())
        height = std::max(height, s->availableGeometry().height());
    int first = 0, last = -1;
    // The huge count keeps VisibleRange from clipping. Example: height 1000 and 4 columns reach
    // row 4, last index 19, and the result is 20 + 4 = 24.
    FLayout.VisibleRange(0, height, std::numeric_limits<int>::max() / 2, first, last);
    return last + 1 + FLayout.Columns();
}

void TLibraryGrid::PaintCell(QPainter& APainter, int ARow, const QPoint& AOrigin)
{
    const TfrmCover* tile = FModel->Tile(ARow);
    // A hidden tile leaves its cell empty apart from the background paintEvent filled.
    if (tile && tile->IsHiddenTile())
        return;
    const int bookId = FModel->Entry(ARow).BookId;
    APainter.save();
    APainter.translate(AOrigin);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(ShadowRect.topLeft(), ShadowImage());

    bool ready = false;
    const QImage cover = FCovers->Cover(bookId, &ready);
    if (!cover.isNull()) {
        // Centred by its logical size: a 216 x 288 image at ratio 2 is 108 x 144 and fills
        // CoverRect exactly.
        const QSizeF size = QSizeF(cover.size()) / cover.devicePixelRatio();
        const QPointF at(CoverRect.x() + (CoverRect.width() - size.width()) / 2,
                         CoverRect.y() + (CoverRect.height() - size.height()) / 2);
        APainter.drawImage(at, cover);
    } else {
        APainter.fillRect(CoverRect, QColor(0xF4, 0xF4, 0xF4));
        // Until the read is done, or without a tile, only the grey box shows; once read without a
        // picture, the publication's name is written inside.
        if (ready && tile) {
            APainter.setPen(QColor(0x80, 0x80, 0x80));
            QFont font = APainter.font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            APainter.setFont(font);
            APainter.drawText(CoverRect.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                              tile->BookMetaData().Name());
        }
    }

    if (tile && dmMain) {
        const qreal dpr = devicePixelRatioF();
        // The not-approved ribbon is drawn first, then the status ribbon over it; a negative
        // ribbon index draws no status ribbon.
        if (tile->IsRibbon2Visible())
            APainter.drawImage(
                Ribbon2Rect.topLeft(),
                dmMain->RibbonImage(TCoverRules::NotApprovedRibbon, Ribbon2Rect.size(), dpr));
        if (tile->Ribbon() >= 0)
            APainter.drawImage(RibbonRect.topLeft(),
                               dmMain->RibbonImage(tile->Ribbon(), RibbonRect.size(), dpr));
    }
    if (tile && tile->IsLoading()) {
        APainter.setRenderHint(QPainter::Antialiasing);
        // One turn a second: 1250 ms gives 450 % 360 = 90 degrees. Qt angles are sixteenths of a
        // degree; the negative start turns the arc clockwise, and its 270 degrees leave a quarter
        // gap.
        const int angle = int(FSpinClock.elapsed() * 360 / 1000) % 360;
        QPen pen(QColor(0x60, 0x60, 0x60), 3, Qt::SolidLine, Qt::RoundCap);
        APainter.setPen(pen);
        APainter.setBrush(Qt::NoBrush);
        APainter.drawArc(QRectF(SpinnerRect).adjusted(3, 3, -3, -3), -angle * 16, 270 * 16);
    }
    if (tile && tile->IsProgressVisible()) {
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(QColor(0xE0, 0xE0, 0xE0));
        APainter.drawRoundedRect(ProgressRect, 3, 3);
        QRectF done(ProgressRect);
        // ProgressValue is a percentage of the 100-pixel bar, so 40 fills 40 pixels.
        done.setWidth(ProgressRect.width() * tile->ProgressValue() / 100.0);
        APainter.setBrush(kProgressFill);
        APainter.drawRoundedRect(done, 3, 3);
    }
    // The focus frame shows only while the grid has focus; SetCurrentRow repaints the old and new
    // cells.
    if (ARow == FCurrent && hasFocus()) {
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRoundedRect(QRectF(CoverRect).adjusted(-3, -3, 3, 3), 3, 3);
    }
    // Pairs with the save above, undoing the translation and render hints for the next cell.
    APainter.restore();
}
