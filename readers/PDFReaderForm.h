// The reader window for PDF publications: one page at a time in a scrollable page area, with
// page thumbnails, zoom, page navigation by toolbar, keys and wheel, text selection copied to
// the clipboard, web links and search hits.
#pragma once

#include "CustomReaderForm.h"
#include "LoadPDFThread.h"
#include "PdfPageView.h"
#include "pdf/PageTheme.h"
#include "pdf/PdfContinuousLayout.h"
#include "pdf/PdfRenderQueue.h"
#include "pdf/PdfTiles.h"
#include "pdf/PdfWheelRule.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>

class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QStandardItemModel;
class TPdfOutlineLoader;
class QTreeView;
class QProgressBar;
class QScrollArea;
class QSplitter;
class QTimer;
class TKvButton2;
class TfrmFind;
class TfrmPageNum;
class TPdfDocumentText;
class TPdfPageListModel;
class TPdfPageView;
class TPdfThumbnailDelegate;
class TPdfAnnotationSet;
class TAnnotationPanel;
class QProcess;
struct TAnnotation;

class TPDFReaderForm : public TCustomReaderForm
{
    Q_OBJECT
public:
    // Whether the outline has been read (there may be none).
    bool OutlineKnown() const { return FOutlineKnown; }
    explicit TPDFReaderForm(QWidget* AOwner = nullptr);
    ~TPDFReaderForm() override;

    // The reader base prepares the window for the publication (name, geometry, record, path
    // <id>/<id>.pdf, caption, saved page), then the file is opened as OpenBookFile does.
    void ShowBook(int ABookID) override;
    // Shows the window in its loading state and starts loading ABookFN; the document opens at
    // APageNumAfterOpen when the document has that page, else at page 1.
    void OpenBookFile(const QString& ABookFN, int APageNumAfterOpen);
    // Completion of the load on the UI thread; takes the result over.
    void SynchronizeAfterLoadPDF(TPdfLoadResult& AResult);
    void LoadThreadTerminate();

    // The page shown; while no document is open, the page the publication was left at, so that
    // closing a window whose load did not finish keeps the reader's place.
    int GetPageNumber() const override;
    void SetPageNumber(int AValue) override;
    void ChangePage(int AValue) { SetPageNumber(AValue); }
    int PageCount() const;
    bool IsViewActive() const { return FViewActive; }
    bool IsLoading() const { return FLoadTh != nullptr; }

    void Zoom();
    void SelectFoundText(int APage, int APosition, int ALength);
    // The hit's page with the hit marked as a search marks it; before the document is open, the
    // page it opens at.
    void ShowTarget(const TReaderTarget& ATarget) override;
    void FirstPage();
    void PreviousPage();
    void NextPage();
    void LastPage();

    int SelectionStart() const { return FSelectionStart; }
    int SelectionEnd() const { return FSelectionEnd; }
    int FoundStart() const { return FFoundStart; }
    int FoundEnd() const { return FFoundEnd; }
    TPdfDocumentText* DocumentText() const { return FText.get(); }
    TfrmFind* FindForm() const { return FFindForm; }
    TfrmPageNum* PageNumForm() const { return FPageNumForm; }
    TPdfPageView* PageView() const { return FPdfView1; }
    const TPdfTiles& Tiles() const { return FTiles; }
    // The reading theme of the pages and thumbnails, the same for every publication; a choice
    // is kept for the next reader.
    TPageTheme Theme() const { return FTheme; }
    void SetTheme(TPageTheme ATheme);
    // The theme's menu of the toolbar.
    QMenu* ThemeMenu() const { return FThemeMenu; }
    // The menu that holds the text tools when the toolbar is too narrow for them.
    QMenu* MoreMenu() const { return FMoreMenu; }
    // All pages one under another, scrolled through, instead of one page at a time.
    bool IsContinuous() const { return FContinuous; }
    void SetContinuous(bool AOn);
    const TPdfContinuousLayout& ContinuousLayout() const { return FStrip; }
    // The pages the continuous view holds a view for (the current one included), and of those
    // the ones with their picture, in page order.
    QList<int> StripPages() const;
    QList<int> StripPagesDrawn() const;
    // The publication's highlights and notes (none without a publication).
    TPdfAnnotationSet* Annotations() const { return FNotes.get(); }
    TAnnotationPanel* AnnotationPanel() const { return FAnnotationPanel; }
    // Highlights (or notes, with AAsk a note written first) the selection in AColour.
    void HighlightSelection(int AColour, bool AAsk = false);
    // Opens the note of annotation AId for editing.
    void EditNote(qint64 AId);
    void RemoveAnnotation(qint64 AId);
    void UndoRemoval();
    bool AnnotationPanelShown() const;
    void ShowAnnotationPanel(bool AShow);
    // The context menu of the page at APagePos (points) of APage, at AGlobal on screen.
    QMenu* AnnotationMenu(int APage, QPointF APagePos);
    // Whether the size of every page is known (the continuous view reads them after opening).
    bool PageSizesKnown() const { return PageCount() > 0 && FPagePts.size() == PageCount(); }

signals:
    // The highlights and notes were placed in the text of this version (after an update).
    void AnnotationsPlaced(int AFound, int ATotal);
    // The picture of the current page is on screen (after a page change or a zoom).
    void PagePainted(int APage);
    // A load ended in a document that could not be opened: the window says why and offers to
    // download the publication again.
    void LoadFailed();
    // The thumbnail of a page has been drawn and is in the list.
    void ThumbnailReady(int APage);
    // The part in view of a page too large to draw whole is drawn at the zoom's resolution.
    void VisibleSharp(int APage);

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void CreateControls();
    void SetDocumentControlsEnabled(bool AEnabled);
    void FPdfView1PageChange();
    void ActivateView();
    void FillPagesList();
    void RequestVisibleThumbnails();
    void lbPagesChange(int ARow);
    void SpeedButtonPreviewClick();
    void SpeedButtonOutlineClick();
    // The side panel: page thumbnails, the document's outline, or neither.
    void ShowSidePanel(QWidget* APanel);
    void tvOutlineActivated(const QModelIndex& AEntry);
    void SpeedButtonPageNumberClick();
    void SpeedButton1Click();
    void ComboBoxZoomChange();
    void SpeedButtonZoomOutClick();
    void SpeedButtonZoomInClick();
    bool ScrollBox1MouseWheel(int ADelta);
    void FPdfView1MouseDown(QPointF APos);
    void FPdfView1MouseMove(QPointF APos);
    void FPdfView1MouseUp(QPointF APos);
    void UpdateOverlays();
    void RequestPagePicture();
    void ShowPagePicture(const QImage& AImage);
    void OnRendered(int AGroup, int APage, QSize APixelSize, const QImage& AImage);
    // Asks for what the view of a tiled page lacks.
    void UpdateTiles();
    void AskTiles();
    void OnRegionRendered(int APage, QSize AFull, QRect ARect, bool ASharp, QRectF ACovered,
                          const QImage& AImage);
    void NoteTiledPicture(QRect AVisible);
    QImage ThumbnailFor(int APage, QSize ABox);
    // The pixel size of a page in the page area as it is now, from the page's size in points.
    TPdfRenderQueue::TSizeRule PagePixelsRule() const;
    QSizeF PagePt(int APage) const;
    void ApplyTheme();
    // The queue's pictures are for another theme: what is held goes, what is shown is asked for.
    void QueueThemeChanged();
    // The continuous view: lays the pages out for the zoom, keeps the place on a new layout.
    void ZoomContinuous();
    // Gives the pages kept around the viewport their views and pictures; drops the others.
    void PlaceStripViews();
    QSize StripPixels(int APage) const;
    void TakeStripPicture(int APage, QSize APixelSize, const QImage& AImage);
    QRect StripViewport() const;
    // The page at the scroll position becomes the current one (the counter follows).
    void SyncPageFromScroll();
    // Makes APage the current page where it lies, without scrolling.
    void FollowPage(int APage);
    // Page sizes read by the worker; the continuous view is laid out again when they differ from
    // the ones it assumed.
    void OnPageSizes(int AFirstPage, const QList<QSizeF>& ASizes);
    void ScrollToPage(int APage);
    bool ContentMouse(QEvent* AEvent);
    void PageMouseMove(int APage, QPointF APos, QWidget* ACursorOn);
    void CentreIndicator();
    void ShowLoadError(bool AProtected);
    // Annotations: loaded at opening, drawn from their page index, shown in the panel.
    void LoadAnnotations();
    void AnnotationsChanged(int APage = 0);
    QList<TPdfPageView::THighlight> HighlightsOn(int APage);
    void PlaceAnnotations();
    void GoToAnnotation(const TAnnotation& AAnnotation);
    void ShowRangeOnPage(int AFrom, int ALength);
    // The texts of all pages, those not read yet empty but AOf and its neighbours.
    QList<QString> PagesAround(int APage);
    void PopupAnnotationMenu(int APage, QPointF APagePos, QPoint AGlobal);
    void DownloadAgainClick();

    // Controls, named as in the rest of the application.
    QWidget* ToolBar1 = nullptr;
    TKvButton2* SpeedButtonPreview = nullptr;
    // "Obsah": the document's outline in place of the thumbnails; only when it has one.
    TKvButton2* SpeedButtonOutline = nullptr;
    TKvButton2* SpeedButtonFirstPage = nullptr;
    TKvButton2* SpeedButtonPreviousPage = nullptr;
    TKvButton2* SpeedButtonPageNumber = nullptr;
    TKvButton2* SpeedButtonNextPage = nullptr;
    TKvButton2* SpeedButtonLastPage = nullptr;
    TKvButton2* SpeedButtonZoomOut = nullptr;
    TKvButton2* SpeedButtonZoomIn = nullptr;
    QComboBox* ComboBoxZoom = nullptr;
    TKvButton2* SpeedButton1 = nullptr;
    // "Citovat": the publication's references with the page shown; only for a publication.
    TKvButton2* SpeedButtonCite = nullptr;
    // "Vzhled": day, sepia or night pages, from its menu.
    TKvButton2* SpeedButtonTheme = nullptr;
    QMenu* FThemeMenu = nullptr;
    TKvButton2* SpeedButtonMore = nullptr;
    QMenu* FMoreMenu = nullptr;
    QAction* FActContinuous = nullptr;
    QAction* FActCite = nullptr;
    bool FCitable = false;
    // Shows the text tools on the toolbar when it is wide enough for them, else in FMoreMenu; the
    // window can then be as narrow as the toolbar without them.
    void FitToolbar();
    // A hidden widget that keeps its place in its layout, or gives it up.
    static void SetPlaceKept(QWidget* AWidget, bool AKept);
    QSplitter* Splitter1 = nullptr;
    QListView* lbPages = nullptr;
    QTreeView* tvOutline = nullptr;
    TPdfPageListModel* FPagesModel = nullptr;
    TPdfThumbnailDelegate* FThumbDelegate = nullptr;
    TPageTheme FTheme = TPageTheme::Day;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* FContent = nullptr;
    TPdfPageView* FPdfView1 = nullptr;
    QProgressBar* AniIndicator1 = nullptr;
    // Shown instead of the indicator when the file cannot be opened.
    QWidget* FLoadError = nullptr;
    QLabel* lblLoadError = nullptr;
    TKvButton2* kvbDownloadAgain = nullptr;

    QPointer<TLoadPDFThread> FLoadTh;
    std::unique_ptr<QFile> FFile;
    std::unique_ptr<QPdfDocument> FPdf1;
    std::unique_ptr<TPdfDocumentText> FText;
    std::unique_ptr<TPdfRenderQueue> FQueue;        // with the document open
    std::unique_ptr<TPdfRenderQueue> FWaitingQueue; // while it loads
    bool FViewActive = false;
    int FPageNumber = 1;
    bool FSelecting = false;
    int FSelectionStart = -1;
    int FSelectionEnd = -1;
    int FFoundStart = -1;
    int FFoundEnd = -1;
    TfrmFind* FFindForm = nullptr;
    TfrmPageNum* FPageNumForm = nullptr;
    QElapsedTimer FClock;
    TPdfWheelRule FWheel{0};
    QCache<quint64, QImage> FPageCache;
    struct TThumbnail
    {
        QImage Image;
        QSize Box; // the box it was fitted into
    };
    QCache<int, TThumbnail> FThumbCache;
    mutable QHash<int, QSizeF> FPagePts;
    TPdfTiles FTiles;
    bool FTiledPainted = false; // PagePainted was sent for the tiled page and zoom shown
    QRect FSharpFor;            // the view VisibleSharp was last sent for
    bool FTilesAsked = false;
    bool FSyncingList = false;
    QStandardItemModel* FOutline = nullptr;
    TPdfOutlineLoader* FOutlineLoader = nullptr;
    bool FOutlineKnown = false;
    bool FPanelChosen = false; // by the reader since the book opened
    TKvButton2* SpeedButtonContinuous = nullptr;
    bool FContinuous = false;
    TPdfContinuousLayout FStrip;
    QHash<int, TPdfPageView*> FStripViews; // the kept pages but the current one
    QList<TPdfPageView*> FSpareViews;
    QHash<int, QImage> FStripImages; // the kept pages' pictures at the layout's size
    int FScrollPage = 0;             // the page the scroll position last named
    bool FScrollingTo = false;       // the reader itself scrolls: the page is set, not followed
    bool FSizesAsked = false;        // the worker reads every page's size
    bool FStripStale = false;        // the layout assumed sizes that turned out otherwise
    QSet<int> FLinksAsked;           // pages whose links the continuous view asked for
    QTimer* FTrimTimer = nullptr;
    void OutlineLoaded(const QByteArray& AOutput);

    std::unique_ptr<TPdfAnnotationSet> FNotes;
    // Drawn areas by page, read by the worker: the engine's areas cost the UI thread too much.
    QHash<int, QList<TPdfPageView::THighlight>> FHighlights;
    QSet<int> FHighlightsAsked; // pages whose areas the worker is reading
    QSet<int> FHighlightsStale; // pages whose highlights changed: drawn as before until read
    void OnBoundsReady(int APage, const QList<QPoint>& ARanges,
                       const QList<QList<QPolygonF>>& ABounds);
    void ShowHighlights(int APage);
    TAnnotationPanel* FAnnotationPanel = nullptr;
    TKvButton2* SpeedButtonHighlight = nullptr;
    TKvButton2* SpeedButtonNotes = nullptr;
    QMenu* FHighlightMenu = nullptr;
    QAction* FActNotes = nullptr;
    QList<QAction*> FHighlightActions; // the four colours and the note
    QPointer<QProcess> FPlacing;       // reads every page's text of a new version
    int FLastColour = 0;
    void MarkOutlineEntry();
};
