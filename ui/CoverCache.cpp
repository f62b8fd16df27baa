/*
 * Keeps scaled covers in a QCache keyed by book id and loads missing ones on a two-thread pool.
 * The results come back to the owner's thread through a queued call to Store. Each load remembers
 * the generation at its start, and Store drops the result if Clear or Invalidate has since moved
 * past it. SetBoxSize clears everything when the box or pixel ratio changes.
 */
#include "ui/CoverCache.h"

#include <QImageReader>
#include <QPointer>

TCoverCache::TCoverCache(int ACapacity, QObject* AParent) : QObject(AParent)
{
    FCache.setMaxCost(ACapacity);
    FPool.setMaxThreadCount(2);
}

TCoverCache::~TCoverCache()
{
    // Queued loads that have not begun are dropped, then running ones are awaited, so no task
    // outlives the cache.
    FPool.clear();
    FPool.waitForDone();
}

QString TCoverCache::CoverFile(const QString& ACoversPath, int ABookId)
{
    return ACoversPath + QString::number(ABookId) + QStringLiteral(".png");
}

void TCoverCache::SetBoxSize(const QSize& ASize, qreal ADpr)
{
    if (ASize == FBox && qFuzzyCompare(ADpr, FDpr))
        return;
    FBox = ASize;
    FDpr = ADpr;
    Clear();
}

QImage TCoverCache::Load(const QString& AFile, const QSize& ABox, qreal ADpr)
{
    QImageReader reader(AFile);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // The box is in device pixels: a 108x144 box at ratio 2 reads to at most 216x288.
    const QSize box = ABox * ADpr;
    // Decode at the target size straight away where the format allows it.
    if (source.isValid() && (source.width() > box.width() || source.height() > box.height()))
        reader.setScaledSize(source.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // A second check for formats that ignore setScaledSize or whose size was not known before
    // reading.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ADpr);
    return image;
}

QImage TCoverCache::Cover(int ABookId, bool* AReady)
{
    if (QImage* cached = FCache.object(ABookId)) {
        if (AReady)
            *AReady = true;
        return *cached;
    }
    const QString file = CoverFile(FCoversPath, ABookId);
    if (FSynchronous) {
        const QImage image = Load(file, FBox, FDpr);
        // A null image is cached too, so a missing file is not read again until it is invalidated
        // or cleared.
        FCache.insert(ABookId, new QImage(image));
        if (AReady)
            *AReady = true;
        return image;
    }
    if (AReady)
        *AReady = false;
    // Only one load per book at a time; a repeated request returns null and waits for CoverReady.
    if (FPending.contains(ABookId))
        return QImage();
    FPending.insert(ABookId);
    const quint64 generation = FGeneration;
    const QSize box = FBox;
    const qreal dpr = FDpr;
    QPointer<TCoverCache> self(this);
    FPool.start([self, file, box, dpr, ABookId, generation] {
        const QImage image = Load(file, box, dpr);
        // The cache drains its pool before it goes, so it is alive here; the queued call is
        // dropped if it is destroyed before delivery.
        QMetaObject::invokeMethod(
            self.data(),
            [self, ABookId, generation, image] {
                if (self)
                    self->Store(ABookId, generation, image);
            },
            Qt::QueuedConnection);
    });
    return QImage();
}

void TCoverCache::Store(int ABookId, quint64 AGeneration, const QImage& AImage)
{
    FPending.remove(ABookId);
    // A load that started before the file was replaced would bring the old picture back.
    if (AGeneration < FClearedAt || AGeneration < FInvalidatedAt.value(ABookId, 0)) {
        emit CoverReady(ABookId);
        return;
    }
    FCache.insert(ABookId, new QImage(AImage));
    emit CoverReady(ABookId);
}

void TCoverCache::Invalidate(int ABookId)
{
    FCache.remove(ABookId);
    FInvalidatedAt.insert(ABookId, ++FGeneration);
    FPending.remove(ABookId);
}

void TCoverCache::Clear()
{
    FCache.clear();
    ++FGeneration;
    // Every load running now is older than the clear.
    FInvalidatedAt.clear();
    FClearedAt = FGeneration;
    FPending.clear();
}

void TCoverCache::WaitForLoads()
{
    FPool.waitForDone();
}
