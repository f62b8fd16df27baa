/*
 * A PDF reader window. The file opens on a loading thread, and pages are then drawn through a
 * render queue whose worker sends back whole pictures, tile regions, highlight areas and page
 * sizes as signals. A single page shows in FPdfView1 inside a scroll area, or in continuous mode
 * as a laid-out strip with extra page views around the current page; pictures are cached by page
 * and pixel size. Selection, links, search hits and highlights work on character indices of the
 * current page's text in FText. Annotations in FNotes load after the first page is painted. Zoom,
 * theme, panels and mode are stored through dmMain.
 */
#include "PDFReaderForm.h"

#include "app/shell/CitationForm.h"

#include "FindForm.h"
#include "PageNumForm.h"
#include "PdfAnnotationSet.h"
#include "PdfPageListModel.h"
#include "PdfPageView.h"
#include "PdfThumbnailDelegate.h"
#include "ReaderHost.h"
#include "pdf/PdfDocumentText.h"
#include "pdf/PdfOutline.h"
#include "pdf/PdfPageState.h"
#include "pdf/PdfRenderQueue.h"
#include "pdf/PdfSelectionRange.h"
#include "pdf/PdfTextPrefetch.h"
#include "pdf/PdfWebLinks.h"
#include "pdf/PdfZoomLayout.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "store/Citation.h"
#include "store/DmMain.h"
#include "ui/AnnotationNoteDialog.h"
#include "ui/AnnotationPanel.h"
#include "ui/controls/KvButton2.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
constexpr int CharacterTolerancePt = 2;
// Pixels moved per arrow key and per single step of either scroll bar.
constexpr int ScrollStep = 20;
// Whether the outline or the thumbnails show beside the page, for every publication.
constexpr char PanelSection[] = "readerPdf";
constexpr char OutlineKey[] = "Outline";
// The zoom list's item last chosen for a publication, beside its page.
constexpr char ZoomKey[] = "Zoom";
// The reading theme, for every publication: TPageTheme's value.
constexpr char ThemeKey[] = "Theme";
// Whether the pages scroll past one under another, for every publication.
constexpr char ContinuousKey[] = "Continuous";
// Pages held drawn above and below the ones in view, so that scrolling finds them ready.
constexpr int StripNeighbours = 1;
// Views of pages that left the continuous view, kept for the pages that come.
constexpr int SpareViews = 4;

// Packs the page into the high 32 bits and the width and height, 16 bits each, below them; for
// example page 3 at 800x1100 gives (3 << 32) | (800 << 16) | 1100. Only the low 16 bits of each
// dimension enter the key.
quint64 PageKey(int APage, QSize APixels)
{
    return (quint64(quint32(APage)) << 32) | (quint64(APixels.width() & 0xFFFF) << 16) |
           quint64(APixels.height() & 0xFFFF);
}

// Cache cost in kilobytes, at least 1 so that even a tiny image counts against the cache limit; a
// 1000x1400 image of 5,600,000 bytes costs 5468.
int CostKb(const QImage& AImage)
{
    return std::max<int>(1, int(AImage.sizeInBytes() / 1024));
}

// White icons on the dark toolbar; a lighter square under the mouse and while pressed.
constexpr TKvB2ColorSettings ToolButtonColors = {0x00000000, 0xFF626262, 0xFF555555, 0xFFFFFFFF,
                                                 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                                 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000};
constexpr int ToolButtonSize = 28;
constexpr int ToolIconSize = 18;

// Tool images of the data module, by index.
enum TToolImage
{
    ToolSearch = 1,
    ToolZoomIn = 4,
    ToolZoomOut = 5,
    ToolPreview = 6,
    ToolFirst = 7,
    ToolPrevious = 8,
    ToolNext = 9,
    ToolLast = 10
};
} // namespace

TPDFReaderForm::TPDFReaderForm(QWidget* AOwner) : TCustomReaderForm(AOwner)
{
    setFocusPolicy(Qt::StrongFocus);
    // The size of a first opening; later ones come back as they were left.
    resize(1000, 750);
    FClock.start();
    FWheel = TPdfWheelRule(FClock.elapsed());
    // The page cache counts its cost in kilobytes (see CostKb), so the byte limit for whole
    // pictures is divided by 1024.
    FPageCache.setMaxCost(int(TPdfTiles::WholeMaxBytes / 1024));
    // Some screenfuls of the list: a thumbnail is drawn again in a few milliseconds.
    FThumbCache.setMaxCost(8 * 1024);
    // The engine's library starts with its first document and stops with its last. One document
    // kept for the program's life starts it with the first reader, and spares every later
    // opening that start and every closing the stop.
    static QPointer<QPdfDocument> engine;
    if (!engine)
        engine = new QPdfDocument(QCoreApplication::instance());
    CreateControls();
    if (dmMain) {
        const int theme =
            dmMain->ReadIniInt(QString::fromLatin1(PanelSection), QString::fromLatin1(ThemeKey), 0);
        // A stored value outside the theme range is ignored and the default theme stays.
        if (theme >= int(TPageTheme::Day) && theme <= int(TPageTheme::Night))
            FTheme = TPageTheme(theme);
    }
    ApplyTheme();
    // Pictures of pages are megabytes, drawn on the worker and freed here: the allocator keeps
    // the freed blocks of its thread's heap as they lie. Once the scrolling rests, what lies free
    // goes back to the system, so that the memory follows the pages held.
    FTrimTimer = new QTimer(this);
    FTrimTimer->setSingleShot(true);
    FTrimTimer->setInterval(1000);
    connect(FTrimTimer, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
    FFindForm = new TfrmFind(this);
    FPageNumForm = new TfrmPageNum(this);
    // Continuous mode is restored only after the controls exist, since SetContinuous touches
    // buttons and the page area; the view is not active yet, so the call only sets the mode and
    // does not lay anything out.
    if (dmMain && dmMain->ReadIniInt(QString::fromLatin1(PanelSection),
                                     QString::fromLatin1(ContinuousKey), 0) == 1)
        SetContinuous(true);
}

TPDFReaderForm::~TPDFReaderForm()
{
    // The page is read through this class, so the base's saving runs while it still exists.
    FinishReader();
    // A search paused in the find popover must not touch the document once it is gone.
    if (FFindForm)
        FFindForm->SetPdf(nullptr, 0);
    // A version's pages still being read are not placed any more.
    if (FPlacing) {
        // Disconnected before deletion, so that no signal of the dying process reaches this
        // window's placing code.
        FPlacing->disconnect(this);
        delete FPlacing;
    }
    // The queues go before the text and the document they read from; the document is closed before
    // the file it reads through is released.
    FQueue.reset();
    FWaitingQueue.reset();
    FText.reset();
    if (FPdf1)
        FPdf1->close();
    FPdf1.reset();
    FFile.reset();
}

void TPDFReaderForm::CreateControls()
{
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x3C, 0x3C, 0x3C));
    dark.setColor(QPalette::Dark, QColor(0x3C, 0x3C, 0x3C));
    setPalette(dark);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(30);
    auto* bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(4, 1, 4, 1);
    bar->setSpacing(2);
    const qreal dpr = devicePixelRatioF();
    // Every tool is reached with Tab (Return or Space presses it) and named for screen readers.
    auto button = [&](const char* AName, int AImage, const char* AAccessibleName) {
        auto* b = new TKvButton2(ToolBar1);
        b->setObjectName(QLatin1String(AName));
        b->SetUpColors(ToolButtonColors);
        b->SetHover(true);
        b->setFocusPolicy(Qt::TabFocus);
        TKvTranslator::Register(b, QString::fromUtf8(AAccessibleName), "accessibleName");
        b->setFixedSize(ToolButtonSize, ToolButtonSize);
        b->SetIconPosition(TKvB2IconPosition::kvb2ipCenter);
        // A negative image index makes a text-only button; without dmMain no icon is set either.
        if (AImage >= 0 && dmMain) {
            // Made at twice the drawn size, as the styled button expects.
            b->SetIcon(dmMain->ToolIcon(AImage, QSize(ToolIconSize * 2, ToolIconSize * 2), dpr));
            b->SetIconWidth(ToolIconSize);
            b->SetIconHeight(ToolIconSize);
        }
        bar->addWidget(b);
        return b;
    };
    SpeedButtonPreview = button("SpeedButtonPreview", ToolPreview, "Náhledy stránek");
    SpeedButtonPreview->SetIsPressed(true);
    TKvTranslator::Register(SpeedButtonPreview, QStringLiteral("Náhledy stránek"), "toolTip");
    // A tool named by its caption, wide enough for it in either language; shown when it applies.
    auto textButton = [&](const char* AName, const char* ACaption,
                          const char* AAccessibleName = nullptr) {
        // Its width is the wider of the untranslated and the translated caption plus 16 pixels, so
        // switching the language does not clip it; it starts hidden, and FitToolbar decides
        // whether it shows.
        TKvButton2* b = button(AName, -1, AAccessibleName ? AAccessibleName : ACaption);
        const QString caption = QString::fromUtf8(ACaption);
        b->SetText(caption);
        b->setFixedWidth(std::max(fontMetrics().horizontalAdvance(caption),
                                  fontMetrics().horizontalAdvance(TranslateText(caption))) +
                         16);
        b->hide();
        return b;
    };
    SpeedButtonOutline = textButton("SpeedButtonOutline", "Obsah");
    // Its place is kept until the outline has been read: the tools after it do not move under the
    // mouse when it shows.
    SetPlaceKept(SpeedButtonOutline, true);
    SpeedButtonFirstPage = button("SpeedButtonFirstPage", ToolFirst, "První stránka");
    SpeedButtonPreviousPage = button("SpeedButtonPreviousPage", ToolPrevious, "Předchozí stránka");
    SpeedButtonPageNumber = button("SpeedButtonPageNumber", -1, "Přejít na stránku");
    SpeedButtonPageNumber->setFixedWidth(80);
    SpeedButtonPageNumber->SetAutoTranslate(false);
    SpeedButtonPageNumber->SetText(TranslateText(QStringLiteral("0 of 0")));
    TKvTranslator::Register(SpeedButtonPageNumber, QStringLiteral("Přejít na stránku"), "toolTip");
    SpeedButtonNextPage = button("SpeedButtonNextPage", ToolNext, "Další stránka");
    SpeedButtonLastPage = button("SpeedButtonLastPage", ToolLast, "Poslední stránka");
    SpeedButtonZoomOut = button("SpeedButtonZoomOut", ToolZoomOut, "Zmenšit");
    SpeedButtonZoomIn = button("SpeedButtonZoomIn", ToolZoomIn, "Zvětšit");
    ComboBoxZoom = new QComboBox(ToolBar1);
    ComboBoxZoom->setObjectName(QStringLiteral("ComboBoxZoom"));
    ComboBoxZoom->setFixedWidth(141);
    ComboBoxZoom->setFocusPolicy(Qt::TabFocus);
    TKvTranslator::Register(ComboBoxZoom, QStringLiteral("Zvětšení"), "accessibleName");
    TKvTranslator::Register(ComboBoxZoom, QStringLiteral("Zvětšení"), "toolTip");
    const char* const zoomTexts[] = {
        "100%", "125%", "150%", "200%", "Přizpůsobit stránce", "Přizpůsobit šířce"};
    // Each item is added empty and its text is set by the translator callback. The list order is
    // the item number TPdfZoomLayout works with, as setCurrentIndex(FitPage) below relies on.
    for (int i = 0; i < int(std::size(zoomTexts)); ++i) {
        ComboBoxZoom->addItem(QString());
        TKvTranslator::Register(
            ComboBoxZoom, QString::fromUtf8(zoomTexts[i]),
            [this, i](const QString& AText) { ComboBoxZoom->setItemText(i, AText); });
    }
    ComboBoxZoom->setCurrentIndex(TPdfZoomLayout::FitPage);
    bar->addWidget(ComboBoxZoom);
    SpeedButtonContinuous = textButton("SpeedButtonContinuous", "Souvisle");
    TKvTranslator::Register(SpeedButtonContinuous, QStringLiteral("Souvislé zobrazení stránek"),
                            "toolTip");
    SpeedButtonContinuous->show();
    bar->addStretch(1);
    SpeedButtonTheme = textButton("SpeedButtonTheme", "Vzhled", "Vzhled stránky");
    TKvTranslator::Register(SpeedButtonTheme, QStringLiteral("Vzhled stránky"), "toolTip");
    SpeedButtonTheme->show();
    FThemeMenu = new QMenu(this);
    FThemeMenu->setObjectName(QStringLiteral("themeMenu"));
    auto* themes = new QActionGroup(FThemeMenu);
    for (const TPageThemes::TChoice& item : TPageThemes::Choices) {
        QAction* action = FThemeMenu->addAction(QString());
        action->setObjectName(QLatin1String(item.ObjectName));
        TKvTranslator::Register(action, QString::fromUtf8(item.Caption));
        action->setCheckable(true);
        action->setData(int(item.Theme));
        themes->addAction(action);
        const TPageTheme theme = item.Theme;
        connect(action, &QAction::triggered, this, [this, theme] { SetTheme(theme); });
    }
    SpeedButtonHighlight =
        textButton("SpeedButtonHighlight", "Zvýraznit", "Zvýraznit vybraný text");
    TKvTranslator::Register(SpeedButtonHighlight, QStringLiteral("Zvýraznit vybraný text"),
                            "toolTip");
    SpeedButtonNotes = textButton("SpeedButtonNotes", "Poznámky", "Zvýraznění a poznámky");
    TKvTranslator::Register(SpeedButtonNotes, QStringLiteral("Zvýraznění a poznámky"), "toolTip");
    FHighlightMenu = new QMenu(this);
    FHighlightMenu->setObjectName(QStringLiteral("highlightMenu"));
    TKvTranslator::Register(FHighlightMenu, QStringLiteral("Zvýraznit"),
                            [this](const QString& AText) { FHighlightMenu->setTitle(AText); });
    // The loop runs one past the last colour: indexes 0 to ColourCount-1 are colour highlights,
    // and index ColourCount is the note entry, which highlights in the last used colour and then
    // asks for the note text.
    for (int colour = 0; colour <= TAnnotationList::ColourCount; ++colour) {
        const bool note = colour == TAnnotationList::ColourCount;
        QAction* action = FHighlightMenu->addAction(QString());
        action->setObjectName(note ? QStringLiteral("actNote")
                                   : QStringLiteral("actHighlight%1").arg(colour));
        if (note) {
            TKvTranslator::Register(action, QStringLiteral("Poznámka…"));
        } else {
            QPixmap swatch(12, 12);
            swatch.fill(TAnnotationList::Colour(colour));
            action->setIcon(QIcon(swatch));
            static const char* const names[] = {"Žlutá", "Zelená", "Modrá", "Růžová"};
            TKvTranslator::Register(action, QString::fromUtf8(names[colour]));
        }
        connect(action, &QAction::triggered, this,
                [this, colour, note] { HighlightSelection(note ? FLastColour : colour, note); });
        FHighlightActions.append(action);
    }
    // The entries are enabled again at each opening: only with a non-empty selection and an
    // annotation set that reports itself available.
    connect(FHighlightMenu, &QMenu::aboutToShow, this, [this] {
        const bool selected =
            !TPdfSelectionRange::FromIndices(FSelectionStart, FSelectionEnd).IsEmpty();
        for (QAction* action : std::as_const(FHighlightActions))
            action->setEnabled(selected && FNotes && FNotes->IsAvailable());
    });
    SpeedButtonCite = textButton("SpeedButtonCite", "Citovat");
    SpeedButtonMore = textButton("SpeedButtonMore", "Více", "Další nástroje");
    TKvTranslator::Register(SpeedButtonMore, QStringLiteral("Další nástroje"), "toolTip");
    FMoreMenu = new QMenu(this);
    FMoreMenu->setObjectName(QStringLiteral("moreMenu"));
    FActContinuous = FMoreMenu->addAction(QString());
    FActContinuous->setObjectName(QStringLiteral("actContinuous"));
    FActContinuous->setCheckable(true);
    TKvTranslator::Register(FActContinuous, QStringLiteral("Souvislé zobrazení stránek"));
    TKvTranslator::Register(FThemeMenu, QStringLiteral("Vzhled stránky"),
                            [this](const QString& AText) { FThemeMenu->setTitle(AText); });
    FMoreMenu->addMenu(FThemeMenu);
    FActCite = FMoreMenu->addAction(QString());
    FActCite->setObjectName(QStringLiteral("actCite"));
    TKvTranslator::Register(FActCite, QStringLiteral("Citovat"));
    FMoreMenu->addMenu(FHighlightMenu);
    FActNotes = FMoreMenu->addAction(QString());
    FActNotes->setObjectName(QStringLiteral("actNotes"));
    FActNotes->setCheckable(true);
    TKvTranslator::Register(FActNotes, QStringLiteral("Zvýraznění a poznámky"));
    SpeedButton1 = button("SpeedButton1", ToolSearch, "Vyhledat");
    TKvTranslator::Register(SpeedButton1, QStringLiteral("Vyhledat"), "toolTip");
    root->addWidget(ToolBar1);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(6);
    Splitter1->setChildrenCollapsible(false);
    lbPages = new QListView(Splitter1);
    lbPages->setObjectName(QStringLiteral("lbPages"));
    FPagesModel = new TPdfPageListModel(lbPages);
    lbPages->setModel(FPagesModel);
    lbPages->setMinimumWidth(20);
    // Reached with Tab or a click; the arrow keys then move through the pages.
    lbPages->setFocusPolicy(Qt::StrongFocus);
    lbPages->setUniformItemSizes(true);
    lbPages->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // White pages stand out on grey, as the page itself does.
    QPalette list = lbPages->palette();
    list.setColor(QPalette::Base, QColor(0x50, 0x50, 0x50));
    lbPages->setPalette(list);
    lbPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate paints from ThumbnailFor, which answers at once and asks the worker for a
    // missing size; the second callback gives the point size of the page the view shows.
    FThumbDelegate = new TPdfThumbnailDelegate(
        [this](int APage, QSize APixels) { return ThumbnailFor(APage, APixels); },
        [this] { return FPdfView1->PagePt(); }, lbPages);
    lbPages->setItemDelegate(FThumbDelegate);
    ScrollBox1 = new QScrollArea(Splitter1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    ScrollBox1->verticalScrollBar()->setSingleStep(ScrollStep);
    ScrollBox1->horizontalScrollBar()->setSingleStep(ScrollStep);
    FContent = new QWidget;
    FContent->setObjectName(QStringLiteral("PageArea"));
    FPdfView1 = new TPdfPageView(FContent);
    FPdfView1->setObjectName(QStringLiteral("FPdfView1"));
    FPdfView1->setEnabled(false);
    ScrollBox1->setWidget(FContent);
    tvOutline = new QTreeView(Splitter1);
    tvOutline->setObjectName(QStringLiteral("tvOutline"));
    tvOutline->setHeaderHidden(true);
    tvOutline->setFocusPolicy(Qt::StrongFocus);
    tvOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TKvTranslator::Register(tvOutline, QStringLiteral("Obsah"), "accessibleName");
    FOutline = new QStandardItemModel(tvOutline);
    tvOutline->setModel(FOutline);
    tvOutline->hide();
    Splitter1->addWidget(lbPages);
    Splitter1->addWidget(tvOutline);
    Splitter1->addWidget(ScrollBox1);
    FAnnotationPanel = new TAnnotationPanel(TAnnotationList::TPlaces::Pages, Splitter1);
    FAnnotationPanel->setAutoFillBackground(true);
    FAnnotationPanel->setPalette(QApplication::palette());
    FAnnotationPanel->hide();
    Splitter1->addWidget(FAnnotationPanel);
    Splitter1->setStretchFactor(2, 1);
    // Splitter order is thumbnails, outline, page area, annotation panel; only the page area
    // stretches, and the outline and the notes start at zero width.
    Splitter1->setSizes({200, 0, 800, 0});
    root->addWidget(Splitter1, 1);

    AniIndicator1 = new QProgressBar(this);
    AniIndicator1->setObjectName(QStringLiteral("AniIndicator1"));
    AniIndicator1->setRange(0, 0); // turning
    AniIndicator1->setTextVisible(false);
    AniIndicator1->setFixedSize(120, 16);
    AniIndicator1->hide();

    FLoadError = new QWidget(this);
    FLoadError->setObjectName(QStringLiteral("LoadError"));
    auto* errorLayout = new QVBoxLayout(FLoadError);
    errorLayout->setSpacing(16);
    lblLoadError = new QLabel(FLoadError);
    lblLoadError->setObjectName(QStringLiteral("lblLoadError"));
    lblLoadError->setWordWrap(true);
    lblLoadError->setAlignment(Qt::AlignCenter);
    QPalette light = lblLoadError->palette();
    light.setColor(QPalette::WindowText, Qt::white);
    lblLoadError->setPalette(light);
    errorLayout->addWidget(lblLoadError);
    kvbDownloadAgain = new TKvButton2(FLoadError);
    kvbDownloadAgain->setObjectName(QStringLiteral("kvbDownloadAgain"));
    kvbDownloadAgain->setFixedSize(180, 36);
    kvbDownloadAgain->SetRadius(6);
    kvbDownloadAgain->setFocusPolicy(Qt::TabFocus);
    kvbDownloadAgain->SetText(QStringLiteral("Stáhnout znovu"));
    errorLayout->addWidget(kvbDownloadAgain, 0, Qt::AlignHCenter);
    FLoadError->setFixedWidth(420);
    FLoadError->hide();
    connect(kvbDownloadAgain, &TKvButton2::Clicked, this, [this] { DownloadAgainClick(); });

    SetDocumentControlsEnabled(false);

    // The scroll area is watched for resizes and its viewport for wheel turns; the page view and
    // the page area are watched further down for context menus and for the continuous mode's mouse
    // handling (see eventFilter).
    ScrollBox1->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
    connect(SpeedButtonFirstPage, &TKvButton2::Clicked, this, [this] { FirstPage(); });
    connect(SpeedButtonPreviousPage, &TKvButton2::Clicked, this, [this] { PreviousPage(); });
    connect(SpeedButtonNextPage, &TKvButton2::Clicked, this, [this] { NextPage(); });
    connect(SpeedButtonLastPage, &TKvButton2::Clicked, this, [this] { LastPage(); });
    connect(SpeedButtonZoomOut, &TKvButton2::Clicked, this, [this] { SpeedButtonZoomOutClick(); });
    connect(SpeedButtonZoomIn, &TKvButton2::Clicked, this, [this] { SpeedButtonZoomInClick(); });
    connect(SpeedButtonPreview, &TKvButton2::Clicked, this, [this] { SpeedButtonPreviewClick(); });
    connect(SpeedButtonOutline, &TKvButton2::Clicked, this, [this] { SpeedButtonOutlineClick(); });
    const auto toggleContinuous = [this] {
        SetContinuous(!FContinuous);
        if (dmMain)
            dmMain->WriteIniInt(QString::fromLatin1(PanelSection),
                                QString::fromLatin1(ContinuousKey), FContinuous ? 1 : 0);
    };
    connect(SpeedButtonContinuous, &TKvButton2::Clicked, this, toggleContinuous);
    connect(FActContinuous, &QAction::triggered, this, toggleContinuous);
    connect(SpeedButtonMore, &TKvButton2::Clicked, this, [this] {
        // Only the tools the toolbar has no room for.
        FActContinuous->setVisible(SpeedButtonContinuous->isHidden());
        FThemeMenu->menuAction()->setVisible(SpeedButtonTheme->isHidden());
        FHighlightMenu->menuAction()->setVisible(FCitable && SpeedButtonHighlight->isHidden());
        FActNotes->setVisible(FCitable && SpeedButtonNotes->isHidden());
        FActCite->setVisible(FCitable && SpeedButtonCite->isHidden());
        FActNotes->setChecked(AnnotationPanelShown());
        FMoreMenu->popup(SpeedButtonMore->mapToGlobal(QPoint(0, SpeedButtonMore->height())));
    });
    connect(tvOutline, &QTreeView::activated, this, &TPDFReaderForm::tvOutlineActivated);
    connect(tvOutline, &QTreeView::clicked, this, &TPDFReaderForm::tvOutlineActivated);
    connect(SpeedButtonPageNumber, &TKvButton2::Clicked, this,
            [this] { SpeedButtonPageNumberClick(); });
    connect(SpeedButton1, &TKvButton2::Clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButtonTheme, &TKvButton2::Clicked, this, [this] {
        FThemeMenu->popup(SpeedButtonTheme->mapToGlobal(QPoint(0, SpeedButtonTheme->height())));
    });
    // The citation carries GetPageNumber, which before the view is active is the page the window
    // will open at.
    const auto cite = [this] {
        TCitationSource source = TCitationSource::FromRecord(BookMetaData());
        source.Page = GetPageNumber();
        (new TfrmCitation(source, this))->open();
    };
    connect(SpeedButtonCite, &TKvButton2::Clicked, this, cite);
    connect(SpeedButtonHighlight, &TKvButton2::Clicked, this, [this] {
        FHighlightMenu->popup(
            SpeedButtonHighlight->mapToGlobal(QPoint(0, SpeedButtonHighlight->height())));
    });
    connect(SpeedButtonNotes, &TKvButton2::Clicked, this,
            [this] { ShowAnnotationPanel(!AnnotationPanelShown()); });
    connect(FActNotes, &QAction::triggered, this,
            [this] { ShowAnnotationPanel(!AnnotationPanelShown()); });
    connect(FAnnotationPanel, &TAnnotationPanel::Activated, this,
            [this](const TAnnotation& AAnnotation) { GoToAnnotation(AAnnotation); });
    FThumbDelegate->SetOverPage([this](QPainter& APainter, int APage, const QRectF& ATarget) {
        if (FNotes && FNotes->HasPage(APage))
            TPdfPageView::PaintHighlights(APainter, HighlightsOn(APage), PagePt(APage), ATarget,
                                          FTheme);
    });
    FPdfView1->installEventFilter(this);
    connect(FActCite, &QAction::triggered, this, cite);
    connect(ComboBoxZoom, &QComboBox::currentIndexChanged, this, [this] { ComboBoxZoomChange(); });
    // When the program moves the list itself, it sets FSyncingList around setCurrentIndex so that
    // lbPagesChange ignores the move; only the user's moves turn the page.
    connect(lbPages->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& ACurrent) { lbPagesChange(ACurrent.row()); });
    connect(lbPages, &QListView::clicked, this,
            [this](const QModelIndex& AIndex) { ChangePage(AIndex.row() + 1); });
    // Thumbnails that scrolled away need not be drawn; the visible ones ask again as they paint.
    connect(lbPages->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (FQueue)
            FQueue->CancelGroup(TPdfRenderQueue::ThumbnailGroup);
    });
    // A large page draws only what is in view.
    FPdfView1->SetTiles(&FTiles);
    connect(FPdfView1, &TPdfPageView::Uncovered, this, [this] { UpdateTiles(); });
    connect(ScrollBox1->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { UpdateTiles(); });
    // In continuous mode, scrolling also moves the strip's page views, and the current page
    // follows the page the strip reports under the view.
    connect(ScrollBox1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        UpdateTiles();
        if (FContinuous) {
            PlaceStripViews();
            SyncPageFromScroll();
        }
    });
    FContent->installEventFilter(this);
    connect(FPdfView1, &TPdfPageView::MousePressed, this,
            [this](QPointF p) { FPdfView1MouseDown(p); });
    connect(FPdfView1, &TPdfPageView::MouseMoved, this,
            [this](QPointF p) { FPdfView1MouseMove(p); });
    connect(FPdfView1, &TPdfPageView::MouseReleased, this,
            [this](QPointF p) { FPdfView1MouseUp(p); });
}

void TPDFReaderForm::SetDocumentControlsEnabled(bool AEnabled)
{
    for (QWidget* w :
         {static_cast<QWidget*>(ComboBoxZoom), static_cast<QWidget*>(SpeedButtonZoomIn),
          static_cast<QWidget*>(SpeedButtonZoomOut), static_cast<QWidget*>(SpeedButtonFirstPage),
          static_cast<QWidget*>(SpeedButtonPreviousPage),
          static_cast<QWidget*>(SpeedButtonNextPage), static_cast<QWidget*>(SpeedButtonLastPage),
          static_cast<QWidget*>(SpeedButtonPageNumber)})
        w->setEnabled(AEnabled);
}

void TPDFReaderForm::ShowBook(int ABookID)
{
    FBookExt = QStringLiteral(".pdf");
    TCustomReaderForm::ShowBook(ABookID);
    // The publication's last zoom comes back with its page.
    const int zoom = dmMain ? dmMain->ReadIniInt(objectName(), QString::fromLatin1(ZoomKey),
                                                 TPdfZoomLayout::FitPage)
                            : TPdfZoomLayout::FitPage;
    // A stored item outside the list is ignored. If the index changes, ComboBoxZoomChange writes
    // it back and calls Zoom, which does nothing while the view is inactive.
    if (zoom >= 0 && zoom < ComboBoxZoom->count())
        ComboBoxZoom->setCurrentIndex(zoom);
    // Only a publication with a book id can be highlighted, annotated and cited; with BookID 0,
    // FitToolbar and the More menu leave those tools out.
    FCitable = BookID() != 0;
    FitToolbar();
    // A pending target with a page replaces the page to open at.
    if (FTarget && FTarget->Page > 0)
        FPageNumAfterOpen = FTarget->Page;
    OpenBookFile(FBookFN, FPageNumAfterOpen);
}

void TPDFReaderForm::OpenBookFile(const QString& ABookFN, int APageNumAfterOpen)
{
    FBookFN = ABookFN;
    FPageNumAfterOpen = APageNumAfterOpen;
    // The load runs while the window and its indicator come on screen; its result is taken on
    // this thread, at the earliest during the events processed here.
    auto* thread = new TLoadPDFThread(this, ABookFN);
    FLoadTh = thread;
    connect(thread, &QThread::finished, this, &TPDFReaderForm::LoadThreadTerminate);
    thread->start();
    // The page's worker starts meanwhile too, so that it is ready for the first page.
    FWaitingQueue = std::make_unique<TPdfRenderQueue>();
    FWaitingQueue->SetTheme(FTheme);
    // All the queue's signals are connected while it is still the waiting queue, so pictures,
    // bounds and sizes reach the window after it becomes FQueue.
    connect(FWaitingQueue.get(), &TPdfRenderQueue::ThemeChanged, this,
            &TPDFReaderForm::QueueThemeChanged);
    connect(FWaitingQueue.get(), &TPdfRenderQueue::Rendered, this, &TPDFReaderForm::OnRendered);
    connect(FWaitingQueue.get(), &TPdfRenderQueue::BoundsReady, this,
            &TPDFReaderForm::OnBoundsReady);
    connect(FWaitingQueue.get(), &TPdfRenderQueue::RegionRendered, this,
            &TPDFReaderForm::OnRegionRendered);
    connect(FWaitingQueue.get(), &TPdfRenderQueue::PageSizesReady, this,
            &TPDFReaderForm::OnPageSizes);
    FViewActive = false;
    FPdfView1->setEnabled(false);
    SetDocumentControlsEnabled(false);
    SpeedButtonPageNumber->SetText(TranslateText(QStringLiteral("0 of 0")));
    AniIndicator1->show();
    AniIndicator1->raise();
    CentreIndicator();
    FSelecting = false;
    // -1 in all four indices means no selection and no search hit.
    FSelectionStart = FSelectionEnd = FFoundStart = FFoundEnd = -1;
    show();
    QCoreApplication::processEvents();
}

// The thread frees itself after finishing (it connects finished to its own deleteLater), so only
// the pointer is dropped here.
void TPDFReaderForm::LoadThreadTerminate()
{
    FLoadTh = nullptr;
}

void TPDFReaderForm::SynchronizeAfterLoadPDF(TPdfLoadResult& AResult)
{
    // The file and the document move into the window; the loading thread then finds its pointers
    // empty and frees nothing.
    FFile = std::move(AResult.File);
    FPdf1 = std::move(AResult.Pdf);
    // Page sizes and asked-for links belong to the previous document.
    FPagePts.clear();
    FSizesAsked = false;
    FLinksAsked.clear();
    activateWindow();
    raise();
    if (!FPdf1 || FPdf1->status() != QPdfDocument::Status::Ready || FPdf1->pageCount() < 1) {
        // No file, no pages, no PDF or a password: the controls stay disabled and the window
        // says why.
        FWaitingQueue.reset();
        const bool locked =
            FPdf1 && (FPdf1->error() == QPdfDocument::Error::IncorrectPassword ||
                      FPdf1->error() == QPdfDocument::Error::UnsupportedSecurityScheme);
        ShowLoadError(locked);
        emit LoadFailed();
        return;
    }
    FText = std::make_unique<TPdfDocumentText>(FPdf1.get());
    // The highlights are read once the first page is on screen: opening does not wait for them.
    const int version =
        BookMetaData().DVersion() > 0 ? BookMetaData().DVersion() : BookMetaData().Version();
    FNotes =
        std::make_unique<TPdfAnnotationSet>(dmMain ? &dmMain->Db() : nullptr, BookID(), version);
    // A single-shot connection: only the first PagePainted schedules LoadAnnotations, and the zero
    // timer runs it after the painting call has returned.
    connect(
        this, &TPDFReaderForm::PagePainted, this,
        [this] { QTimer::singleShot(0, this, &TPDFReaderForm::LoadAnnotations); },
        Qt::SingleShotConnection);
    // The queue started in OpenBookFile becomes the live one only now that there is a document to
    // give it.
    FQueue = std::move(FWaitingQueue);
    FQueue->SetDocument(FPdf1.get(), FText.get(), FBookFN);
    // Page 1 is set first, so a page to open at that is invalid for this document (0, or past the
    // last page) leaves the view on page 1 rather than on an unset number. The view is still
    // inactive, so both calls only set FPageNumber.
    SetPageNumber(1);
    SetPageNumber(FPageNumAfterOpen);
    ActivateView();
    FFindForm->SetPdf(FText.get(), FPdf1->pageCount(), FBookFN);
    FFindForm->SetStoredText(BookMetaData().BookId(), BookMetaData().DVersion());
    // std::exchange empties FTarget before ShowTarget runs; with the view active, ShowTarget marks
    // the target instead of storing it again.
    if (const std::optional<TReaderTarget> target = std::exchange(FTarget, std::nullopt))
        ShowTarget(*target);
    FillPagesList();
    // Read by the text program meanwhile; the button comes when there is an outline.
    delete FOutlineLoader;
    FOutlineLoader = new TPdfOutlineLoader(this);
    connect(FOutlineLoader, &TPdfOutlineLoader::Loaded, this, &TPDFReaderForm::OutlineLoaded);
    FOutlineLoader->Start(FBookFN);
    AniIndicator1->hide();
}

// 0 before a document is set or while it is not ready; every page check goes through this.
int TPDFReaderForm::PageCount() const
{
    if (!FPdf1 || FPdf1->status() != QPdfDocument::Status::Ready)
        return 0;
    return FPdf1->pageCount();
}

// Pages are numbered from 1 here and from 0 in the engine. A page out of range gives an empty
// size; otherwise, for example, PagePt(1) asks the engine for page 0 once and is answered from
// FPagePts after that.
QSizeF TPDFReaderForm::PagePt(int APage) const
{
    if (APage < 1 || APage > PageCount())
        return QSizeF();
    // The engine checks the page again on every call, under its lock.
    auto known = FPagePts.constFind(APage);
    if (known == FPagePts.constEnd())
        known = FPagePts.insert(APage, FPdf1->pagePointSize(APage - 1));
    return *known;
}

int TPDFReaderForm::GetPageNumber() const
{
    // Before the view is active, the page to open at stands in, so callers such as the citation
    // get the page that will show.
    return FViewActive ? FPageNumber : FPageNumAfterOpen;
}

void TPDFReaderForm::SetPageNumber(int AValue)
{
    if (!TPdfPageState::IsValidPage(AValue, PageCount()))
        return;
    // Choosing the current page again only scrolls, and only in continuous mode; the single page
    // view keeps its scroll position.
    if (FViewActive && AValue == FPageNumber) {
        // The page may be scrolled part way out of view.
        if (FContinuous)
            ScrollToPage(AValue);
        return;
    }
    FPageNumber = AValue;
    if (!FViewActive)
        return;
    // The strip exists only once ZoomContinuous has laid it out; until then the single page path
    // below is taken, even in continuous mode.
    if (FContinuous && FStrip.PageCount() > 0) {
        // The size the layout has for it: asking the engine would wait for the worker.
        FPdfView1->SetPage(AValue, FStrip.PagePt(AValue));
        ScrollToPage(AValue);
        FPdfView1PageChange();
        return;
    }
    FPdfView1->SetPage(AValue, PagePt(AValue));
    // A page newly turned in the single page view starts at its top-left corner.
    ScrollBox1->verticalScrollBar()->setValue(0);
    ScrollBox1->horizontalScrollBar()->setValue(0);
    FPdfView1PageChange();
}

void TPDFReaderForm::ActivateView()
{
    // From here on GetPageNumber reports FPageNumber; FPdfView1PageChange then updates the
    // controls and calls Zoom, which asks for the first picture.
    FViewActive = true;
    FPdfView1->setEnabled(true);
    FPdfView1->SetPage(FPageNumber, PagePt(FPageNumber));
    FPdfView1PageChange();
}

void TPDFReaderForm::FPdfView1PageChange()
{
    // TPdfPageState works out from the translated counter format, which takes the page and the
    // count, and from the page number and count which buttons are enabled and what the counter
    // says.
    const TPdfPageState state = TPdfPageState::Compute(FViewActive, FPageNumber, PageCount(),
                                                       TranslateText(QStringLiteral("%d z %d")));
    ComboBoxZoom->setEnabled(state.ZoomListEnabled);
    if (FViewActive) {
        SpeedButtonFirstPage->setEnabled(state.FirstPreviousEnabled);
        SpeedButtonPreviousPage->setEnabled(state.FirstPreviousEnabled);
        SpeedButtonPageNumber->setEnabled(state.CounterEnabled);
        SpeedButtonPageNumber->SetText(state.CounterText);
        SpeedButtonNextPage->setEnabled(state.NextLastEnabled);
        SpeedButtonLastPage->setEnabled(state.NextLastEnabled);
        // The thumbnail list may not be filled yet, since FillPagesList runs after the first page
        // is set, so the row is selected only when it exists.
        if (FPageNumber - 1 < FPagesModel->rowCount()) {
            FSyncingList = true;
            lbPages->setCurrentIndex(FPagesModel->index(FPageNumber - 1));
            FSyncingList = false;
        }
        MarkOutlineEntry();
    } else {
        SetDocumentControlsEnabled(false);
        SpeedButtonPageNumber->SetText(QString());
    }
    // Every page change drops the selection and the search hit, because their indices belong to
    // the previous page's text; SelectFoundText sets the hit again after turning.
    FSelecting = false;
    FSelectionStart = FSelectionEnd = FFoundStart = FFoundEnd = -1;
    UpdateOverlays();
    Zoom();
    FPdfView1->update();
    // The continuous view asks for a page's links once the mouse is over it: scrolling through a
    // book does not read the text of every page passed.
    if (FQueue && FViewActive && !FContinuous)
        FQueue->RequestLinks(FPageNumber);
}

void TPDFReaderForm::FirstPage()
{
    if (FViewActive)
        SetPageNumber(1);
}

void TPDFReaderForm::PreviousPage()
{
    if (FViewActive && FPageNumber > 1)
        SetPageNumber(FPageNumber - 1);
}

void TPDFReaderForm::NextPage()
{
    if (FViewActive && FPageNumber < PageCount())
        SetPageNumber(FPageNumber + 1);
}

void TPDFReaderForm::LastPage()
{
    if (FViewActive)
        SetPageNumber(PageCount());
}

void TPDFReaderForm::Zoom()
{
    if (!FViewActive)
        return;
    if (FContinuous) {
        ZoomContinuous();
        return;
    }
    const int item = ComboBoxZoom->currentIndex();
    // The scroll bar's width is handed to the layout, so the page's size can allow for the bar.
    const int bar = ScrollBox1->verticalScrollBar()->sizeHint().width();
    const TPdfZoomPlacement placement =
        TPdfZoomLayout::Compute(item, PagePt(FPageNumber), ScrollBox1->size(), bar);
    FContent->resize(placement.ContentSize);
    FPdfView1->setGeometry(placement.Bounds);
    SpeedButtonZoomOut->setEnabled(TPdfZoomLayout::ZoomOutEnabled(item));
    SpeedButtonZoomIn->setEnabled(TPdfZoomLayout::ZoomInEnabled(item));
    // Each layout asks for a picture of the new pixel size, from the cache or from the worker.
    RequestPagePicture();
}

void TPDFReaderForm::ComboBoxZoomChange()
{
    // Stored under the window's object name, and only for a library book (BookID not 0).
    if (dmMain && BookID() != 0)
        dmMain->WriteIniInt(objectName(), QString::fromLatin1(ZoomKey),
                            ComboBoxZoom->currentIndex());
    Zoom();
}

void TPDFReaderForm::SpeedButtonZoomOutClick()
{
    // Changing the index already runs ComboBoxZoomChange and Zoom; this call also lays the page
    // out again when the index is already at the end and does not change.
    if (ComboBoxZoom->currentIndex() > 0)
        ComboBoxZoom->setCurrentIndex(ComboBoxZoom->currentIndex() - 1);
    Zoom();
}

void TPDFReaderForm::SpeedButtonZoomInClick()
{
    // As in SpeedButtonZoomOutClick, this call also runs when the index stays at the top of the
    // list.
    if (ComboBoxZoom->currentIndex() < ComboBoxZoom->count() - 1)
        ComboBoxZoom->setCurrentIndex(ComboBoxZoom->currentIndex() + 1);
    Zoom();
}

void TPDFReaderForm::RequestPagePicture()
{
    if (!FQueue || !FViewActive)
        return;
    const QSize pixels = FPdfView1->PixelSize();
    if (pixels.isEmpty())
        return;
    // A page whose pixel size TPdfTiles counts as too large is drawn as tiles of the visible part;
    // a new page or size starts a new tile set and resets the painted and sharp notes.
    if (TPdfTiles::IsTiled(pixels)) {
        if (FTiles.Page() != FPageNumber || FTiles.Full() != pixels) {
            FTiles.Show(FPageNumber, pixels);
            FTiledPainted = false;
            FSharpFor = QRect();
        }
        FPdfView1->update();
        UpdateTiles();
        return;
    }
    // A whole picture must match both page and pixel size exactly; otherwise it is queued, and
    // OnRendered shows it if it still matches when it arrives.
    if (const QImage* cached = FPageCache.object(PageKey(FPageNumber, pixels)))
        ShowPagePicture(*cached);
    else
        FQueue->RequestRender(TPdfRenderQueue::PageGroup, FPageNumber, pixels);
}

void TPDFReaderForm::ShowPagePicture(const QImage& AImage)
{
    // The cache key comparison avoids setting the same image again; PagePainted is emitted each
    // time, whether the picture came from the cache or the worker.
    if (FPdfView1->ImageKey() != AImage.cacheKey() || !FPdfView1->HasImage())
        FPdfView1->SetImage(AImage);
    emit PagePainted(FPageNumber);
    // The continuous view holds the pages around the one in view already.
    if (FContinuous)
        return;
    // The page most likely to come next, drawn while the reader reads this one. Its size is
    // worked out on the worker unless known: asking the engine here would hold this picture
    // back behind whatever the worker draws.
    const int next = FPageNumber + 1;
    if (next > PageCount())
        return;
    const TPdfRenderQueue::TSizeRule pixelsFor = PagePixelsRule();
    const auto known = FPagePts.constFind(next);
    // With an unknown size the worker gets the rule and works the pixels out itself; with a known
    // size nothing is queued when that picture is already cached.
    if (known == FPagePts.constEnd())
        FQueue->RequestRender(TPdfRenderQueue::PrefetchGroup, next, pixelsFor);
    else if (const QSize pixels = pixelsFor(*known); !FPageCache.contains(PageKey(next, pixels)))
        FQueue->RequestRender(TPdfRenderQueue::PrefetchGroup, next, pixels);
}

TPdfRenderQueue::TSizeRule TPDFReaderForm::PagePixelsRule() const
{
    const int item = ComboBoxZoom->currentIndex();
    const QSize outer = ScrollBox1->size();
    const int bar = ScrollBox1->verticalScrollBar()->sizeHint().width();
    const qreal dpr = FPdfView1->devicePixelRatioF();
    // The rule captures zoom item, area size, bar width and pixel ratio at the time of the
    // request. At ratio 2, for example, a page laid out at 600x800 wants 1200x1600 pixels, and an
    // empty size means the page is tiled and no whole picture is wanted.
    return [item, outer, bar, dpr](QSizeF APagePt) {
        const QRect bounds = TPdfZoomLayout::Compute(item, APagePt, outer, bar).Bounds;
        const QSize pixels(int(std::lround(bounds.width() * dpr)),
                           int(std::lround(bounds.height() * dpr)));
        // A page too large to draw whole is drawn as it comes into view.
        return TPdfTiles::IsTiled(pixels) ? QSize() : pixels;
    };
}

void TPDFReaderForm::OnRendered(int AGroup, int APage, QSize APixelSize, const QImage& AImage)
{
    if (AImage.isNull())
        return;
    if (AGroup == TPdfRenderQueue::ThumbnailGroup) {
        // A thumbnail is cached by page alone together with the box it was made for; ThumbnailFor
        // asks again when the box differs.
        FThumbCache.insert(APage, new TThumbnail{AImage, APixelSize}, CostKb(AImage));
        lbPages->viewport()->update(lbPages->visualRect(FPagesModel->index(APage - 1)));
        emit ThumbnailReady(APage);
        return;
    }
    // The continuous view holds the pictures of the pages around the view and no others.
    if (AGroup == TPdfRenderQueue::StripGroup) {
        if (FContinuous && FViewActive)
            TakeStripPicture(APage, APixelSize, AImage);
        return;
    }
    // Page and prefetch pictures are cached even when not shown, so turning to a prefetched page
    // finds its picture; it is shown now only when page and size match the current view.
    FPageCache.insert(PageKey(APage, APixelSize), new QImage(AImage), CostKb(AImage));
    if (FViewActive && APage == FPageNumber && APixelSize == FPdfView1->PixelSize())
        ShowPagePicture(AImage);
}

void TPDFReaderForm::UpdateTiles()
{
    // Once for all the changes of one pass of events (both scroll bars, a zoom and its scroll),
    // so that the worker never starts on a view that is moving on.
    if (FTilesAsked)
        return;
    // The flag is cleared inside the queued call before AskTiles, so a change made during AskTiles
    // queues another pass.
    FTilesAsked = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FTilesAsked = false;
            AskTiles();
        },
        Qt::QueuedConnection);
}

void TPDFReaderForm::AskTiles()
{
    if (!FQueue || !FViewActive || !FPdfView1->IsTiled())
        return;
    const QRect visible = FPdfView1->VisibleDeviceRect();
    const TPdfTiles::TPlan plan = FTiles.Plan(visible);
    QList<TPdfRenderQueue::TRegion> regions;
    // The request order is the plan's: a rough sketch first, then the sharp visible part, then the
    // Ahead strips.
    if (!plan.Sketch.isEmpty())
        regions.append({plan.Sketch, false});
    if (!plan.Sharp.isEmpty())
        regions.append({plan.Sharp, true});
    for (const QRect& strip : plan.Ahead)
        regions.append({strip, true});
    FQueue->RequestRegions(FPageNumber, FTiles.Full(), regions);
    NoteTiledPicture(visible);
}

void TPDFReaderForm::OnRegionRendered(int APage, QSize AFull, QRect ARect, bool ASharp,
                                      QRectF ACovered, const QImage& AImage)
{
    // Regions of a page or a full size that no longer belongs to the tile set are dropped.
    if (AImage.isNull() || APage != FTiles.Page() || AFull != FTiles.Full())
        return;
    const QRect visible = FPdfView1->VisibleDeviceRect();
    if (ASharp) {
        const int margin = TPdfTiles::TileSize;
        FTiles.AddSharp(ARect, AImage, visible.adjusted(-margin, -margin, margin, margin));
    } else {
        FTiles.AddSketch(ACovered, AImage);
    }
    if (!FViewActive || APage != FPageNumber || !FPdfView1->IsTiled())
        return;
    // The covered rectangle is in device pixels; dividing by the pixel ratio gives the widget area
    // to repaint, so at ratio 2 a rectangle at 400,600 repaints from 200,300.
    const qreal dpr = FPdfView1->devicePixelRatioF();
    FPdfView1->update(QRectF(ACovered.x() / dpr, ACovered.y() / dpr, ACovered.width() / dpr,
                             ACovered.height() / dpr)
                          .toAlignedRect());
    NoteTiledPicture(visible);
}

void TPDFReaderForm::NoteTiledPicture(QRect AVisible)
{
    // PagePainted goes out once per tile set, when the visible part first has any picture;
    // VisibleSharp goes out once for each new visible rectangle that IsSharp reports as sharp.
    if (!FTiledPainted && FTiles.HasPicture(AVisible)) {
        FTiledPainted = true;
        emit PagePainted(FPageNumber);
    }
    if (AVisible != FSharpFor && FTiles.IsSharp(AVisible)) {
        FSharpFor = AVisible;
        emit VisibleSharp(FPageNumber);
    }
}

QImage TPDFReaderForm::ThumbnailFor(int APage, QSize ABox)
{
    const TThumbnail* cached = FThumbCache.object(APage);
    // It answers at once for painting: the exact cached picture, else the picture cached for
    // another box or a null image, while the worker is asked for the right box.
    if (cached && cached->Box == ABox)
        return cached->Image;
    if (FQueue)
        FQueue->RequestFitted(TPdfRenderQueue::ThumbnailGroup, APage, ABox);
    return cached ? cached->Image : QImage();
}

void TPDFReaderForm::FillPagesList()
{
    FPagesModel->SetPageCount(PageCount());
    FSyncingList = true;
    lbPages->setCurrentIndex(FPagesModel->index(FPageNumber - 1));
    FSyncingList = false;
    RequestVisibleThumbnails();
}

void TPDFReaderForm::RequestVisibleThumbnails()
{
    // The list draws its items only at its next paint; asking for their pictures now lets the
    // worker go on from the page to them without waiting for that.
    if (!FQueue || lbPages->isHidden())
        return;
    lbPages->doItemsLayout();
    const int count = PageCount();
    // One more than fits, for a partly visible item at the bottom; a 500-pixel viewport with items
    // 120 pixels high, for example, asks for 5.
    const int shown = lbPages->viewport()->height() / TPdfThumbnailDelegate::ItemHeight + 1;
    const QModelIndex top = lbPages->indexAt(QPoint(1, 1));
    // The row at the viewport's top-left is the first page asked for; when there is no row there,
    // page 1 is.
    const int first = top.isValid() ? top.row() + 1 : 1;
    int width = lbPages->viewport()->width();
    // The scroll bar a long list brings in takes its width from the items.
    if (!lbPages->verticalScrollBar()->isVisible() &&
        count * TPdfThumbnailDelegate::ItemHeight > lbPages->viewport()->height())
        width -= lbPages->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lbPages);
    const QSize box =
        TPdfThumbnailDelegate::BoxPixels(width, lbPages->viewport()->devicePixelRatioF());
    for (int page = first; page <= std::min(count, first + shown - 1); ++page)
        ThumbnailFor(page, box);
}

void TPDFReaderForm::lbPagesChange(int ARow)
{
    if (FSyncingList || ARow < 0)
        return;
    ChangePage(ARow + 1);
}

void TPDFReaderForm::SpeedButtonPreviewClick()
{
    FPanelChosen = true;
    // Hidden rather than visible: the window itself may not be on screen.
    ShowSidePanel(lbPages->isHidden() ? lbPages : nullptr);
}

void TPDFReaderForm::SpeedButtonOutlineClick()
{
    FPanelChosen = true;
    ShowSidePanel(tvOutline->isHidden() ? tvOutline : nullptr);
}

void TPDFReaderForm::ShowSidePanel(QWidget* APanel)
{
    // The panel shown takes the width of the one it replaces.
    QList<int> sizes = Splitter1->sizes();
    // Thumbnails and outline share one slot: the wider of their two widths goes to the panel
    // shown, so sizes {200, 0, 800, 0} become {0, 200, 800, 0} when the outline is shown. A null
    // panel hides both and leaves the sizes alone.
    const int width = std::max(sizes[0], sizes[1]);
    if (APanel && width > 0) {
        sizes[0] = APanel == lbPages ? width : 0;
        sizes[1] = APanel == tvOutline ? width : 0;
    }
    lbPages->setHidden(APanel != lbPages);
    tvOutline->setHidden(APanel != tvOutline);
    SpeedButtonPreview->SetIsPressed(APanel == lbPages);
    SpeedButtonOutline->SetIsPressed(APanel == tvOutline);
    if (APanel && width > 0)
        Splitter1->setSizes(sizes);
    // The outline, once chosen, is what the next book with one opens with.
    if (dmMain && APanel)
        dmMain->WriteIniInt(QString::fromLatin1(PanelSection), QString::fromLatin1(OutlineKey),
                            APanel == tvOutline ? 1 : 0);
}

void TPDFReaderForm::OutlineLoaded(const QByteArray& AOutput)
{
    FOutlineKnown = true;
    TPdfOutline::Fill(*FOutline, AOutput, PageCount());
    const bool outlined = FOutline->rowCount() > 0;
    // The kept place is released whether or not an outline came, so an empty outline lets the
    // tools after it close up; FitToolbar then measures again.
    SetPlaceKept(SpeedButtonOutline, false);
    SpeedButtonOutline->setVisible(outlined);
    FitToolbar();
    if (!outlined)
        return;
    tvOutline->expandToDepth(0);
    // A panel the reader chose while the outline was being read stays.
    if (!FPanelChosen && dmMain &&
        dmMain->ReadIniInt(QString::fromLatin1(PanelSection), QString::fromLatin1(OutlineKey), 0) ==
            1)
        ShowSidePanel(tvOutline);
    MarkOutlineEntry();
}

void TPDFReaderForm::MarkOutlineEntry()
{
    // The outline marks the entry the page belongs to.
    if (!FViewActive || FOutline->rowCount() == 0)
        return;
    const QModelIndex entry =
        TPdfOutline::EntryForPage(*FOutline, FPageNumber, TPdfOutline::PageRole);
    // A page before any entry selects nothing.
    if (entry.isValid()) {
        tvOutline->setCurrentIndex(entry);
        tvOutline->scrollTo(entry);
    } else {
        tvOutline->clearSelection();
    }
}

void TPDFReaderForm::tvOutlineActivated(const QModelIndex& AEntry)
{
    const int page = TPdfOutline::PageOf(AEntry, TPdfOutline::PageRole);
    if (page > 0)
        ChangePage(page);
}

void TPDFReaderForm::SpeedButtonPageNumberClick()
{
    {
        // Signals are blocked while range and value are set, so preparing the box does not turn
        // the page; the maximum is at least 1 even for an empty document.
        const QSignalBlocker block(FPageNumForm->SpinBox1);
        FPageNumForm->SpinBox1->setMaximum(std::max(1, PageCount()));
        FPageNumForm->SpinBox1->setValue(FPageNumber);
    }
    FPageNumForm->ShowFromControlInForm(SpeedButtonPageNumber, FPageNumForm->CalloutPanel1, this);
    FPageNumForm->SpinBox1->setFocus();
    FPageNumForm->SpinBox1->selectAll();
}

void TPDFReaderForm::SpeedButton1Click()
{
    FFindForm->ShowFromControlInForm(SpeedButton1, FFindForm->CalloutPanel1, this);
    FFindForm->edtText->setFocus();
}

void TPDFReaderForm::SelectFoundText(int APage, int APosition, int ALength)
{
    if (APage != FPageNumber)
        SetPageNumber(APage);
    // If the page could not be set, for example beyond the page count, no hit is marked.
    if (APage != FPageNumber)
        return;
    FFoundStart = APosition;
    // The end is inclusive: a hit at 10 of length 3 covers 10 to 12. It is set after
    // SetPageNumber, which clears any hit, so the new one survives.
    FFoundEnd = APosition + ALength - 1;
    UpdateOverlays();
    if (FFoundStart >= 0)
        ShowRangeOnPage(FFoundStart, ALength);
}

void TPDFReaderForm::ShowTarget(const TReaderTarget& ATarget)
{
    if (ATarget.Page < 1)
        return; // no page: the reader opens, or stays, where it is
    // Before the document shows, the target waits; SynchronizeAfterLoadPDF shows it after the view
    // is active.
    if (!FViewActive) {
        FTarget = ATarget;
        FPageNumAfterOpen = ATarget.Page;
        return;
    }
    SelectFoundText(ATarget.Page, ATarget.Position, ATarget.Length);
    // Marked only when the page turned and the position is not negative; the marked text, with its
    // inclusive end turned back into a length, goes to NoteTargetShown with a count of 1,
    // otherwise an empty text and 0.
    const bool marked = FPageNumber == ATarget.Page && FFoundStart >= 0 && FText;
    NoteTargetShown(marked ? FText->Text(FPageNumber, FFoundStart, FFoundEnd - FFoundStart + 1)
                           : QString(),
                    marked ? 1 : 0);
}

void TPDFReaderForm::UpdateOverlays()
{
    // Without text or an active view, all three overlays are cleared; otherwise all three are
    // recomputed from character indices on the current page.
    if (!FText || !FViewActive) {
        FPdfView1->SetSelection({});
        FPdfView1->SetFound({});
        FPdfView1->SetHighlights({});
        return;
    }
    FPdfView1->SetHighlights(HighlightsOn(FPageNumber));
    const auto selection = TPdfSelectionRange::FromIndices(FSelectionStart, FSelectionEnd);
    FPdfView1->SetSelection(selection.IsEmpty()
                                ? QList<QPolygonF>()
                                : FText->RangeBounds(FPageNumber, selection.From, selection.Count));
    const auto found = TPdfSelectionRange::FromIndices(FFoundStart, FFoundEnd);
    FPdfView1->SetFound(found.IsEmpty() ? QList<QPolygonF>()
                                        : FText->RangeBounds(FPageNumber, found.From, found.Count));
}

void TPDFReaderForm::FPdfView1MouseDown(QPointF APos)
{
    if (!FText || !FViewActive)
        return;
    QUrl url;
    // A press on a link never starts a selection, even when the link is not one the system may
    // open.
    if (FText->LinkAt(FPageNumber, APos, &url) >= 0) {
        // Only web and mail addresses go to the system; a document cannot make the desktop open
        // files or run other handlers.
        if (TPdfWebLinks::IsOpenable(url) && PlatformExt)
            PlatformExt->OSExecute(QString::fromLatin1(url.toEncoded()));
        return;
    }
    FSelecting = true;
    // The selection starts empty; the first character the pointer moves over becomes its start
    // (see PageMouseMove).
    FSelectionStart = FSelectionEnd = -1;
}

void TPDFReaderForm::FPdfView1MouseMove(QPointF APos)
{
    PageMouseMove(FPageNumber, APos, FPdfView1);
}

void TPDFReaderForm::PageMouseMove(int APage, QPointF APos, QWidget* ACursorOn)
{
    if (!FText || !FViewActive)
        return;
    // A negative index means no character at that point.
    const int c = FText->CharacterIndexAtPos(APage, APos, CharacterTolerancePt);
    if (!FSelecting && FText->LinkAt(APage, APos) >= 0)
        ACursorOn->setCursor(Qt::PointingHandCursor);
    else
        ACursorOn->setCursor(c >= 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
    // Note tooltips and the note cursor apply only while not selecting; a note with text overrides
    // the I-beam or link cursor set above.
    if (!FSelecting && FNotes) {
        // A note's text shows on hover; a click opens it.
        const TAnnotation* note = FNotes->Find(FNotes->At(APage, c));
        const QString tip = note ? note->Note : QString();
        if (ACursorOn->toolTip() != tip)
            ACursorOn->setToolTip(tip);
        if (note && !note->Note.isEmpty())
            ACursorOn->setCursor(Qt::PointingHandCursor);
    }
    // The selection extends only on the current page: in continuous mode, a drag over another page
    // leaves it as it was.
    if (!FSelecting || c < 0 || APage != FPageNumber)
        return;
    bool changed = false;
    if (FSelectionStart == -1) {
        FSelectionStart = c;
        changed = true;
    }
    if (c != FSelectionEnd) {
        FSelectionEnd = c;
        changed = true;
    }
    if (changed)
        UpdateOverlays();
}

void TPDFReaderForm::FPdfView1MouseUp(QPointF APos)
{
    if (!FSelecting)
        return;
    FSelecting = false;
    const auto range = TPdfSelectionRange::FromIndices(FSelectionStart, FSelectionEnd);
    if (!FText)
        return;
    // A click on a note (a hand's tremble selecting one letter is still a click) opens it.
    if (range.Count <= 1 && FNotes) {
        const int c = FText->CharacterIndexAtPos(FPageNumber, APos, CharacterTolerancePt);
        const TAnnotation* note = FNotes->Find(FNotes->At(FPageNumber, c));
        if (note && !note->Note.isEmpty() && (range.IsEmpty() || range.From == c)) {
            FSelectionStart = FSelectionEnd = -1;
            UpdateOverlays();
            EditNote(note->Id);
            return;
        }
    }
    if (range.IsEmpty())
        return;
    QString text = FText->Text(FPageNumber, range.From, range.Count);
    // Characters U+FFFE in the page text are copied as hyphens.
    text.replace(QChar(0xFFFE), QLatin1Char('-'));
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool TPDFReaderForm::ScrollBox1MouseWheel(int ADelta)
{
    // Pages scrolled past one under another are scrolled by the wheel, not turned.
    if (FContinuous)
        return false;
    // TPdfWheelRule turns wheel deltas over time into page turns; any other answer lets the scroll
    // area scroll the page as usual.
    switch (FWheel.Wheel(FClock.elapsed(), ADelta)) {
    case TPdfWheelRule::NextPage:
        NextPage();
        return true;
    case TPdfWheelRule::PreviousPage:
        PreviousPage();
        return true;
    default:
        return false;
    }
}

void TPDFReaderForm::keyPressEvent(QKeyEvent* AEvent)
{
    QScrollBar* vbar = ScrollBox1->verticalScrollBar();
    // The search and the zoom by keyboard, as the tool buttons would.
    if (AEvent->key() == Qt::Key_Menu ||
        (AEvent->key() == Qt::Key_F10 && AEvent->modifiers() == Qt::ShiftModifier)) {
        // The page's menu by keyboard, at the selection.
        if (FViewActive && FNotes && FNotes->IsAvailable()) {
            const auto range = TPdfSelectionRange::FromIndices(FSelectionStart, FSelectionEnd);
            // Without a selection the menu opens at the page's centre, and with one at the
            // bottom-left of its first character's box. Page points are scaled to widget pixels:
            // on a 612-point-wide page in a 918-pixel view, x 100 maps to 150.
            QPointF at = QPointF(FPdfView1->PagePt().width() / 2, FPdfView1->PagePt().height() / 2);
            if (!range.IsEmpty() && FText)
                if (const auto b = FText->RangeBounds(FPageNumber, range.From, 1); !b.isEmpty())
                    at = b.first().boundingRect().bottomLeft();
            const QPoint widget(int(at.x() * FPdfView1->width() / FPdfView1->PagePt().width()),
                                int(at.y() * FPdfView1->height() / FPdfView1->PagePt().height()));
            PopupAnnotationMenu(FPageNumber, at, FPdfView1->mapToGlobal(widget));
        }
        return;
    }
    // Ctrl+F and the zoom keys act only through enabled buttons, so they do nothing while the
    // document controls are disabled; Ctrl+Z and Ctrl+H check their own conditions.
    if (AEvent->modifiers() & Qt::ControlModifier) {
        switch (AEvent->key()) {
        case Qt::Key_Z:
            UndoRemoval();
            return;
        case Qt::Key_H:
            HighlightSelection(FLastColour);
            return;
        case Qt::Key_F:
            if (SpeedButton1->isEnabled())
                SpeedButton1->Click();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (SpeedButtonZoomIn->isEnabled())
                SpeedButtonZoomIn->Click();
            return;
        case Qt::Key_Minus:
            if (SpeedButtonZoomOut->isEnabled())
                SpeedButtonZoomOut->Click();
            return;
        default:
            break;
        }
    }
    switch (AEvent->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        PreviousPage();
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        NextPage();
        break;
    case Qt::Key_Home:
        FirstPage();
        break;
    case Qt::Key_End:
        LastPage();
        break;
    // Up and Down scroll by a fixed step; the scroll bar clamps the value to its range.
    case Qt::Key_Up:
        vbar->setValue(vbar->value() - ScrollStep);
        break;
    case Qt::Key_Down:
        vbar->setValue(vbar->value() + ScrollStep);
        break;
    default:
        QWidget::keyPressEvent(AEvent);
    }
}

void TPDFReaderForm::SetTheme(TPageTheme ATheme)
{
    // The choice is written even when unchanged, so picking the current theme still stores it for
    // every publication.
    if (dmMain)
        dmMain->WriteIniInt(QString::fromLatin1(PanelSection), QString::fromLatin1(ThemeKey),
                            int(ATheme));
    if (ATheme == FTheme)
        return;
    FTheme = ATheme;
    ApplyTheme();
}

void TPDFReaderForm::ApplyTheme()
{
    // Menu checks follow FTheme, so a theme read from the settings shows as chosen.
    for (QAction* action : FThemeMenu->actions())
        action->setChecked(action->data().toInt() == int(FTheme));
    // The area around the page follows the paper; the toolbar stays as it is.
    for (QWidget* area : {static_cast<QWidget*>(ScrollBox1), ScrollBox1->viewport()}) {
        QPalette surround = area->palette();
        surround.setColor(QPalette::Dark, QColor::fromRgb(TPageThemes::Surround(FTheme)));
        area->setPalette(surround);
    }
    // The outline reads as the page does: dark at night, on the paper with sepia.
    QPalette outline = QApplication::palette(tvOutline);
    if (FTheme != TPageTheme::Day) {
        const bool night = FTheme == TPageTheme::Night;
        outline.setColor(QPalette::Base, QColor::fromRgb(night ? TPageThemes::Surround(FTheme)
                                                               : TPageThemes::Paper(FTheme)));
        const QColor text = night ? QColor(0xDD, 0xDD, 0xDD) : QColor(0x3B, 0x2F, 0x20);
        // The branches' arrows are drawn in the window's text colour.
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            outline.setColor(role, text);
    }
    tvOutline->setPalette(outline);
    FPdfView1->SetTheme(FTheme);
    for (TPdfPageView* view : std::as_const(FStripViews))
        view->SetTheme(FTheme);
    FThumbDelegate->SetPaper(QColor::fromRgb(TPageThemes::Paper(FTheme)));
    lbPages->viewport()->update();
    // The queue tells when its pictures change; both views follow from there.
    for (TPdfRenderQueue* queue : {FQueue.get(), FWaitingQueue.get()})
        if (queue)
            queue->SetTheme(FTheme);
}

void TPDFReaderForm::QueueThemeChanged()
{
    // Every cached picture was drawn in the previous theme, so the caches and tiles are dropped,
    // and the current page, the strip pages and the visible thumbnails are asked for again.
    FPageCache.clear();
    FThumbCache.clear();
    FTiles.Clear();
    FTiledPainted = false;
    FSharpFor = QRect();
    // The continuous view's pages keep their pictures until the new ones come.
    FStripImages.clear();
    PlaceStripViews();
    RequestPagePicture();
    lbPages->viewport()->update();
    RequestVisibleThumbnails();
}

void TPDFReaderForm::CentreIndicator()
{
    AniIndicator1->move(width() / 2 - AniIndicator1->width() / 2,
                        height() / 2 - AniIndicator1->height() / 2);
    FLoadError->move(width() / 2 - FLoadError->width() / 2,
                     height() / 2 - FLoadError->height() / 2);
}

void TPDFReaderForm::ShowLoadError(bool AProtected)
{
    AniIndicator1->hide();
    // The same text as a download that brings unusable data.
    lblLoadError->setText(TranslateText(
        AProtected ? QStringLiteral("Publikace je chráněna heslem a nelze ji otevřít.")
                   : QStringLiteral("Publikaci nelze otevřít.\u00A0Data jsou nekompatibilní nebo "
                                    "poškozená.")));
    // Only a publication of the library can be downloaded again.
    kvbDownloadAgain->setVisible(FBookID > 0 && TReaderHost::Current());
    // The box is sized to the new text before centring, since CentreIndicator uses its size.
    FLoadError->adjustSize();
    FLoadError->show();
    FLoadError->raise();
    CentreIndicator();
}

void TPDFReaderForm::DownloadAgainClick()
{
    TReaderHost* host = TReaderHost::Current();
    if (!host || FBookID <= 0)
        return;
    // The window goes first: it holds the file that the download replaces.
    const int id = FBookID;
    close();
    host->DownloadBookAgain(id);
}

void TPDFReaderForm::SetPlaceKept(QWidget* AWidget, bool AKept)
{
    QSizePolicy policy = AWidget->sizePolicy();
    // A hidden widget that retains its size keeps its space in the layout, which FitToolbar counts
    // as taken.
    policy.setRetainSizeWhenHidden(AKept);
    AWidget->setSizePolicy(policy);
}

void TPDFReaderForm::FitToolbar()
{
    // Nothing to fit until CreateControls has made the More button.
    if (!SpeedButtonMore)
        return;
    auto* bar = static_cast<QHBoxLayout*>(ToolBar1->layout());
    // The text tools in the order they stay: on a narrower toolbar the last ones give way first.
    QList<TKvButton2*> texts{SpeedButtonContinuous, SpeedButtonTheme};
    if (FCitable)
        texts << SpeedButtonHighlight << SpeedButtonNotes << SpeedButtonCite;
    const QList<QWidget*> moving{SpeedButtonContinuous, SpeedButtonTheme, SpeedButtonHighlight,
                                 SpeedButtonNotes,      SpeedButtonCite,  SpeedButtonMore};
    int fixed = bar->contentsMargins().left() + bar->contentsMargins().right();
    int count = 0;
    // The fixed width is the margins plus the least widths of every other widget that shows or
    // keeps its place; the stretch has no widget and adds nothing.
    for (int i = 0; i < bar->count(); ++i) {
        QWidget* w = bar->itemAt(i)->widget();
        if (w && (!w->isHidden() || w->sizePolicy().retainSizeWhenHidden()) &&
            !moving.contains(w)) {
            fixed += w->minimumWidth();
            ++count;
        }
    }
    const int all = int(texts.size());
    // The toolbar's width with the first AShown text tools, and "Více" for the others.
    const auto widthWith = [&](int AShown) {
        // One gap sits between each two items. With all text tools shown there is no More button,
        // so the gaps are one fewer than the items; with fewer tools shown, More is the extra
        // item. With 10 fixed items and all 5 tools that makes 14 gaps.
        int w = fixed + bar->spacing() * (count + AShown - (AShown == all ? 1 : 0));
        for (int i = 0; i < AShown; ++i)
            w += texts[i]->minimumWidth();
        return AShown == all ? w : w + SpeedButtonMore->minimumWidth();
    };
    // The window's least width is that of the toolbar without the text tools.
    ToolBar1->setMinimumWidth(widthWith(0));
    int shown = all;
    // Text tools are dropped from the end until the toolbar fits: on a width that holds only two,
    // Continuous and Theme stay and the others are reached through More.
    while (shown > 0 && width() < widthWith(shown))
        --shown;
    for (int i = 0; i < all; ++i)
        texts[i]->setVisible(i < shown);
    // Without a book id the citing tools are never listed in texts, so they stay hidden whatever
    // the width.
    if (!FCitable) {
        SpeedButtonCite->hide();
        SpeedButtonHighlight->hide();
        SpeedButtonNotes->hide();
    }
    SpeedButtonMore->setVisible(shown < all);
}

void TPDFReaderForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    FitToolbar();
    if (AniIndicator1->isVisible() || FLoadError->isVisible())
        CentreIndicator();
    // Zoom is laid out again after each resize, so the fit-to-page and fit-to-width items follow
    // the window.
    if (FViewActive)
        Zoom();
}

bool TPDFReaderForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // In continuous mode the page area handles mouse presses, moves and releases itself
    // (ContentMouse), since the page views let the mouse through.
    if (AWatched == FContent && FContinuous && ContentMouse(AEvent))
        return true;
    if (AEvent->type() == QEvent::ContextMenu && FViewActive && FNotes && FNotes->IsAvailable() &&
        (AWatched == FPdfView1 || (AWatched == FContent && FContinuous))) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(AEvent);
        int page = FPageNumber;
        // The single view maps widget points to page points itself. In continuous mode, the page
        // under the pointer comes from the strip and the point is scaled from its rectangle: x 300
        // in a rectangle that starts at 100 and is 400 wide, on a 600-point page, gives 300
        // points.
        QPointF at = FPdfView1->ToPage(menuEvent->pos());
        if (AWatched == FContent) {
            page = FStrip.PageAt(menuEvent->pos());
            const QRect rect = FStrip.PageRect(page);
            const QSizeF pt = FStrip.PagePt(page);
            // A menu request outside any page is swallowed.
            if (page < 1 || rect.isEmpty() || pt.isEmpty())
                return true;
            at = QPointF((menuEvent->pos().x() - rect.x()) * pt.width() / rect.width(),
                         (menuEvent->pos().y() - rect.y()) * pt.height() / rect.height());
        }
        PopupAnnotationMenu(page, at, menuEvent->globalPos());
        return true;
    }
    // Any resize of the scroll area lays the page out again.
    if (AWatched == ScrollBox1 && AEvent->type() == QEvent::Resize) {
        Zoom();
    } else if (AWatched == ScrollBox1->viewport() && AEvent->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(AEvent);
        if (ScrollBox1MouseWheel(wheel->angleDelta().y())) {
            wheel->accept();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TPDFReaderForm::SetContinuous(bool AOn)
{
    if (AOn == FContinuous)
        return;
    FContinuous = AOn;
    SpeedButtonContinuous->SetIsPressed(AOn);
    FActContinuous->setChecked(AOn);
    // The pages' views draw; the page area takes the mouse and finds the page under it.
    FContent->setMouseTracking(AOn);
    FPdfView1->setAttribute(Qt::WA_TransparentForMouseEvents, AOn);
    // The strip is reset either way, so switching on lays it out afresh in Zoom.
    FStrip = TPdfContinuousLayout();
    if (!AOn) {
        // Leaving continuous mode deletes the extra page views and the spares, drops their
        // pictures and cancels their pending renders.
        qDeleteAll(FStripViews);
        FStripViews.clear();
        qDeleteAll(FSpareViews);
        FSpareViews.clear();
        FStripImages.clear();
        FContent->unsetCursor();
        if (FQueue)
            FQueue->CancelGroup(TPdfRenderQueue::StripGroup);
    }
    // Before the view is active only the mode is set; ActivateView's Zoom lays it out later.
    if (!FViewActive)
        return;
    Zoom();
    if (!AOn) {
        ScrollBox1->verticalScrollBar()->setValue(0);
        ScrollBox1->horizontalScrollBar()->setValue(0);
    }
}

QList<int> TPDFReaderForm::StripPages() const
{
    // The current page is FPdfView1 and has no entry in FStripViews, so it is added here; the
    // result is sorted.
    QList<int> pages = FStripViews.keys();
    if (FContinuous && FViewActive)
        pages.append(FPageNumber);
    std::sort(pages.begin(), pages.end());
    return pages;
}

QList<int> TPDFReaderForm::StripPagesDrawn() const
{
    QList<int> pages;
    for (auto it = FStripViews.cbegin(); it != FStripViews.cend(); ++it)
        if (it.value()->HasImage())
            pages.append(it.key());
    if (FContinuous && FViewActive && FPdfView1->HasImage())
        pages.append(FPageNumber);
    std::sort(pages.begin(), pages.end());
    return pages;
}

QRect TPDFReaderForm::StripViewport() const
{
    return QRect(ScrollBox1->horizontalScrollBar()->value(),
                 ScrollBox1->verticalScrollBar()->value(), ScrollBox1->viewport()->width(),
                 ScrollBox1->viewport()->height());
}

void TPDFReaderForm::ZoomContinuous()
{
    const int item = ComboBoxZoom->currentIndex();
    QScrollBar* vbar = ScrollBox1->verticalScrollBar();
    const int bar = vbar->sizeHint().width();
    const QSize outer = ScrollBox1->size();
    const int count = PageCount();
    // The strip is laid out again only when the zoom item, area, bar or page count changed, or
    // when new page sizes marked it stale.
    if (!FStrip.IsFor(item, outer, bar, count) || FStripStale) {
        FStripStale = false;
        // The engine takes about a second to give every page's size of a long book: until the
        // worker has read them, a page not read yet is taken to be as large as the current one.
        const QSizeF assumed = PagePt(FPageNumber);
        QList<QSizeF> pts;
        pts.reserve(count);
        for (int p = 1; p <= count; ++p)
            pts.append(FPagePts.value(p, assumed));
        if (FPagePts.size() < count && !FSizesAsked && FQueue) {
            FSizesAsked = true;
            FQueue->RequestPageSizes();
        }
        TPdfContinuousLayout laid(pts, item, outer, bar);
        // A new layout of the same document keeps the reading place (KeepPlace); a first layout
        // starts at the current page's top.
        const int top =
            FStrip.PageCount() == count
                ? TPdfContinuousLayout::KeepPlace(FStrip, laid, vbar->value(), FPageNumber)
                : laid.TopOf(FPageNumber);
        FStrip = std::move(laid);
        // Pictures of the old sizes stay on their views, stretched, until the new ones come.
        FStripImages.clear();
        {
            // FScrollingTo stays true while the content is resized and scrolled, so
            // SyncPageFromScroll does not turn the page on these moves; the old value returns at
            // the end of the block.
            const QScopedValueRollback quiet(FScrollingTo, true);
            FContent->resize(FStrip.ContentSize());
            vbar->setValue(top);
        }
        // The page under the view is noted, so that only a later scroll that changes it turns the
        // page.
        FScrollPage = FStrip.CurrentPage(StripViewport(), vbar->maximum());
    }
    SpeedButtonZoomOut->setEnabled(TPdfZoomLayout::ZoomOutEnabled(item));
    SpeedButtonZoomIn->setEnabled(TPdfZoomLayout::ZoomInEnabled(item));
    PlaceStripViews();
    // A page too large to draw whole is drawn as it comes into view, as in the page view.
    if (TPdfTiles::IsTiled(FPdfView1->PixelSize()))
        RequestPagePicture();
}

QSize TPDFReaderForm::StripPixels(int APage) const
{
    const QRect rect = FStrip.PageRect(APage);
    if (rect.isEmpty())
        return QSize();
    const qreal dpr = FPdfView1->devicePixelRatioF();
    QSize pixels(int(std::lround(rect.width() * dpr)), int(std::lround(rect.height() * dpr)));
    if (TPdfTiles::IsTiled(pixels)) {
        // Beside the current page, a page too large to draw whole shows a smaller picture.
        const double f = std::sqrt(double(TPdfTiles::WholeMaxBytes / 4) /
                                   (4.0 * pixels.width() * pixels.height()));
        pixels = QSize(std::max(1, int(pixels.width() * f)), std::max(1, int(pixels.height() * f)));
    }
    return pixels;
}

void TPDFReaderForm::PlaceStripViews()
{
    if (!FContinuous || !FViewActive || FStrip.PageCount() == 0)
        return;
    const QRect viewport = StripViewport();
    const TPdfContinuousLayout::TRange visible = FStrip.Visible(viewport);
    const TPdfContinuousLayout::TRange keep = FStrip.Keep(viewport, StripNeighbours);
    // Pages far from the view give their views and pictures up: the memory stays that of the
    // pages around the view, whatever the page count.
    for (auto it = FStripViews.begin(); it != FStripViews.end();) {
        // The current page never stays in FStripViews, since FPdfView1 shows it.
        if (it.key() != FPageNumber && keep.Contains(it.key())) {
            ++it;
            continue;
        }
        TPdfPageView* view = it.value();
        it = FStripViews.erase(it);
        view->hide();
        view->SetImage(QImage());
        // Each freed picture restarts the trim timer, so malloc_trim runs one second after the
        // last one was freed.
        FTrimTimer->start();
        if (FSpareViews.size() < SpareViews)
            FSpareViews.append(view);
        else
            delete view;
    }
    // Stored pictures follow the same rule: only the current page and pages in the keep range
    // stay.
    FStripImages.removeIf([&](const QHash<int, QImage>::iterator& AIt) {
        return AIt.key() != FPageNumber && !keep.Contains(AIt.key());
    });
    for (int page = keep.First; page >= 1 && page <= keep.Last; ++page) {
        if (page == FPageNumber)
            continue;
        // operator[] inserts a null entry for a page without a view; it is filled from the spares,
        // which keep their mouse transparency and tiles, or with a new view.
        TPdfPageView*& view = FStripViews[page];
        if (!view) {
            if (!FSpareViews.isEmpty()) {
                view = FSpareViews.takeLast();
            } else {
                view = new TPdfPageView(FContent);
                view->setAttribute(Qt::WA_TransparentForMouseEvents);
                view->SetTiles(&FTiles);
            }
        }
        view->SetTheme(FTheme);
        view->SetPage(page, FStrip.PagePt(page));
        view->setGeometry(FStrip.PageRect(page));
        view->SetHighlights(HighlightsOn(page));
        const QImage image = FStripImages.value(page);
        // A view is given its stored picture only when it does not already show it; a view with no
        // stored picture keeps whatever it shows.
        if (!image.isNull() && (view->ImageKey() != image.cacheKey() || !view->HasImage()))
            view->SetImage(image);
        view->show();
    }
    if (FPdfView1->PagePt() != FStrip.PagePt(FPageNumber))
        FPdfView1->SetPage(FPageNumber, FStrip.PagePt(FPageNumber));
    FPdfView1->setGeometry(FStrip.PageRect(FPageNumber));
    // The current page's stored picture goes through TakeStripPicture, which shows it as the page
    // picture or under the tiles.
    if (const QImage image = FStripImages.value(FPageNumber); !image.isNull())
        TakeStripPicture(FPageNumber, image.size(), image);
    if (!FQueue)
        return;
    // The current page first, then the others in view from the top, then those around them.
    FQueue->CancelGroup(TPdfRenderQueue::StripGroup);
    QList<int> order{FPageNumber};
    for (int page = visible.First; page >= 1 && page <= visible.Last; ++page)
        if (page != FPageNumber)
            order.append(page);
    for (int page = keep.First; page >= 1 && page <= keep.Last; ++page)
        if (!visible.Contains(page) && page != FPageNumber)
            order.append(page);
    for (int page : order) {
        const QSize pixels = StripPixels(page);
        // Pages that cannot be drawn (an empty rectangle) or whose stored picture already has the
        // wanted size are skipped; a cached whole picture of that size is used before anything is
        // queued.
        if (pixels.isEmpty() || FStripImages.value(page).size() == pixels)
            continue;
        if (const QImage* cached = FPageCache.object(PageKey(page, pixels)))
            TakeStripPicture(page, pixels, *cached);
        else
            FQueue->RequestRender(TPdfRenderQueue::StripGroup, page, pixels);
    }
}

void TPDFReaderForm::TakeStripPicture(int APage, QSize APixelSize, const QImage& AImage)
{
    // Pictures for pages that have left the strip are dropped.
    if (APage != FPageNumber && !FStripViews.contains(APage))
        return;
    // A picture of another size than the strip now wants, for example one made before a zoom, is
    // dropped.
    if (APixelSize != StripPixels(APage) || AImage.size() != APixelSize)
        return;
    FStripImages.insert(APage, AImage);
    if (APage != FPageNumber) {
        TPdfPageView* view = FStripViews.value(APage);
        if (view->ImageKey() != AImage.cacheKey() || !view->HasImage())
            view->SetImage(AImage);
        return;
    }
    if (FPdfView1->ImageKey() == AImage.cacheKey() && FPdfView1->HasImage())
        return;
    // At the view's own pixel size it counts as the page picture (PagePainted and the rest); a
    // tiled page's smaller picture only fills in under the tiles.
    if (APixelSize == FPdfView1->PixelSize())
        ShowPagePicture(AImage);
    else
        FPdfView1->SetImage(AImage); // under the tiles of a large page
}

void TPDFReaderForm::SyncPageFromScroll()
{
    if (!FContinuous || FScrollingTo || !FViewActive || FStrip.PageCount() == 0)
        return;
    const int page =
        FStrip.CurrentPage(StripViewport(), ScrollBox1->verticalScrollBar()->maximum());
    // The page turns only when the page under the view changes, not on every scroll step.
    if (page == FScrollPage)
        return;
    FScrollPage = page;
    if (page != FPageNumber)
        FollowPage(page);
}

void TPDFReaderForm::FollowPage(int APage)
{
    // Unlike SetPageNumber it does not scroll: the view already shows the page, and the number
    // follows it.
    FPageNumber = APage;
    FPdfView1->SetPage(APage, FStrip.PagePt(APage));
    FPdfView1PageChange();
}

void TPDFReaderForm::OnPageSizes(int AFirstPage, const QList<QSizeF>& ASizes)
{
    bool differs = false;
    for (int i = 0; i < ASizes.size(); ++i) {
        const int page = AFirstPage + i;
        FPagePts.insert(page, ASizes[i]);
        // Only a page laid out at a size other than the engine's brings a new layout; pages beyond
        // the strip just fill the size cache.
        differs = differs || (page <= FStrip.PageCount() && FStrip.PagePt(page) != ASizes[i]);
    }
    if (differs && FContinuous && FViewActive) {
        FStripStale = true;
        ZoomContinuous();
    }
}

void TPDFReaderForm::ScrollToPage(int APage)
{
    QScrollBar* vbar = ScrollBox1->verticalScrollBar();
    {
        // The page's top goes to the top of the view without the scroll handler turning to another
        // page.
        const QScopedValueRollback quiet(FScrollingTo, true);
        vbar->setValue(FStrip.TopOf(APage));
    }
    FScrollPage = FStrip.CurrentPage(StripViewport(), vbar->maximum());
}

bool TPDFReaderForm::ContentMouse(QEvent* AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    const QPointF pos = static_cast<QMouseEvent*>(AEvent)->position();
    // The other buttons keep the selection: the right one opens the menu for it.
    if (type != QEvent::MouseMove && static_cast<QMouseEvent*>(AEvent)->button() != Qt::LeftButton)
        return true;
    // A point of the content in the points of a page, also beside the page (a drag runs on).
    auto onPage = [&](int APage) {
        const QRect rect = FStrip.PageRect(APage);
        const QSizeF pt = FStrip.PagePt(APage);
        if (rect.isEmpty() || pt.isEmpty())
            return QPointF();
        return QPointF((pos.x() - rect.x()) * pt.width() / rect.width(),
                       (pos.y() - rect.y()) * pt.height() / rect.height());
    };
    const int under = FStrip.PageAt(pos.toPoint());
    // Each page's links are asked for once, the first time the pointer is over it; FLinksAsked is
    // emptied for each document.
    if (under > 0 && FQueue && !FLinksAsked.contains(under)) {
        FLinksAsked.insert(under);
        FQueue->RequestLinks(under);
    }
    // Presses, moves and releases are always consumed, even off the pages.
    if (type == QEvent::MouseButtonPress) {
        if (under == 0)
            return true;
        // The page pressed on is the one its selection and links belong to.
        if (under != FPageNumber)
            FollowPage(under);
        FPdfView1MouseDown(onPage(FPageNumber));
    } else if (type == QEvent::MouseMove) {
        // During a drag the point is measured against the current page, even over another page or
        // a gap, so the selection can run on to that page's edge.
        if (FSelecting)
            PageMouseMove(FPageNumber, onPage(FPageNumber), FContent);
        else if (under == 0)
            FContent->setCursor(Qt::ArrowCursor);
        else
            PageMouseMove(under, onPage(under), FContent);
    } else {
        FPdfView1MouseUp(onPage(FPageNumber));
    }
    return true;
}

void TPDFReaderForm::LoadAnnotations()
{
    if (!FNotes)
        return;
    FNotes->Load();
    // Stored highlight areas and pending requests are forgotten; each page asks again through
    // HighlightsOn when it shows.
    FHighlights.clear();
    FHighlightsAsked.clear();
    FHighlightsStale.clear();
    if (FNotes->IsAvailable()) {
        TCitationSource source = TCitationSource::FromRecord(BookMetaData());
        FAnnotationPanel->SetCitation(TCitation::Csn690(source), BookMetaData().Name());
    }
    // The panel is filled when it is shown: opening does not wait for it.
    if (AnnotationPanelShown())
        FAnnotationPanel->SetAnnotations(FNotes->All());
    ShowHighlights(0);
    // When the set needs placing, PlaceAnnotations finds the annotations in the page texts.
    if (FNotes->NeedsPlacing())
        PlaceAnnotations();
}

void TPDFReaderForm::AnnotationsChanged(int APage)
{
    // Page 0 or less marks every page with known areas stale; ShowHighlights then asks for them
    // again as they are shown.
    if (APage > 0) {
        FHighlightsStale.insert(APage);
    } else {
        for (auto it = FHighlights.cbegin(); it != FHighlights.cend(); ++it)
            FHighlightsStale.insert(it.key());
    }
    // Pages without highlights before may have some now.
    ShowHighlights(APage > 0 ? APage : 0);
    if (AnnotationPanelShown())
        FAnnotationPanel->SetAnnotations(FNotes->All());
}

void TPDFReaderForm::ShowHighlights(int APage)
{
    // 0 or less refreshes the current page, every strip view and the whole thumbnail list; a page
    // number refreshes only that page where it shows.
    if (APage <= 0 || APage == FPageNumber)
        FPdfView1->SetHighlights(HighlightsOn(FPageNumber));
    for (auto it = FStripViews.cbegin(); it != FStripViews.cend(); ++it)
        if (APage <= 0 || it.key() == APage)
            it.value()->SetHighlights(HighlightsOn(it.key()));
    if (APage <= 0)
        lbPages->viewport()->update();
    else if (APage <= FPagesModel->rowCount())
        lbPages->viewport()->update(lbPages->visualRect(FPagesModel->index(APage - 1)));
}

QList<TPdfPageView::THighlight> TPDFReaderForm::HighlightsOn(int APage)
{
    if (!FNotes || !FText || !FQueue)
        return {};
    const bool known = FHighlights.contains(APage);
    // A page without annotations drops its stored areas at once, so a removed highlight goes
    // without waiting for the worker.
    if (!FNotes->HasPage(APage)) {
        FHighlights.remove(APage);
        FHighlightsStale.remove(APage);
        return {};
    }
    // One request per page at a time: FHighlightsAsked holds pages awaiting the worker, and a
    // stale page keeps its old areas until the answer comes. Each span travels as a point of start
    // and length.
    if ((!known || FHighlightsStale.contains(APage)) && !FHighlightsAsked.contains(APage)) {
        // The areas come from the worker after the page's picture; till then the page shows
        // what it showed.
        QList<QPoint> ranges;
        for (const TPdfAnnotationSet::TSpan& span :
             FNotes->SpansOn(APage, std::numeric_limits<int>::max()))
            ranges.append(QPoint(span.From, span.Count));
        FHighlightsAsked.insert(APage);
        FHighlightsStale.remove(APage);
        FQueue->RequestBounds(APage, ranges);
    }
    return FHighlights.value(APage);
}

void TPDFReaderForm::OnBoundsReady(int APage, const QList<QPoint>& ARanges,
                                   const QList<QList<QPolygonF>>& ABounds)
{
    FHighlightsAsked.remove(APage);
    if (!FNotes)
        return;
    const QList<TPdfAnnotationSet::TSpan> spans =
        FNotes->SpansOn(APage, std::numeric_limits<int>::max());
    // The answer is used only if the page's spans are still exactly those asked for, in count,
    // starts and lengths; otherwise the page is marked stale, and ShowHighlights asks again.
    bool current = spans.size() == ARanges.size() && ABounds.size() == ARanges.size();
    for (int i = 0; current && i < spans.size(); ++i)
        current = spans[i].From == ARanges[i].x() && spans[i].Count == ARanges[i].y();
    QList<TPdfPageView::THighlight> list;
    for (int i = 0; i < std::min(spans.size(), ABounds.size()); ++i)
        if (current)
            list.append({ABounds[i], TAnnotationList::Colour(spans[i].Colour)});
    if (!current) {
        // Changed while they were read: read again.
        FHighlightsStale.insert(APage);
    } else {
        FHighlights.insert(APage, list);
    }
    ShowHighlights(APage);
}

QList<QString> TPDFReaderForm::PagesAround(int APage)
{
    // A list as long as the document, with text only for the page and its neighbours: page 1 of 10
    // fills indices 0 and 1 and leaves the rest empty.
    QList<QString> pages(PageCount());
    for (int page = std::max(1, APage - 1); page <= std::min(PageCount(), APage + 1); ++page)
        pages[page - 1] = FText->PageText(page);
    return pages;
}

void TPDFReaderForm::HighlightSelection(int AColour, bool AAsk)
{
    const auto range = TPdfSelectionRange::FromIndices(FSelectionStart, FSelectionEnd);
    if (range.IsEmpty() || !FText || !FNotes || !FNotes->IsAvailable())
        return;
    FLastColour = AColour;
    const int page = FPageNumber;
    const qint64 id = FNotes->Add(PagesAround(page), page, range.From, range.Count, AColour);
    // Add returns 0 when nothing was added; the selection then stays.
    if (id == 0)
        return;
    // The new highlight shows where the selection was.
    FSelectionStart = FSelectionEnd = -1;
    AnnotationsChanged(page);
    if (AAsk)
        EditNote(id);
}

void TPDFReaderForm::EditNote(qint64 AId)
{
    const TAnnotation* annotation = FNotes ? FNotes->Find(AId) : nullptr;
    if (!annotation)
        return;
    auto* dialog = new TAnnotationNoteDialog(annotation->Quote.Exact, annotation->Note, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The annotation may be removed while the dialog is open, so the id is looked up again on
    // accept; its page is the start part plus one.
    connect(dialog, &QDialog::accepted, this, [this, dialog, AId] {
        if (!FNotes || !FNotes->Find(AId))
            return;
        FNotes->SetNote(AId, dialog->Note());
        AnnotationsChanged(FNotes->Find(AId)->Place.StartPart + 1);
    });
    dialog->open();
}

void TPDFReaderForm::RemoveAnnotation(qint64 AId)
{
    const TAnnotation* annotation = FNotes ? FNotes->Find(AId) : nullptr;
    if (!annotation)
        return;
    // An annotation that was not found on any page gives 0, which refreshes every page.
    const int page = annotation->Found ? annotation->Place.StartPart + 1 : 0;
    if (FNotes->Remove(AId))
        AnnotationsChanged(page);
}

void TPDFReaderForm::UndoRemoval()
{
    if (!FNotes || !FNotes->CanUndo())
        return;
    const qint64 id = FNotes->Undo();
    const TAnnotation* annotation = FNotes->Find(id);
    AnnotationsChanged(annotation && annotation->Found ? annotation->Place.StartPart + 1 : 0);
}

bool TPDFReaderForm::AnnotationPanelShown() const
{
    return FAnnotationPanel && !FAnnotationPanel->isHidden();
}

void TPDFReaderForm::ShowAnnotationPanel(bool AShow)
{
    if (AShow == AnnotationPanelShown())
        return;
    if (AShow && FNotes)
        FAnnotationPanel->SetAnnotations(FNotes->All());
    QList<int> sizes = Splitter1->sizes();
    FAnnotationPanel->setVisible(AShow);
    // A panel of zero width takes a third of the page area, kept between 200 and 320 pixels: 900
    // pixels, for example, give the panel 300 and leave 600.
    if (AShow && sizes.value(3) == 0 && sizes.size() == 4) {
        const int width = std::min(320, std::max(200, sizes[2] / 3));
        sizes[2] = std::max(0, sizes[2] - width);
        sizes[3] = width;
        Splitter1->setSizes(sizes);
    }
    SpeedButtonNotes->SetIsPressed(AShow);
    if (AShow)
        FAnnotationPanel->lvAnnotations->setFocus();
}

void TPDFReaderForm::GoToAnnotation(const TAnnotation& AAnnotation)
{
    if (!FViewActive || !AAnnotation.Found)
        return;
    const int page = AAnnotation.Place.StartPart + 1;
    if (page != FPageNumber)
        SetPageNumber(page);
    if (page != FPageNumber)
        return;
    // A highlight that ends on a later page scrolls to its first character only.
    ShowRangeOnPage(AAnnotation.Place.Start,
                    AAnnotation.Place.EndPart == AAnnotation.Place.StartPart
                        ? AAnnotation.Place.End - AAnnotation.Place.Start
                        : 1);
}

void TPDFReaderForm::ShowRangeOnPage(int AFrom, int ALength)
{
    if (!FText || FPdfView1->PagePt().isEmpty())
        return;
    const auto bounds = FText->RangeBounds(FPageNumber, AFrom, std::max(1, ALength));
    if (bounds.isEmpty())
        return;
    // The centre of the first box, scaled from page points to the view, is scrolled into view with
    // a 50-pixel margin.
    const QPointF c = bounds.first().boundingRect().center();
    const double sx = FPdfView1->width() / FPdfView1->PagePt().width();
    const double sy = FPdfView1->height() / FPdfView1->PagePt().height();
    {
        // The range's page stays the current one wherever the scrolling ends.
        const QScopedValueRollback quiet(FScrollingTo, true);
        ScrollBox1->ensureVisible(FPdfView1->x() + int(c.x() * sx),
                                  FPdfView1->y() + int(c.y() * sy), 50, 50);
    }
    // The page under the view is noted again, so the next scroll by the user is compared with
    // where this one ended.
    if (FContinuous)
        FScrollPage =
            FStrip.CurrentPage(StripViewport(), ScrollBox1->verticalScrollBar()->maximum());
}

QMenu* TPDFReaderForm::AnnotationMenu(int APage, QPointF APagePos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("annotationMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto range = TPdfSelectionRange::FromIndices(FSelectionStart, FSelectionEnd);
    // Highlight entries are offered only for a selection on the page the menu is for.
    if (!range.IsEmpty() && APage == FPageNumber) {
        QMenu* colours = menu->addMenu(TranslateText(QStringLiteral("Zvýraznit")));
        colours->setObjectName(QStringLiteral("menuHighlight"));
        for (int colour = 0; colour < TAnnotationList::ColourCount; ++colour) {
            QAction* action = colours->addAction(FHighlightActions[colour]->icon(),
                                                 TAnnotationList::ColourName(colour));
            action->setObjectName(QStringLiteral("actHighlight%1").arg(colour));
            connect(action, &QAction::triggered, this,
                    [this, colour] { HighlightSelection(colour); });
        }
        QAction* note = menu->addAction(TranslateText(QStringLiteral("Poznámka…")));
        note->setObjectName(QStringLiteral("actNote"));
        connect(note, &QAction::triggered, this, [this] { HighlightSelection(FLastColour, true); });
    }
    const int c = FText ? FText->CharacterIndexAtPos(APage, APagePos, CharacterTolerancePt) : -1;
    // Editing, recolouring and removing apply to the annotation under the point, found by its
    // character index.
    if (const TAnnotation* under = FNotes ? FNotes->Find(FNotes->At(APage, c)) : nullptr) {
        const qint64 id = under->Id;
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* edit = menu->addAction(TranslateText(under->Note.isEmpty()
                                                          ? QStringLiteral("Přidat poznámku…")
                                                          : QStringLiteral("Upravit poznámku…")));
        edit->setObjectName(QStringLiteral("actEditNote"));
        connect(edit, &QAction::triggered, this, [this, id] { EditNote(id); });
        QMenu* colours = menu->addMenu(TranslateText(QStringLiteral("Barva zvýraznění")));
        for (int colour = 0; colour < TAnnotationList::ColourCount; ++colour) {
            QAction* action = colours->addAction(FHighlightActions[colour]->icon(),
                                                 TAnnotationList::ColourName(colour));
            action->setCheckable(true);
            action->setChecked(colour == under->Colour);
            connect(action, &QAction::triggered, this, [this, id, colour, APage] {
                FNotes->SetColour(id, colour);
                AnnotationsChanged(APage);
            });
        }
        QAction* remove = menu->addAction(TranslateText(QStringLiteral("Odstranit zvýraznění")));
        remove->setObjectName(QStringLiteral("actRemoveHighlight"));
        connect(remove, &QAction::triggered, this, [this, id] { RemoveAnnotation(id); });
    }
    if (FNotes && FNotes->CanUndo()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* undo =
            menu->addAction(TranslateText(QStringLiteral("Zpět: odstranění zvýraznění")));
        undo->setObjectName(QStringLiteral("actUndoRemoval"));
        undo->setShortcut(QKeySequence::Undo);
        connect(undo, &QAction::triggered, this, [this] { UndoRemoval(); });
    }
    return menu;
}

void TPDFReaderForm::PopupAnnotationMenu(int APage, QPointF APagePos, QPoint AGlobal)
{
    QMenu* menu = AnnotationMenu(APage, APagePos);
    // With nothing to offer, the menu is deleted rather than shown empty.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(AGlobal);
}

void TPDFReaderForm::PlaceAnnotations()
{
    // Every page of the new version: read by the text program in its own process, so that the
    // engine stays free for the pages shown; without it, here.
    const int count = PageCount();
    const QString helper = TPdfTextPrefetch::HelperPath();
    const int total = int(FNotes->All().size());
    auto placeFrom = [this, total](const QList<QString>& APages) {
        const int found = FNotes->Place(APages);
        AnnotationsChanged();
        emit AnnotationsPlaced(found, total);
    };
    // Without the helper, every page's text is read here, and the call returns only when all have
    // been read and placed.
    if (helper.isEmpty()) {
        QList<QString> pages;
        for (int page = 1; page <= count; ++page)
            pages.append(FText->PageText(page));
        placeFrom(pages);
        return;
    }
    delete FPlacing;
    auto* process = new QProcess(this);
    FPlacing = process;
    // Shared pointers let the buffer and the page lists outlive this call and be used by the
    // lambdas that follow.
    auto buffer = std::make_shared<QByteArray>();
    auto pages = std::make_shared<QList<QString>>(count);
    auto read = std::make_shared<QList<bool>>(count, false);
    process->setProgram(helper);
    process->setArguments({FBookFN, QStringLiteral("1"), QString::number(count)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Output comes in pieces: each one is appended and TakeFrames takes the complete page frames
    // out of the buffer; when it answers false the process is killed, and finish then reads the
    // rest here.
    auto take = [=] {
        *buffer += process->readAllStandardOutput();
        return TPdfTextPrefetch::TakeFrames(*buffer, count, [&](int APage, const QString& AText) {
            (*pages)[APage - 1] = AText;
            (*read)[APage - 1] = true;
        });
    };
    connect(process, &QProcess::readyReadStandardOutput, this, [=] {
        if (!take())
            process->kill();
    });
    // Ended, well or not: the pages it did not give are read here.
    auto finish = [this, process, pages, read, take, placeFrom] {
        // Only the current run may finish; a run replaced by a newer PlaceAnnotations is ignored.
        // The last output is taken before the missing pages are read from FText.
        if (FPlacing != process)
            return;
        FPlacing = nullptr;
        process->deleteLater();
        take();
        if (!FText)
            return;
        for (int page = 1; page <= pages->size(); ++page)
            if (!(*read)[page - 1])
                (*pages)[page - 1] = FText->PageText(page);
        placeFrom(*pages);
    };
    connect(process, &QProcess::finished, this, finish);
    // A process that fails to start emits no finished, so that error alone runs finish.
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError AError) {
        if (AError == QProcess::FailedToStart)
            finish();
    });
    process->start(QIODevice::ReadOnly);
}
