// Renders pages and extracts page links on one worker thread (the engine serialises all its
// calls anyway), so the window never waits for a heavy page. Results arrive as queued signals
// on the thread that owns the queue. The current page goes first, then the thumbnails on
// screen, the page's links and the prefetched page. Pictures are recoloured for the reading theme
// on the worker too. The document must outlive the queue.
#pragma once

#include "PageTheme.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QWaitCondition>

#include <QString>

#include <functional>
#include <optional>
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
        ThumbnailGroup = 2,
        RegionGroup = 3,
        // The pages the continuous view shows and holds around them, in the order asked for;
        // a page's request replaces only its own.
        StripGroup = 4
    };

    // The worker starts at once and takes jobs once it has its document, so that it is running
    // by the time the document has been read.
    explicit TPdfRenderQueue(QObject* AParent = nullptr);
    TPdfRenderQueue(QPdfDocument* ADoc, TPdfDocumentText* AText, const QString& AFileName = {},
                    QObject* AParent = nullptr);
    // Once. AFileName, when given, is the document's file: scanned pages are then read from it
    // directly (see TPdfScanPages).
    void SetDocument(QPdfDocument* ADoc, TPdfDocumentText* AText, const QString& AFileName = {});
    ~TPdfRenderQueue() override;

    // The pixel size of a picture from its page's size in points.
    using TSizeRule = std::function<QSize(QSizeF APagePt)>;

    // A pending request of the same group and page is replaced. The page group keeps only the
    // newest request: a page the reader has left need not be drawn.
    void RequestRender(int AGroup, int APage, QSize APixelSize);
    // The size is worked out on the worker, so the caller never waits for the engine to give
    // the page's size; Rendered reports the size worked out.
    void RequestRender(int AGroup, int APage, TSizeRule ASizeFor);
    // The page fitted into ABox; Rendered reports ABox, the picture has the page's proportions.
    void RequestFitted(int AGroup, int APage, QSize ABox);
    // Parts of a page drawn at AFull (see TPdfTiles), in the order given, after the page group
    // and before the thumbnails. Replaces the regions still waiting: a view that moved on need
    // not be drawn. A sharp region is drawn at AFull's scale, a sketch smaller.
    struct TRegion
    {
        QRect Rect;
        bool Sharp = true;
    };
    void RequestRegions(int APage, QSize AFull, const QList<TRegion>& ARegions);
    void RequestLinks(int APage);
    // The areas of character ranges (x: first character, y: count) of a page's text.
    void RequestBounds(int APage, const QList<QPoint>& ARanges);
    // Every page's size, from AFirstPage on, a slice at a time between the other jobs (the
    // engine reads each page's entry on first use, a millisecond a page in a long book).
    void RequestPageSizes(int AFirstPage = 1);
    void CancelGroup(int AGroup);
    // Every picture delivered after this call, pages, thumbnails and regions alike, is drawn
    // for ATheme: one drawn for the theme before is dropped. ThemeChanged then tells the views
    // to let go of the pictures they hold and ask again.
    void SetTheme(TPageTheme ATheme);
    TPageTheme Theme() const;
    // Ends the worker after the job it is running; later requests are ignored.
    void Stop();

    // A page on an opaque white background, at APixelSize (the engine stretches to the size).
    static QImage RenderPage(QPdfDocument* ADoc, int APage, QSize APixelSize);
    // The engine's picture (transparent paper, straight alpha) laid on white, in place.
    static void LayOnWhite(QImage& AImage);

signals:
    void Rendered(int AGroup, int APage, QSize APixelSize, const QImage& AImage);
    // ACovered: the part of the full page that AImage shows (ARect itself when sharp).
    void RegionRendered(int APage, QSize AFull, QRect ARect, bool ASharp, QRectF ACovered,
                        const QImage& AImage);
    void LinksReady(int APage);
    void BoundsReady(int APage, const QList<QPoint>& ARanges,
                     const QList<QList<QPolygonF>>& ABounds);
    void ThemeChanged();
    void PageSizesReady(int AFirstPage, const QList<QSizeF>& ASizes);

private:
    enum TKind
    {
        RenderJob,
        LinksJob,
        BoundsJob,
        SizesJob,
        RegionJob
    };
    struct TJob
    {
        TKind Kind;
        int Group;
        int Page;
        QSize Size;        // reported with the picture; empty: the size worked out
        TSizeRule SizeFor; // none: Size itself
        TRegion Region = {};
        TPageTheme Theme = TPageTheme::Day; // set when the job is taken
        QList<QPoint> Ranges = {};          // BoundsJob
    };
    void Add(TJob AJob);
    void Run();
    bool TakeJob(TJob& AJob);

    QPdfDocument* FDoc = nullptr;
    TPdfDocumentText* FText = nullptr;
    QString FFileName;
    // Hands AEmit to the queue's thread, which runs it unless the theme has changed meanwhile.
    void Deliver(TPageTheme ATheme, std::function<void()> AEmit);

    mutable QMutex FLock;
    QWaitCondition FWake;
    QList<TJob> FJobs;
    // The region being drawn: asked for again while it is drawn, it is not drawn twice.
    std::optional<TJob> FRunningRegion;
    bool FStopping = false;
    TPageTheme FTheme = TPageTheme::Day;
    std::thread FThread;
};
