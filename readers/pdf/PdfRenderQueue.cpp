#include "PdfRenderQueue.h"

#include "PdfDocumentText.h"

#include <QPainter>
#include <QPdfDocument>

TPdfRenderQueue::TPdfRenderQueue(QPdfDocument* ADoc, TPdfDocumentText* AText, QObject* AParent)
    : QObject(AParent), FDoc(ADoc), FText(AText)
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
    // The current page's picture first, then its links, then prefetch, then thumbnails in the
    // order they were asked for (top of the list first). Within the page groups the newest wins.
    int best = -1;
    auto rank = [](const TJob& j) {
        if (j.Kind == LinksJob)
            return 1;
        return j.Group == TPdfRenderQueue::PageGroup ? 0 : j.Group + 1;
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
    TJob job;
    while (TakeJob(job)) {
        if (job.Kind == LinksJob) {
            FText->PageLinks(job.Page);
            emit LinksReady(job.Page);
            continue;
        }
        const QImage image = RenderPage(FDoc, job.Page, job.Size);
        {
            QMutexLocker lock(&FLock);
            if (FStopping)
                return;
        }
        emit Rendered(job.Group, job.Page, job.Size, image);
    }
}
