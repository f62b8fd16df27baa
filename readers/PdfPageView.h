// The page view of the PDF reader: draws the rendered page scaled to its bounds and paints the
// selection and the search hit over it. Mouse positions are reported in page points.
#pragma once

#include "pdf/PageTheme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QWidget>

class QPainter;
class TPdfTiles;

class TPdfPageView : public QWidget
{
    Q_OBJECT
    // For tools that look at the window from outside (the test probe).
    Q_PROPERTY(bool pictureShown READ HasImage)
public:
    static constexpr QRgb SelectionColor = 0x8080C0F0;
    static constexpr QRgb FoundColor = 0x80FF0000;
    // At night the marks light the dark paper up and leave the light text over it as it is:
    // half-transparent colours over black would be barely seen.
    static constexpr QRgb NightSelectionColor = 0xFF2E64B4;
    static constexpr QRgb NightFoundColor = 0xFFC81E1E;

    // A highlight: its areas in page points and its colour (drawn translucent).
    struct THighlight
    {
        QList<QPolygonF> Bounds;
        QColor Colour;
    };
    // How much of a highlight's colour covers the page.
    static constexpr int HighlightAlpha = 110;

    explicit TPdfPageView(QWidget* AParent = nullptr);

    void SetPage(int APage, QSizeF APagePt);
    int Page() const { return FPage; }
    QSizeF PagePt() const { return FPagePt; }
    // The picture of the current page; one of another size is drawn stretched until the new
    // one arrives.
    void SetImage(const QImage& AImage);
    bool HasImage() const;
    // Identifies the picture shown: a picture of the same size for another theme replaces it.
    qint64 ImageKey() const { return FImage.cacheKey(); }
    // The reading theme of the pictures: the paper shown until they come, and the marks.
    void SetTheme(TPageTheme ATheme);
    TPageTheme Theme() const { return FTheme; }
    QSize ImagePixelSize() const { return FImage.size(); }
    void SetSelection(const QList<QPolygonF>& ABounds);
    void SetFound(const QList<QPolygonF>& ABounds);
    // Drawn under the selection and the search hit.
    void SetHighlights(const QList<THighlight>& AHighlights);
    const QList<THighlight>& Highlights() const { return FHighlights; }
    // Draws AHighlights over a page of APagePt drawn in ATarget.
    static void PaintHighlights(QPainter& APainter, const QList<THighlight>& AHighlights,
                                QSizeF APagePt, const QRectF& ATarget, TPageTheme ATheme);
    QPointF ToPage(QPointF AWidgetPos) const;
    // The pixel size to render the current bounds at on this screen.
    QSize PixelSize() const;
    // A page too large to draw whole is drawn from ATiles (owned by the caller) while they hold
    // this page at this size; the picture, if any, shows stretched where they hold nothing yet.
    void SetTiles(const TPdfTiles* ATiles);
    bool IsTiled() const;
    // The part of the view on screen, in the device pixels of the page at PixelSize().
    QRect VisibleDeviceRect() const;

signals:
    void MousePressed(QPointF APagePos);
    void MouseMoved(QPointF APagePos);
    void MouseReleased(QPointF APagePos);
    // A tiled page was painted with a part in view that nothing covers yet.
    void Uncovered();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    void PaintBounds(QPainter& APainter, const QList<QPolygonF>& ABounds, QRgb AColor);

    TPageTheme FTheme = TPageTheme::Day;
    int FPage = 0;
    QSizeF FPagePt;
    QImage FImage;
    const TPdfTiles* FTiles = nullptr;
    QList<QPolygonF> FSelection;
    QList<QPolygonF> FFound;
    QList<THighlight> FHighlights;
};
