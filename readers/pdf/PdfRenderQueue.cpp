#include "PdfRenderQueue.h"

#include "PdfDocumentText.h"
#include "PdfScanPages.h"
#include "PdfTiles.h"
#include "PdfZoomLayout.h"

#include <QFileInfo>
#include <QPdfDocument>

#include <algorithm>
#include <memory>

namespace {
// Text pages take a few kilobytes; a scanned page at print resolution hundreds.
constexpr qint64 PictureBytesPerPage = 100 * 1024;

bool LooksScanned(qint64 AFileSize, int APages)
{
    return APages > 0 && AFileSize / APages > PictureBytesPerPage;
}
} // namespace

TPdfRenderQueue::TPdfRenderQueue(QObject* AParent) : QObject(AParent)
{
    FThread = std::thread([this] { Run(); });
}

TPdfRenderQueue::TPdfRenderQueue(QPdfDocument* ADoc, TPdfDocumentText* AText,
                                 const QString& AFileName, QObject* AParent)
    : TPdfRenderQueue(AParent)
{
    SetDocument(ADoc, AText, AFileName);
}

void TPdfRenderQueue::SetDocument(QPdfDocument* ADoc, TPdfDocumentText* AText,
                                  const QString& AFileName)
{
    QMutexLocker lock(&FLock);
    Q_ASSERT(!FDoc);
    FDoc = ADoc;
    FText = AText;
    FFileName = AFileName;
    FWake.wakeAll();
}

TPdfRenderQueue::~TPdfRenderQueue()
{
    Stop();
    if (FThread.joinable())
        FThread.join();
}

void TPdfRenderQueue::Stop()
{
    QMutexLocker lock(&FLock);
    FStopping = true;
    FJobs.clear();
    FWake.wakeAll();
}

void TPdfRenderQueue::RequestRender(int AGroup, int APage, QSize APixelSize)
{
    if (!APixelSize.isEmpty())
        Add(TJob{RenderJob, AGroup, APage, APixelSize, {}});
}

void TPdfRenderQueue::RequestRender(int AGroup, int APage, TSizeRule ASizeFor)
{
    Add(TJob{RenderJob, AGroup, APage, QSize(), std::move(ASizeFor)});
}

void TPdfRenderQueue::RequestFitted(int AGroup, int APage, QSize ABox)
{
    if (ABox.isEmpty())
        return;
    Add(TJob{RenderJob, AGroup, APage, ABox,
             [ABox](QSizeF APagePt) { return TPdfZoomLayout::FitCentred(APagePt, ABox).size(); }});
}

void TPdfRenderQueue::Add(TJob AJob)
{
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([&](const TJob& j) {
        return j.Kind == RenderJob && j.Group == AJob.Group &&
               (j.Page == AJob.Page || AJob.Group == PageGroup);
    });
    FJobs.append(std::move(AJob));
    FWake.wakeOne();
}

void TPdfRenderQueue::RequestRegions(int APage, QSize AFull, const QList<TRegion>& ARegions)
{
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([](const TJob& j) { return j.Kind == RegionJob; });
    for (const TRegion& region : ARegions) {
        const bool running = FRunningRegion && FRunningRegion->Page == APage &&
                             FRunningRegion->Size == AFull &&
                             FRunningRegion->Region.Sharp == region.Sharp &&
                             FRunningRegion->Region.Rect.contains(region.Rect);
        if (!region.Rect.isEmpty() && !running)
            FJobs.append(TJob{RegionJob, RegionGroup, APage, AFull, {}, region});
    }
    FWake.wakeOne();
}

void TPdfRenderQueue::RequestLinks(int APage)
{
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([&](const TJob& j) { return j.Kind == LinksJob && j.Page == APage; });
    FJobs.append(TJob{LinksJob, PageGroup, APage, QSize(), {}});
    FWake.wakeOne();
}

void TPdfRenderQueue::RequestBounds(int APage, const QList<QPoint>& ARanges)
{
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([&](const TJob& j) { return j.Kind == BoundsJob && j.Page == APage; });
    TJob job{BoundsJob, PageGroup, APage, QSize(), {}};
    job.Ranges = ARanges;
    FJobs.append(job);
    FWake.wakeOne();
}

void TPdfRenderQueue::SetTheme(TPageTheme ATheme)
{
    {
        QMutexLocker lock(&FLock);
        if (FTheme == ATheme)
            return;
        FTheme = ATheme;
        // The region being drawn is for the theme before: asked for again, it is drawn again.
        FRunningRegion.reset();
    }
    emit ThemeChanged();
}

TPageTheme TPdfRenderQueue::Theme() const
{
    QMutexLocker lock(&FLock);
    return FTheme;
}

void TPdfRenderQueue::Deliver(TPageTheme ATheme, std::function<void()> AEmit)
{
    // Queued to this object: dropped with it, and checked against the theme on its thread, so
    // that no picture of the theme before arrives after the change, however late it was drawn.
    QMetaObject::invokeMethod(
        this,
        [this, ATheme, emitNow = std::move(AEmit)] {
            if (ATheme == Theme())
                emitNow();
        },
        Qt::QueuedConnection);
}

void TPdfRenderQueue::RequestPageSizes(int AFirstPage)
{
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([](const TJob& j) { return j.Kind == SizesJob; });
    FJobs.append(TJob{SizesJob, PageGroup, AFirstPage, QSize(), {}});
    FWake.wakeOne();
}

void TPdfRenderQueue::CancelGroup(int AGroup)
{
    QMutexLocker lock(&FLock);
    FJobs.removeIf([&](const TJob& j) { return j.Kind == RenderJob && j.Group == AGroup; });
}

bool TPdfRenderQueue::TakeJob(TJob& AJob)
{
    QMutexLocker lock(&FLock);
    FRunningRegion.reset();
    while (!FStopping && (FJobs.isEmpty() || !FDoc))
        FWake.wait(&FLock);
    if (FStopping)
        return false;
    // The current page's picture first, then the parts of a large page in view, then the
    // thumbnails on screen in the order they were asked for (top of the list first), then the
    // page's links, then the prefetched page. Within the page groups the newest wins.
    int best = -1;
    auto rank = [](const TJob& j) {
        if (j.Kind == LinksJob || j.Kind == BoundsJob || j.Kind == SizesJob)
            return 3;
        switch (j.Group) {
        case TPdfRenderQueue::PageGroup:
        case TPdfRenderQueue::StripGroup:
            return 0;
        case TPdfRenderQueue::RegionGroup:
            return 1;
        case TPdfRenderQueue::ThumbnailGroup:
            return 2;
        default:
            return 4;
        }
    };
    auto inOrder = [](const TJob& j) {
        return j.Group == ThumbnailGroup || j.Group == RegionGroup || j.Group == StripGroup;
    };
    for (int i = 0; i < FJobs.size(); ++i) {
        if (best < 0 || rank(FJobs[i]) < rank(FJobs[best]) ||
            (rank(FJobs[i]) == rank(FJobs[best]) && !inOrder(FJobs[i])))
            best = i;
    }
    AJob = FJobs.takeAt(best);
    AJob.Theme = FTheme;
    if (AJob.Kind == RegionJob)
        FRunningRegion = AJob;
    return true;
}

QImage TPdfRenderQueue::RenderPage(QPdfDocument* ADoc, int APage, QSize APixelSize)
{
    QImage page = ADoc->render(APage - 1, APixelSize);
    LayOnWhite(page);
    return page;
}

void TPdfRenderQueue::LayOnWhite(QImage& AImage)
{
    QImage& page = AImage;
    if (page.isNull())
        return;
    // The engine leaves the paper transparent, with straight alpha. Laid on white where it lies,
    // in one pass, rather than drawn into a second picture: a page is megabytes, and fresh memory
    // costs a fault every 4 KB.
    if (page.format() != QImage::Format_ARGB32)
        page.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < page.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const quint32 pixel = line[x];
            const quint32 alpha = pixel >> 24;
            quint32 out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // colour * alpha + white * (255 - alpha), divided by 255 and rounded
                const quint32 sum =
                    ((pixel >> shift) & 0xFFu) * alpha + 255u * (255u - alpha) + 128u;
                out |= ((sum + (sum >> 8)) >> 8) << shift;
            }
            line[x] = out;
        }
    }
    page.reinterpretAsFormat(QImage::Format_RGB32);
}

void TPdfRenderQueue::Run()
{
    // Made here: it reads the file on this thread only.
    std::unique_ptr<TPdfScanPages> scans;
    TJob job;
    if (!TakeJob(job))
        return;
    // Set once, before the first job is taken.
    QPdfDocument* const doc = FDoc;
    TPdfDocumentText* const text = FText;
    const QString fileName = FFileName;
    // A file of many bytes per page is most likely made of pictures: it is looked at before its
    // first page is drawn. Any other file is looked at only for its first thumbnail, so that the
    // first page of a text document never waits for that; its pages follow from then on.
    const bool pictures =
        !fileName.isEmpty() && LooksScanned(QFileInfo(fileName).size(), doc->pageCount());
    do {
        if (job.Kind == SizesJob) {
            // A slice holds the engine for some tens of milliseconds at most.
            constexpr int SizesPerSlice = 48;
            const int count = doc->pageCount();
            const int last = std::min(count, job.Page + SizesPerSlice - 1);
            QList<QSizeF> sizes;
            for (int page = job.Page; page <= last; ++page)
                sizes.append(doc->pagePointSize(page - 1));
            if (last < count)
                RequestPageSizes(last + 1);
            emit PageSizesReady(job.Page, sizes);
            continue;
        }
        if (job.Kind == LinksJob) {
            text->PageLinks(job.Page);
            emit LinksReady(job.Page);
            continue;
        }
        if (job.Kind == BoundsJob) {
            // A page asked for meanwhile is drawn first: the areas are read again after it.
            auto pageWaiting = [this, &job] {
                QMutexLocker lock(&FLock);
                const bool waiting = std::any_of(FJobs.cbegin(), FJobs.cend(), [](const TJob& j) {
                    return j.Kind == RenderJob && (j.Group == PageGroup || j.Group == StripGroup);
                });
                const bool newer = std::any_of(FJobs.cbegin(), FJobs.cend(), [&](const TJob& j) {
                    return j.Kind == BoundsJob && j.Page == job.Page;
                });
                if (waiting && !newer && !FStopping)
                    FJobs.append(job);
                return waiting;
            };
            QList<QList<QPolygonF>> bounds;
            bool yielded = false;
            for (const QPoint& range : std::as_const(job.Ranges)) {
                if (pageWaiting()) {
                    yielded = true;
                    break;
                }
                bounds.append(text->RangeBounds(job.Page, range.x(), range.y()));
            }
            if (!yielded)
                emit BoundsReady(job.Page, job.Ranges, bounds);
            continue;
        }
        if (job.Kind == RegionJob) {
            const QRect rect = job.Region.Rect;
            QRectF covered = rect;
            QImage image = TPdfTiles::Render(
                doc, job.Page, job.Size, rect,
                job.Region.Sharp ? rect.size() : TPdfTiles::SketchSize(rect.size()), &covered);
            TPageThemes::Apply(image, job.Theme);
            {
                QMutexLocker lock(&FLock);
                if (FStopping)
                    return;
            }
            Deliver(job.Theme, [this, job, rect, covered, image] {
                emit RegionRendered(job.Page, job.Size, rect, job.Region.Sharp, covered, image);
            });
            continue;
        }
        const QSizeF pagePt = doc->pagePointSize(job.Page - 1);
        const QSize pixels = job.SizeFor ? job.SizeFor(pagePt) : job.Size;
        QImage image;
        if (!pixels.isEmpty()) {
            if (!fileName.isEmpty() &&
                (pictures || job.Group == ThumbnailGroup || (scans && scans->IsLoaded()))) {
                if (!scans)
                    scans = std::make_unique<TPdfScanPages>(fileName, doc->pageCount());
                image = scans->PagePicture(job.Page, pixels, pagePt);
            }
            if (image.isNull())
                image = RenderPage(doc, job.Page, pixels);
            TPageThemes::Apply(image, job.Theme);
        }
        {
            QMutexLocker lock(&FLock);
            if (FStopping)
                return;
        }
        const QSize reported = job.Size.isEmpty() ? pixels : job.Size;
        Deliver(job.Theme, [this, job, reported, image] {
            emit Rendered(job.Group, job.Page, reported, image);
        });
    } while (TakeJob(job));
}
