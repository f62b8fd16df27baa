// Draws the thumbnail of each page item of the reader's page list: the page fitted into the item
// less its margins and centred. Pictures come from a cache; a missing one is asked for when the
// item is painted, so only items that become visible are ever rendered.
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

    // AImageFor(page, frame in pixels) returns the cached picture or a null image after asking
    // for it; APageSize(page) gives the page in points.
    TPdfThumbnailDelegate(std::function<QImage(int, QSize)> AImageFor,
                          std::function<QSizeF(int)> APageSize, QObject* AParent = nullptr);

    // The pixel size a page's picture is drawn at in an item of AItemWidth.
    static QSize PixelSize(QSizeF APagePt, int AItemWidth, qreal ADpr);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    std::function<QImage(int, QSize)> FImageFor;
    std::function<QSizeF(int)> FPageSize;
};
