/*
 * Paints each list item through callbacks: the cache callback gives a page's picture for the pixel
 * box that BoxPixels computes. When no picture is there yet, a placeholder callback gives the
 * proportions, and an optional overlay callback draws over the result. Items have a fixed height
 * and take the view's width.
 */
#include "PdfThumbnailDelegate.h"

#include "pdf/PdfZoomLayout.h"

#include <QPainter>

#include <cmath>

TPdfThumbnailDelegate::TPdfThumbnailDelegate(std::function<QImage(int, QSize)> AImageFor,
                                             std::function<QSizeF()> APlaceholderPt,
                                             QObject* AParent)
    : QStyledItemDelegate(AParent), FImageFor(std::move(AImageFor)),
      FPlaceholderPt(std::move(APlaceholderPt))
{
}

QSize TPdfThumbnailDelegate::BoxPixels(int AItemWidth, qreal ADpr)
{
    // Example: an item 120 wide at a ratio of 2 gives a box of 220 by 280 pixels.
    return QSize(int(std::lround((AItemWidth - 2 * Margin) * ADpr)),
                 int(std::lround((ItemHeight - 2 * Margin) * ADpr)));
}

QSize TPdfThumbnailDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const
{
    return QSize(AOption.rect.width(), ItemHeight);
}

void TPdfThumbnailDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                  const QModelIndex& AIndex) const
{
    const QRect frame = AOption.rect.adjusted(Margin, Margin, -Margin, -Margin);
    if (AOption.state & QStyle::State_Selected)
        APainter->fillRect(AOption.rect, AOption.palette.highlight());
    // The keyboard's place, while the list has the focus.
    if (AOption.state & QStyle::State_HasFocus) {
        APainter->save();
        APainter->setPen(QPen(AOption.palette.highlightedText(), 1, Qt::DashLine));
        APainter->drawRect(AOption.rect.adjusted(1, 1, -2, -2));
        APainter->restore();
    }
    // An item narrower or lower than twice the margin draws only its selection and focus marks.
    if (frame.isEmpty())
        return;
    const int page = AIndex.row() + 1;
    // The painter's device ratio is used, so the box matches the screen the list is on.
    const qreal dpr = APainter->device()->devicePixelRatioF();
    const QImage image = FImageFor(page, BoxPixels(AOption.rect.width(), dpr));
    const QSizeF proportions = image.isNull() ? FPlaceholderPt() : QSizeF(image.size());
    const QRect fitted = TPdfZoomLayout::FitCentred(proportions, frame.size());
    if (fitted.isEmpty())
        return;
    // FitCentred works within the frame's size, so the result is moved to the frame's corner.
    const QRect target = fitted.translated(frame.topLeft());
    if (image.isNull())
        APainter->fillRect(target, FPaper);
    else
        APainter->drawImage(target, image);
    if (FOverPage)
        FOverPage(*APainter, page, QRectF(target));
}
