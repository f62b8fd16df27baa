#include "PdfTiles.h"

#include "PdfRenderQueue.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <functional>

QImage TPdfTiles::Render(QPdfDocument* ADoc, int APage, QSize AFull, QRect ARegion, QSize AOut,
                         QRectF* ACovered)
{
    if (AOut.isEmpty() || ARegion.isEmpty())
        return QImage();
    const double kx = double(AOut.width()) / ARegion.width();
    const double ky = double(AOut.height()) / ARegion.height();
    const QSize scaled(int(std::lround(AFull.width() * kx)), int(std::lround(AFull.height() * ky)));
    const QPoint origin(int(std::floor(ARegion.x() * kx)), int(std::floor(ARegion.y() * ky)));
    if (scaled.isEmpty())
        return QImage();
    QPdfDocumentRenderOptions options;
    options.setScaledSize(scaled);
    // The engine maps the clip's width less one pixel onto the picture's width: a clip one pixel
    // wider and taller than the picture keeps the page's scale exact, so that neighbouring
    // regions meet without a seam.
    options.setScaledClipRect(QRect(origin, AOut + QSize(1, 1)));
    if (ACovered) {
        const double sx = double(AFull.width()) / scaled.width();
        const double sy = double(AFull.height()) / scaled.height();
        *ACovered = QRectF(origin.x() * sx, origin.y() * sy, AOut.width() * sx, AOut.height() * sy);
    }
    QImage image = ADoc->render(APage - 1, AOut, options);
    TPdfRenderQueue::LayOnWhite(image);
    return image;
}

QSize TPdfTiles::SketchSize(QSize ARegion)
{
    if (ARegion.isEmpty())
        return QSize();
    const double area = double(ARegion.width()) * ARegion.height();
    const double k = std::min(0.5, std::sqrt(double(SketchPixels) / area));
    // One pixel more, as the picture starts at the whole pixel before the region.
    return QSize(std::max(2, int(std::ceil(ARegion.width() * k)) + 1),
                 std::max(2, int(std::ceil(ARegion.height() * k)) + 1));
}

QList<QRect> TPdfTiles::Cover(QSize AFull, QRect ARect)
{
    QList<QRect> tiles;
    const QRect r = ARect.intersected(QRect(QPoint(0, 0), AFull));
    if (r.isEmpty())
        return tiles;
    for (int y = r.top() / TileSize; y <= r.bottom() / TileSize; ++y)
        for (int x = r.left() / TileSize; x <= r.right() / TileSize; ++x)
            tiles.append(QRect(x * TileSize, y * TileSize, TileSize, TileSize));
    return tiles;
}

void TPdfTiles::Show(int APage, QSize AFull)
{
    if (APage == FPage && AFull == FFull)
        return;
    FPage = APage;
    FFull = AFull;
    FSketches.clear();
}

TPdfTiles::TKey TPdfTiles::KeyOf(QRect ATile) const
{
    return TKey{FPage, FFull.width(), FFull.height(), ATile.x() / TileSize, ATile.y() / TileSize};
}

QRect TPdfTiles::MissingBounds(QRect ARect) const
{
    QRect bounds;
    for (const QRect& tile : Cover(FFull, ARect))
        if (!FTiles.contains(KeyOf(tile)))
            bounds |= tile;
    return bounds;
}

TPdfTiles::TPlan TPdfTiles::Plan(QRect AVisible) const
{
    TPlan plan;
    const QRect page(QPoint(0, 0), FFull);
    const QRect visible = AVisible.intersected(page);
    if (visible.isEmpty() || FPage <= 0)
        return plan;
    plan.Sharp = MissingBounds(visible);
    if (!HasPicture(visible)) {
        // Half a view more on each side, so that scrolling on shows the sketch at once.
        plan.Sketch = visible
                          .adjusted(-visible.width() / 2, -visible.height() / 2,
                                    visible.width() / 2, visible.height() / 2)
                          .intersected(page);
    }
    // One tile further each way.
    QRect tiles;
    for (const QRect& tile : Cover(FFull, visible))
        tiles |= tile;
    const int T = TileSize;
    for (const QRect& strip :
         {QRect(tiles.left() - T, tiles.bottom() + 1, tiles.width() + 2 * T, T),
          QRect(tiles.right() + 1, tiles.top(), T, tiles.height()),
          QRect(tiles.left() - T, tiles.top() - T, tiles.width() + 2 * T, T),
          QRect(tiles.left() - T, tiles.top(), T, tiles.height())}) {
        const QRect missing = MissingBounds(strip);
        if (!missing.isEmpty())
            plan.Ahead.append(missing);
    }
    return plan;
}

void TPdfTiles::AddSketch(QRectF ARegion, const QImage& AImage)
{
    if (AImage.isNull())
        return;
    FSketches.append(TSketch{ARegion, AImage});
    while (FSketches.size() > MaxSketches)
        FSketches.removeFirst();
}

void TPdfTiles::AddSharp(QRect ARegion, const QImage& AImage, QRect AKeep)
{
    if (AImage.isNull() || AImage.size() != ARegion.size())
        return;
    for (const QRect& tile : Cover(FFull, ARegion)) {
        if (!ARegion.contains(tile))
            continue;
        const TKey key = KeyOf(tile);
        if (FTiles.contains(key))
            continue;
        TTile entry{AImage.copy(tile.translated(-ARegion.topLeft())), ++FClock};
        FBytes += entry.Image.sizeInBytes();
        FTiles.insert(key, std::move(entry));
    }
    Trim(AKeep);
}

void TPdfTiles::Trim(QRect AKeep)
{
    while (FBytes > FBudget) {
        auto victim = FTiles.end();
        for (auto it = FTiles.begin(); it != FTiles.end(); ++it) {
            const TKey& k = it.key();
            const bool kept =
                k.Page == FPage && k.FullW == FFull.width() && k.FullH == FFull.height() &&
                QRect(k.X * TileSize, k.Y * TileSize, TileSize, TileSize).intersects(AKeep);
            if (!kept && (victim == FTiles.end() || it->Used < victim->Used))
                victim = it;
        }
        // What the view needs is kept even when it alone is over the budget.
        if (victim == FTiles.end())
            return;
        FBytes -= victim->Image.sizeInBytes();
        FTiles.erase(victim);
    }
}

bool TPdfTiles::IsSharp(QRect AVisible) const
{
    return !AVisible.intersected(QRect(QPoint(0, 0), FFull)).isEmpty() &&
           MissingBounds(AVisible).isEmpty();
}

bool TPdfTiles::HasPicture(QRect AVisible) const
{
    const QRect visible = AVisible.intersected(QRect(QPoint(0, 0), FFull));
    if (visible.isEmpty())
        return false;
    for (const QRect& tile : Cover(FFull, visible)) {
        if (FTiles.contains(KeyOf(tile)))
            continue;
        const QRectF part = tile.intersected(visible);
        // A sketch's edges may fall a sketch pixel short of the page's edge.
        auto covers = [&](const TSketch& s) {
            const double slack = s.Region.width() / s.Image.width() + 1;
            return s.Region.adjusted(-slack, -slack, slack, slack).contains(part);
        };
        if (std::none_of(FSketches.begin(), FSketches.end(), covers))
            return false;
    }
    return true;
}

QRegion TPdfTiles::Paint(QPainter& APainter, QRect ADevice, qreal ADpr,
                         const std::function<void(const QRegion&)>& AUnder) const
{
    auto logical = [ADpr](const QRectF& ARect) {
        return QRectF(ARect.x() / ADpr, ARect.y() / ADpr, ARect.width() / ADpr,
                      ARect.height() / ADpr);
    };
    // Whole logical pixels inside ARect: what it surely covers.
    auto inner = [](const QRectF& ARect) {
        const int l = int(std::ceil(ARect.left())), t = int(std::ceil(ARect.top()));
        return QRect(QPoint(l, t), QPoint(int(std::floor(ARect.right())) - 1,
                                          int(std::floor(ARect.bottom())) - 1));
    };
    QList<QPair<QRect, const TTile*>> held;
    QRegion left(logical(ADevice).toAlignedRect());
    for (const QRect& tile : Cover(FFull, ADevice)) {
        const auto it = FTiles.constFind(KeyOf(tile));
        if (it == FTiles.cend())
            continue;
        it->Used = ++FClock;
        held.append({tile, &*it});
        left -= inner(logical(tile));
    }
    // What lies under the tiles first: on a screen of a fractional density a tile's logical
    // edges fall between pixels, and the tiles drawn last cover those pixels exactly.
    if (!left.isEmpty() && !FSketches.isEmpty()) {
        APainter.save();
        APainter.setClipRegion(left, Qt::IntersectClip);
        APainter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const TSketch& sketch : FSketches) {
            const QRectF target = logical(sketch.Region);
            if (target.intersects(left.boundingRect()))
                APainter.drawImage(target, sketch.Image);
        }
        APainter.restore();
        for (const TSketch& sketch : FSketches)
            left -= inner(logical(sketch.Region));
    }
    if (!left.isEmpty() && AUnder)
        AUnder(left);
    // Tiles are placed in device pixels, unscaled: a picture scaled to a rectangle whose edges
    // fall between pixels shifts by a pixel here and there along the seams.
    APainter.save();
    APainter.scale(1 / ADpr, 1 / ADpr);
    for (const auto& [tile, entry] : held)
        APainter.drawImage(tile.topLeft(), entry->Image);
    APainter.restore();
    return left;
}

void TPdfTiles::Clear()
{
    FTiles.clear();
    FSketches.clear();
    FBytes = 0;
}
