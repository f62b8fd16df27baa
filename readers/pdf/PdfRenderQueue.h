// Renders pages and extracts page links on one worker thread (the engine serialises all its
// calls anyway), so the window never waits for a heavy page. Results arrive as queued signals
// on the thread that owns the queue. The current page goes first, then the thumbnails on
// screen, the page's links and the prefetched page. The document must outlive the queue.
#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QWaitCondition>

#include <QString>

#include <thread>

class QPdfDocument;
class TPdfDocumentText;

class TPdfRenderQueue : public QObject
{
    Q_OBJECT
public:
    enum TGroup
    {
        PageGroup = 0,
        PrefetchGroup = 1,
        ThumbnailGroup = 2
    };

    // AFileName, when given, is the document's file: thumbnails of scanned pages are then read
    // from it directly (see TPdfScanPages).
    TPdfRenderQueue(QPdfDocument* ADoc, TPdfDocumentText* AText, const QString& AFileName = {},
                    QObject* AParent = nullptr);
    ~TPdfRenderQueue() override;

    // A pending request of the same group and page is replaced. The page group keeps only the
    // newest request: a page the reader has left need not be drawn.
    void RequestRender(int AGroup, int APage, QSize APixelSize);
    void RequestLinks(int APage);
    void CancelGroup(int AGroup);
    // Ends the worker after the job it is running; later requests are ignored.
    void Stop();

    // A page on an opaque white background, at APixelSize (the engine stretches to the size).
    static QImage RenderPage(QPdfDocument* ADoc, int APage, QSize APixelSize);

signals:
    void Rendered(int AGroup, int APage, QSize APixelSize, const QImage& AImage);
    void LinksReady(int APage);

private:
    enum TKind
    {
        RenderJob,
        LinksJob
    };
    struct TJob
    {
        TKind Kind;
        int Group;
        int Page;
        QSize Size;
    };
    void Run();
    bool TakeJob(TJob& AJob);

    QPdfDocument* FDoc;
    TPdfDocumentText* FText;
    QString FFileName;
    QMutex FLock;
    QWaitCondition FWake;
    QList<TJob> FJobs;
    bool FStopping = false;
    std::thread FThread;
};
