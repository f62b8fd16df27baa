#include "PdfRenderQueue.h"

#include "PdfDocumentText.h"
#include "PdfScanPages.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>

#include <memory>

namespace {
// Text pages take a few kilobytes; a scanned page at print resolution hundreds.
constexpr qint64 PictureBytesPerPage = 100 * 1024;
} // namespace

TPdfRenderQueue::TPdfRenderQueue(QPdfDocument* ADoc, TPdfDocumentText* AText,
                                 const QString& AFileName, QObject* AParent)
    : QObject(AParent), FDoc(ADoc), FText(AText), FFileName(AFileName)
{
    FThread = std::thread([this] { Run(); });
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
    if (APixelSize.isEmpty())
        return;
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([&](const TJob& j) {
        return j.Kind == RenderJob && j.Group == AGroup && (j.Page == APage || AGroup == PageGroup);
    });
    FJobs.append(TJob{RenderJob, AGroup, APage, APixelSize});
    FWake.wakeOne();
}

void TPdfRenderQueue::RequestLinks(int APage)
{
    QMutexLocker lock(&FLock);
    if (FStopping)
        return;
    FJobs.removeIf([&](const TJob& j) { return j.Kind == LinksJob && j.Page == APage; });
    FJobs.append(TJob{LinksJob, PageGroup, APage, QSize()});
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
    while (!FStopping && FJobs.isEmpty())
        FWake.wait(&FLock);
    if (FStopping)
        return false;
    // The current page's picture first, then the thumbnails on screen in the order they were
    // asked for (top of the list first), then the page's links, then the prefetched page.
    // Within the page groups the newest wins.
    int best = -1;
    auto rank = [](const TJob& j) {
        if (j.Kind == LinksJob)
            return 2;
        switch (j.Group) {
        case TPdfRenderQueue::PageGroup:
            return 0;
        case TPdfRenderQueue::ThumbnailGroup:
            return 1;
        default:
            return 3;
        }
    };
    for (int i = 0; i < FJobs.size(); ++i) {
        if (best < 0 || rank(FJobs[i]) < rank(FJobs[best]) ||
            (rank(FJobs[i]) == rank(FJobs[best]) && FJobs[i].Group != ThumbnailGroup))
            best = i;
    }
    AJob = FJobs.takeAt(best);
    return true;
}

QImage TPdfRenderQueue::RenderPage(QPdfDocument* ADoc, int APage, QSize APixelSize)
{
    const QImage page = ADoc->render(APage - 1, APixelSize);
    if (page.isNull())
        return page;
    // The engine leaves the paper transparent.
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, page);
    return out;
}

void TPdfRenderQueue::Run()
{
    // Made here: it reads the file on this thread only.
    std::unique_ptr<TPdfScanPages> scans;
    // A file of many bytes per page is most likely made of pictures: it is looked at before its
    // first page is drawn. Any other file is looked at only for its first thumbnail, so that the
    // first page of a text document never waits for that; its pages follow from then on.
    bool pictures = false;
    if (!FFileName.isEmpty()) {
        const int pages = FDoc->pageCount();
        pictures = pages > 0 && QFileInfo(FFileName).size() / pages > PictureBytesPerPage;
    }
    TJob job;
    while (TakeJob(job)) {
        if (job.Kind == LinksJob) {
            FText->PageLinks(job.Page);
            emit LinksReady(job.Page);
            continue;
        }
        QImage image;
        if (!FFileName.isEmpty() &&
            (pictures || job.Group == ThumbnailGroup || (scans && scans->IsLoaded()))) {
            if (!scans)
                scans = std::make_unique<TPdfScanPages>(FFileName, FDoc->pageCount());
            image = scans->PagePicture(job.Page, job.Size);
        }
        if (image.isNull())
            image = RenderPage(FDoc, job.Page, job.Size);
        {
            QMutexLocker lock(&FLock);
            if (FStopping)
                return;
        }
        emit Rendered(job.Group, job.Page, job.Size, image);
    }
}
