#include "PdfThumbnailDelegate.h"

#include "pdf/PdfZoomLayout.h"

#include <QPainter>

#include <cmath>

TPdfThumbnailDelegate::TPdfThumbnailDelegate(std::function<QImage(int, QSize)> AImageFor,
                                             std::function<QSizeF(int)> APageSize, QObject* AParent)
    : QStyledItemDelegate(AParent), FImageFor(std::move(AImageFor)), FPageSize(std::move(APageSize))
{
}

QSize TPdfThumbnailDelegate::PixelSize(QSizeF APagePt, int AItemWidth, qreal ADpr)
{
    const QRect fitted = TPdfZoomLayout::FitCentred(
        APagePt, QSize(AItemWidth - 2 * Margin, ItemHeight - 2 * Margin));
    return QSize(int(std::lround(fitted.width() * ADpr)), int(std::lround(fitted.height() * ADpr)));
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
    const int page = AIndex.data(Qt::DisplayRole).toString().toInt();
    const QRect fitted = TPdfZoomLayout::FitCentred(FPageSize(page), frame.size());
    if (fitted.isEmpty())
        return;
    const QRect target = fitted.translated(frame.topLeft());
    const qreal dpr = APainter->device()->devicePixelRatioF();
    const QSize pixels(int(std::lround(target.width() * dpr)),
                       int(std::lround(target.height() * dpr)));
    Q_ASSERT(pixels == PixelSize(FPageSize(page), AOption.rect.width(), dpr));
    const QImage image = FImageFor(page, pixels);
    if (image.isNull())
        APainter->fillRect(target, Qt::white);
    else
        APainter->drawImage(target, image);
}
