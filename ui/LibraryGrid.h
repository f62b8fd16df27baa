// The scrolling grid of the library: a view over TLibraryModel that paints each visible cell
// (shadow, cover, ribbons, spinner, progress bar) with the grid arithmetic of TGridLayout. Only
// visible cells cost anything; their tiles are made (or refreshed after a rebuild) just before
// they are painted. Widgets placed in the content (the count label, the search field) scroll
// with it.
#pragma once

#include "ui/GridLayout.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <functional>

class TCoverCache;
class TLibraryModel;
class TfrmCover;

class TLibraryGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Rectangles inside a cell.
    static const QRect ShadowRect;
    static const QRect CoverRect;
    static const QRect SpinnerRect;
    static const QRect RibbonRect;
    static const QRect Ribbon2Rect;
    static const QRect ProgressRect;

    explicit TLibraryGrid(QWidget* AParent = nullptr);

    void SetModel(TLibraryModel* AModel);
    TLibraryModel* Model() const { return FModel; }
    TCoverCache* CoverCache() const { return FCovers; }
    // Gives the tile of a row that is about to be shown, making it when needed.
    void SetTileProvider(std::function<TfrmCover*(int ARow)> AProvider)
    {
        FTileProvider = std::move(AProvider);
    }

    // A widget of the viewport placed at APos in content coordinates.
    void SetContentWidget(QWidget* AWidget, const QPoint& APos);

    const TGridLayout& Layout() const { return FLayout; }
    // Lays the cells out again for the current width.
    void RearrangeScrollBox();
    int BottomMarginTop() const;
    // Cell rectangle of ARow in viewport coordinates.
    QRect CellRect(int ARow) const;
    // Row under a viewport point, or -1.
    int RowAt(const QPoint& APos) const;
    // Rows whose cells are at least partly visible (First > Last when none).
    void VisibleRows(int& AFirst, int& ALast) const;
    void EnsureVisibleTiles();
    int CurrentRow() const { return FCurrent; }
    void SetCurrentRow(int ARow);
    // How many cells a screen shows from the top of the grid, and a row more: the viewport's
    // height or the screen's, whichever is greater (a window about to grow).
    int ScreenCellCount() const;
    // ScreenComplete is emitted once, after the next paint that leaves every visible cell drawn
    // complete: its tile made and its cover read (the picture, or the name where there is none).
    void NotifyWhenScreenComplete() { FWatchComplete = true; }

signals:
    void Rearranged();
    // The viewport's size changed, also when only the scroll bar appeared or went.
    void ViewportResized();
    void CoverClicked(int ARow);
    void ScreenComplete();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool viewportEvent(QEvent* AEvent) override;

private:
    void ModelReset();
    void RowChanged(int ARow);
    void UpdateScrollRange();
    void PlaceContentWidgets();
    void PaintCell(QPainter& APainter, int ARow, const QPoint& AOrigin);
    const QImage& ShadowImage();
    void OpenMenu(int ARow, const QPoint& AGlobalPos);

    TLibraryModel* FModel = nullptr;
    TCoverCache* FCovers;
    std::function<TfrmCover*(int)> FTileProvider;
    TGridLayout FLayout;
    QHash<QWidget*, QPoint> FContentWidgets;
    QImage FShadow;
    QTimer FSpinTimer;
    QElapsedTimer FSpinClock;
    bool FEnsuring = false;
    bool FWatchComplete = false;
    int FCurrent = -1;
};
