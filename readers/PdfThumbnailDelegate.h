// Draws the thumbnail of each page item of the reader's page list: the page fitted into the item
// less its margins and centred. Pictures come from a cache; a missing one is asked for when the
// item is painted, so only items that become visible are ever rendered. Nothing here asks the
// engine for a page's size: the picture brings its proportions.
#pragma once

#include <QImage>
#include <QStyledItemDelegate>

#include <functional>

class TPdfThumbnailDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int ItemHeight = 150;
    static constexpr int Margin = 5;

    // AImageFor(page, box in pixels) returns the cached picture (fitted into the box, or into an
    // earlier box while the new one is drawn) or a null image after asking for it.
    // APlaceholderPt() gives the proportions of the blank drawn until the picture arrives.
    TPdfThumbnailDelegate(std::function<QImage(int, QSize)> AImageFor,
                          std::function<QSizeF()> APlaceholderPt, QObject* AParent = nullptr);

    // The box, in pixels, that a page's picture is fitted into in an item of AItemWidth.
    static QSize BoxPixels(int AItemWidth, qreal ADpr);
    // The blank's colour: the paper of the reading theme.
    void SetPaper(QColor AColor) { FPaper = AColor; }
    // Draws over each thumbnail what AOverPage paints over a page shown in a rectangle.
    void SetOverPage(std::function<void(QPainter&, int APage, const QRectF&)> AOverPage)
    {
        FOverPage = std::move(AOverPage);
    }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    std::function<QImage(int, QSize)> FImageFor;
    std::function<QSizeF()> FPlaceholderPt;
    std::function<void(QPainter&, int, const QRectF&)> FOverPage;
    QColor FPaper = Qt::white;
};
