/*
 * Main library window: it builds its widgets in code, takes over the data module made on another
 * thread, and wires the catalogue grid, catalogue search, category picker, page-text search and
 * the refresh from the service. Start-up runs in two phases. FormCreate prepares everything but
 * holds the grid's filling back through FDeferGrid and FGridPending. The first paint queues
 * FinishStart, which restores interrupted downloads, reads the sign-in state, fills the grid (part
 * at once, the rest in the background through StartFill) and starts the update check. Every
 * filter, search or category change goes through RefreshScrollBox to ShowRows, which prunes the
 * tiles in FButtonList and hands the rows to FModel. FormDestroy tears things down in a fixed
 * order and deletes the data module last.
 */
#include "ui/MainForm.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/AboutForm.h"
#include "app/shell/AlertForm.h"
#include "app/shell/AppLogo.h"
#include "app/shell/DatabaseAlert.h"
#include "app/shell/FormState.h"
#include "app/shell/SplashForm.h"
#include "app/shell/StartupMessage.h"
#include "app/shell/WebModule.h"
#include "fulltext/FtIndexer.h"
#include "net/BookFolder.h"
#include "net/BookOpenedThread.h"
#include "net/ConnectionTestThread.h"
#include "net/GetBooksThread.h"
#include "net/GetCategoriesThread.h"
#include "net/GetLatestVersionThread.h"
#include "net/NetAlerts.h"
#include "net/RESTThread.h"
#include "net/ServiceApi.h"
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "store/CategoryTree.h"
#include "store/DmMain.h"
#include "store/LibraryRows.h"
#include "ui/CategoryForm.h"
#include "ui/ColorRect.h"
#include "ui/CoverCache.h"
#include "ui/CoverForm.h"
#include "ui/LibraryGrid.h"
#include "ui/LibraryModel.h"
#include "ui/LibraryQuery.h"
#include "ui/LibraryTextSearch.h"
#include "ui/LoginForm.h"
#include "ui/LoginRules.h"
#include "ui/TextSearchPanel.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>
#include <QVariantAnimation>

// Start-up timings (data module creation, first listing) are logged under this category through
// qCInfo.
Q_LOGGING_CATEGORY(lcStartup, "ekv.startup")

namespace {

constexpr int NavBarHeight = 40;
constexpr int TabBarHeight = 57;
// The search field's size and its place in the grid's scrolled content; FormResize keeps the y of
// 56 and recentres x to the window width.
constexpr QSize SearchSize(304, 29);
constexpr QPoint SearchPos(168, 56);
constexpr QSize LogoSize(110, 110);
// The text-search toggle sits to the right of the search field, TextToggleGap pixels from its
// right edge.
constexpr QSize TextToggleSize(80, 29);
constexpr int TextToggleGap = 8;
constexpr int AboutIconSize = 28;
const QColor kWhite(0xFFFFFFFF);
const QColor kBlack(0xFF000000);
const QColor kGreen(0xFF89BA67);
// The same colour as kGreen with a lower alpha, drawn over rctTabBarBckg's solid kGreen at the
// same geometry.
const QColor kTabGreen(QColor::fromRgba(0xA089BA67));

// ToolIcon is asked for twice the drawn size, at the screen's device pixel ratio, so an 18 px icon
// comes as a 36 x 36 logical image.
QImage IconImage(const QString& AName, int ASize, qreal ADpr)
{
    // Icons are given at twice the drawn size (see TKvButton2::SetIcon).
    return dmMain->ToolIcon(AName, QSize(ASize * 2, ASize * 2), ADpr);
}

// A cross for the search field's clear button.
QImage CancelIcon(int ASize, qreal ADpr)
{
    // The pixel ratio is set only after painting, so the painter works in physical pixels: for
    // ASize 18 and ratio 2 the image is 72 px wide, the pen 7.2 px, and the cross runs from 28% to
    // 72% of the side.
    QImage image(QSize(ASize * 2, ASize * 2) * ADpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = image.width();
    p.setPen(QPen(Qt::black, s / 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.28, s * 0.28), QPointF(s * 0.72, s * 0.72));
    p.drawLine(QPointF(s * 0.72, s * 0.28), QPointF(s * 0.28, s * 0.72));
    p.end();
    image.setDevicePixelRatio(ADpr);
    return image;
}

// The search field's frame: an outline only, tinted to the text colour.
QPixmap SearchBackground(qreal ADpr)
{
    // Here the ratio is set before painting, so the painter works in logical SearchSize units, and
    // the 0.5 offset puts the 1 px pen on pixel centres.
    QImage image(SearchSize * ADpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ADpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.5, 0.5, SearchSize.width() - 1, SearchSize.height() - 1), 6, 6);
    }
    PlatformExt->TintBitmap(image, 0xFF000000);
    return QPixmap::fromImage(image);
}

QPixmap NavBarShadow()
{
    // A 1 x 6 column whose alpha falls from 60 at the top to 10 at the bottom; the label stretches
    // it across the window width (setScaledContents).
    QImage image(1, 6, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        image.setPixelColor(0, y, QColor(0, 0, 0, 60 - y * 10));
    return QPixmap::fromImage(image);
}

// The common look of the window's buttons: radius 6 and an icon tinted to the text colour;
// kvbAbout turns the tint off again after its logo is set.
TKvButton2* MakeButton(QWidget* AParent, const char* AName)
{
    auto* button = new TKvButton2(AParent);
    button->setObjectName(QLatin1String(AName));
    button->SetRadius(6);
    button->SetIconTint(true);
    return button;
}

} // namespace

// Lang1 is taken in the initialiser so that FormCreate can hand it to the data module once that
// exists.
TfrmMain::TfrmMain(QWidget* AParent) : QMainWindow(AParent), Lang1(TKvLang::Active())
{
    setObjectName(QStringLiteral("frmMain"));
    // The language of the user's locale, chosen once as the window is loaded.
    Lang1->Start();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

// Takes the first existing web module candidate and looks for the program beside it; when none
// exists the program path stays empty and the indexer is built with it as it is.
void TfrmMain::StartFullText()
{
    // The page-text program is installed beside the web module.
    QString program;
    for (const QString& module : TWebModule::Candidates())
        if (QFileInfo::exists(module)) {
            program = QFileInfo(module).absolutePath() + QStringLiteral("/ekorvina-pdftext");
            break;
        }
    // The indexer reads the same database, the full-text index file in the data folder and the
    // downloaded books folder.
    FFullText = std::make_unique<TFtIndexer>(
        TFtSources{dmMain->DBPath(), TFtIndex::FileIn(dmMain->DataAppPath()),
                   TAppConfig::DbPassword(), dmMain->BooksPath(), program});
    // After the start's own work: the first pass reads the whole library.
    QTimer::singleShot(StartFullTextDelayMs, FFullText.get(), &TFtIndexer::Start);
}

// Must follow StartFullText, because the panel is handed FFullText.get().
void TfrmMain::StartTextSearch()
{
    FTextSearch->SetIndexer(FFullText.get());
    TTextHitsModel* model = FTextSearch->Model();
    // The lookup captures nothing and checks dmMain itself. It reads through ThreadDb rather than
    // Db. A missing row leaves Name and Author empty.
    model->SetLookup([](int ABookId) {
        TTextHitsModel::TBook book;
        if (!dmMain)
            return book;
        // A catalogue that cannot be read leaves the row named by its id.
        try {
            TSqlStmt q = dmMain->ThreadDb().Prepare(
                QStringLiteral("select name, author from book where id = ?"));
            q.Bind(1, ABookId);
            if (q.Step()) {
                book.Name = q.Text(0);
                book.Author = q.Text(1);
            }
        } catch (const TSqlError& e) {
            qWarning("Publication %d of a text search hit not read: %s", ABookId,
                     qPrintable(e.Message()));
        }
        return book;
    });
    // A cover cache of its own for the hit list (argument 100, small 36 x 48 boxes). It is
    // invalidated by the same CoverFileChanged signal as the grid's cache.
    FTextCovers = new TCoverCache(100, this);
    FTextCovers->SetCoversPath(dmMain->CoversPath());
    FTextCovers->SetBoxSize(QSize(36, 48), devicePixelRatioF());
    model->SetCover([this](int ABookId) { return FTextCovers->Cover(ABookId); });
    connect(FTextCovers, &TCoverCache::CoverReady, model, &TTextHitsModel::CoverChanged);
    connect(&FButtonList, &TTileList::CoverFileChanged, FTextCovers, &TCoverCache::Invalidate);
    // The tooltip is the translated base text, followed on a new line by the indexer's progress
    // text when there is any.
    const auto progress = [this] {
        const QString left = FTextSearch->ProgressText();
        kvbTextSearch->setToolTip(
            TranslateText(QStringLiteral("Hledat v textu stažených publikací")) +
            (left.isEmpty() ? QString() : QStringLiteral("\n") + left));
    };
    connect(FTextSearch, &TLibraryTextSearch::ProgressChanged, this, progress);
}

void TfrmMain::ShowTextSearch(bool AOn)
{
    // Asking for the state the panel is already in changes nothing but focus: the panel's field is
    // focused again when asked to show.
    if (AOn == pnlTextSearch->isVisible()) {
        if (AOn)
            pnlTextSearch->edtTextSearch->setFocus();
        return;
    }
    kvbTextSearch->SetIsPressed(AOn);
    if (!AOn) {
        pnlTextSearch->hide();
        // Focus goes back to the toggle, so the keyboard is not left on a hidden field.
        kvbTextSearch->setFocus();
        return;
    }
    // What was typed for the catalogue is searched in the text when nothing else was.
    if (pnlTextSearch->edtTextSearch->text().isEmpty() && !edtSearch->text().isEmpty())
        pnlTextSearch->edtTextSearch->setText(edtSearch->text());
    pnlTextSearch->show();
    pnlTextSearch->edtTextSearch->setFocus();
    pnlTextSearch->edtTextSearch->selectAll();
}

bool TfrmMain::IsTextSearchShown() const
{
    return pnlTextSearch->isVisible();
}

void TfrmMain::TextHitActivated(const QModelIndex& AIndex)
{
    int bookId = 0;
    TReaderTarget target;
    // Target fills bookId and target and reports whether the row leads anywhere; nothing opens
    // when it returns false.
    if (FTextSearch->Model()->Target(AIndex, &bookId, &target))
        OpenAt(bookId, target);
}

// Finds the book's tile or makes a hidden one outside the grid listing, so actions can run for
// publications not currently listed. ShowRows may later remove such a tile once it is idle.
TfrmCover* TfrmMain::TileFor(int ABookId)
{
    TfrmCover* tile = FButtonList.FindCover(ABookId);
    if (!tile) {
        tile = new TfrmCover();
        tile->SetHiddenTile(true);
        tile->SetBookId(ABookId);
        FButtonList.Add(tile);
    }
    return tile;
}

// Returns null when there is no data module or no such publication. Otherwise it returns what the
// tile's OpenAt returns, raised and activated when it is a widget.
QObject* TfrmMain::OpenAt(int ABookId, const TReaderTarget& ATarget)
{
    if (!dmMain || !dmMain->BookExists(ABookId))
        return nullptr;
    // A demo opens through the tile of its full version.
    const QVariant full = dmMain->ThreadDb().Scalar(
        QStringLiteral("select id from book where demoPublicationId = ? and id <> ? limit 1"),
        {ABookId, ABookId});
    const bool demo = full.isValid() && !full.isNull();
    QObject* reader = TileFor(demo ? full.toInt() : ABookId)->OpenAt(demo, ATarget);
    if (auto* window = qobject_cast<QWidget*>(reader)) {
        window->raise();
        window->activateWindow();
    }
    return reader;
}

// Creates and stacks the widgets only; colours, icons and connections come in FormCreate once the
// data module exists.
void TfrmMain::BuildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("rctBackground"));
    central->setAutoFillBackground(true);
    setCentralWidget(central);

    imgLogo = new QLabel(central);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(LogoSize);
    imgLogo->setAttribute(Qt::WA_TransparentForMouseEvents);

    VertScrollBox1 = new TLibraryGrid(central);
    VertScrollBox1->setObjectName(QStringLiteral("VertScrollBox1"));
    // Children of the grid's viewport are placed in the scrolled content through SetContentWidget,
    // so they scroll with the tiles.
    lblBookCount = new QLabel(VertScrollBox1->viewport());
    lblBookCount->setObjectName(QStringLiteral("lblBookCount"));
    lblBookCount->setAlignment(Qt::AlignCenter);
    lblBookCount->setProperty("kvNoTranslate", true);
    imgSearch = new QLabel(VertScrollBox1->viewport());
    imgSearch->setObjectName(QStringLiteral("imgSearch"));
    imgSearch->setFixedSize(SearchSize);
    auto* searchLayout = new QHBoxLayout(imgSearch);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(0);
    kvbSearch = MakeButton(imgSearch, "kvbSearch");
    kvbSearch->setFixedSize(29, 29);
    edtSearch = new QLineEdit(imgSearch);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setFrame(false);
    edtSearch->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: #000000; }"));
    kvbSearchCancel = MakeButton(imgSearch, "kvbSearchCancel");
    kvbSearchCancel->setFixedSize(29, 29);
    searchLayout->addWidget(kvbSearch);
    searchLayout->addWidget(edtSearch, 1);
    searchLayout->addWidget(kvbSearchCancel);
    kvbTextSearch = new TKvButton2(VertScrollBox1->viewport());
    kvbTextSearch->setObjectName(QStringLiteral("kvbTextSearch"));
    kvbTextSearch->SetRadius(6);
    kvbTextSearch->SetText(QStringLiteral("V textu"));
    kvbTextSearch->setFixedSize(TextToggleSize);
    // Over the grid, under the bars.
    FTextSearch = new TLibraryTextSearch(this);
    pnlTextSearch = new TTextSearchPanel(FTextSearch, central);
    pnlTextSearch->hide();

    rctTabBarBckg = new TColorRect(central);
    rctTabBarBckg->setObjectName(QStringLiteral("rctTabBarBckg"));
    rctTabBar = new TColorRect(central);
    rctTabBar->setObjectName(QStringLiteral("rctTabBar"));
    kvbLibrary = MakeButton(rctTabBar, "kvbLibrary");
    kvbMyBooks = MakeButton(rctTabBar, "kvbMyBooks");

    rctNavBar = new TColorRect(central);
    rctNavBar->setObjectName(QStringLiteral("rctNavBar"));
    auto* navLayout = new QHBoxLayout(rctNavBar);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(0);
    kvbCategory = MakeButton(rctNavBar, "kvbCategory");
    kvbRefresh = MakeButton(rctNavBar, "kvbRefresh");
    kvbLogin = MakeButton(rctNavBar, "kvbLogin");
    kvbAbout = MakeButton(rctNavBar, "kvbAbout");
    kvbCategory->setFixedSize(209, NavBarHeight);
    for (TKvButton2* b : {kvbRefresh, kvbLogin, kvbAbout})
        b->setFixedSize(40, NavBarHeight);
    navLayout->addWidget(kvbCategory);
    navLayout->addStretch(1);
    navLayout->addWidget(kvbRefresh);
    navLayout->addWidget(kvbLogin);
    navLayout->addWidget(kvbAbout);
    imgNavBarShadow = new QLabel(central);
    imgNavBarShadow->setObjectName(QStringLiteral("imgNavBarShadow"));
    imgNavBarShadow->setAttribute(Qt::WA_TransparentForMouseEvents);
    imgNavBarShadow->setScaledContents(true);
    imgNavBarShadow->setPixmap(NavBarShadow());
    imgNavBarShadow->setFixedHeight(6);

    // Texts and roles for assistive technology.
    kvbCategory->SetAutoTranslate(false);
    kvbCategory->SetIconPosition(TKvB2IconPosition::kvb2ipLeft);
    TKvTranslator::Register(kvbRefresh, QStringLiteral("Obnovit"), "accessibleName");
    TKvTranslator::Register(kvbLogin, QStringLiteral("Přihlásit"), "accessibleName");
    TKvTranslator::Register(kvbAbout, QStringLiteral("O aplikaci"), "accessibleName");
    TKvTranslator::Register(kvbSearch, QStringLiteral("Vyhledat"), "accessibleName");
    TKvTranslator::Register(kvbSearchCancel, QStringLiteral("Zrušit hledání"), "accessibleName");
    TKvTranslator::Register(edtSearch, QStringLiteral("Vyhledat publikaci"), "placeholderText");
    TKvTranslator::Register(edtSearch, QStringLiteral("Vyhledat publikaci"), "accessibleName");
    TKvTranslator::Register(kvbCategory, QStringLiteral("Kategorie"), "accessibleName");
    TKvTranslator::Register(VertScrollBox1, QStringLiteral("Knihovna"), "accessibleName");
    TKvTranslator::Register(kvbTextSearch, QStringLiteral("Hledat v textu stažených publikací"),
                            "accessibleName");
    TKvTranslator::Register(kvbTextSearch, QStringLiteral("Hledat v textu stažených publikací"),
                            "toolTip");

    kvbLibrary->SetText(QStringLiteral("Knihovna"));
    kvbMyBooks->SetText(QStringLiteral("Moje knihy"));
    // The tag becomes FFilter in kvbLibrary2Click: 0 for the library, 1 for the user's own books.
    kvbLibrary->setProperty("tag", 0);
    kvbMyBooks->setProperty("tag", 1);
    for (TKvButton2* b : {kvbLibrary, kvbMyBooks}) {
        b->SetGroupName(QStringLiteral("tabBar"));
        b->SetIconPosition(TKvB2IconPosition::kvb2ipTop);
        b->setFixedHeight(TabBarHeight);
    }
    // The library tab starts pressed, matching the FFilter of 0 that FormCreate sets.
    kvbLibrary->SetIsPressed(true);

    // Initial places; FormResize recentres the search field and the toggle to the window width.
    VertScrollBox1->SetContentWidget(lblBookCount, QPoint(8, 20));
    VertScrollBox1->SetContentWidget(imgSearch, SearchPos);
    VertScrollBox1->SetContentWidget(kvbTextSearch,
                                     SearchPos + QPoint(SearchSize.width() + TextToggleGap, 0));
    // Stacking: the logo lies under the grid, the bars over it.
    imgLogo->lower();
    rctTabBarBckg->raise();
    rctTabBar->raise();
    rctNavBar->raise();
    imgNavBarShadow->raise();
}

void TfrmMain::FormCreate()
{
    BuildControls();
    // 1. Caption; 2. logo.
    setWindowTitle(TAppConfig::AppName());
    setWindowIcon(TAppLogo::Icon());
    imgLogo->setPixmap(TAppLogo::Pixmap(LogoSize, devicePixelRatioF()));

    // 3. Colours.
    QPalette pal = centralWidget()->palette();
    pal.setColor(QPalette::Window, kWhite);
    centralWidget()->setPalette(pal);
    QPalette text = lblBookCount->palette();
    text.setColor(QPalette::WindowText, kBlack);
    lblBookCount->setPalette(text);
    static_cast<TColorRect*>(rctNavBar)->SetFill(kGreen);
    static_cast<TColorRect*>(rctNavBar)->SetStroke(kBlack, Qt::BottomEdge);
    static_cast<TColorRect*>(rctTabBar)->SetFill(kTabGreen);
    static_cast<TColorRect*>(rctTabBar)->SetStroke(kBlack, Qt::TopEdge);
    static_cast<TColorRect*>(rctTabBarBckg)->SetFill(kGreen);
    imgNavBarShadow->move(0, NavBarHeight - 1);
    for (TKvButton2* b : {kvbCategory, kvbLogin, kvbRefresh, kvbAbout}) {
        b->SetUpColors(NavButtonColors);
        b->SetHover(true);
    }
    for (TKvButton2* b : {kvbLibrary, kvbMyBooks}) {
        b->SetUpColors(TabButtonColors);
        b->SetHover(true);
    }
    for (TKvButton2* b : {kvbSearch, kvbSearchCancel})
        b->SetUpColors(SearchButtonColors);
    kvbTextSearch->SetUpColors(ToggleButtonColors);
    kvbTextSearch->SetHover(true);

    // 4. Lists and view state.
    SetLastUserToken(QString());
    FFilter = 0;
    FSearch.clear();
    FModel = new TLibraryModel(&FButtonList, this);

    // 5. The data module.
    QElapsedTimer timer;
    timer.start();
    QString error;
    // Made meanwhile on a thread of its own when the program began it (TdmMain::BeginCreate).
    std::unique_ptr<TdmMain> module = TdmMain::TakeCreated(error, PlatformExt->GetDataAppPath());
    if (!module) {
        TfrmSplash::Remove();
        QCoreApplication::processEvents();
        TStartupMessage::Show(TdmMain::DatabaseErrorMessage(error));
        return;
    }
    // The global dmMain takes ownership; FormDestroy deletes it after the jobs that use it are
    // stopped.
    dmMain = module.release();
    qCInfo(lcStartup, "data module created in %lld ms", timer.restart());
    dmMain->SetLang(Lang1);
    // FRows, the indexer and the text search need dmMain; the host registrations let other code
    // reach this window only once those exist.
    FRows = new TLibraryRows(dmMain, this);
    StartFullText();
    StartTextSearch();
    TLibraryHost::Register(this);
    TReaderHost::Register(this);

    // Pictures come from the data module.
    const qreal dpr = devicePixelRatioF();
    // Kept unrotated so SetRefreshAngle can draw turned copies from it.
    FRefreshIcon = IconImage(QStringLiteral("refresh"), 18, dpr);
    kvbRefresh->SetIcon(FRefreshIcon);
    kvbLogin->SetIcon(IconImage(QStringLiteral("user"), 18, dpr));
    kvbSearch->SetIcon(IconImage(QStringLiteral("search"), 18, dpr));
    kvbSearchCancel->SetIcon(CancelIcon(18, dpr));
    // The logo in its own colours (tinted it would be a plain block), inside the 40 x 40 button.
    kvbAbout->SetIcon(TAppLogo::Pixmap(QSize(AboutIconSize, AboutIconSize) * 2, dpr).toImage());
    kvbAbout->SetIconTint(false);
    kvbLibrary->SetIcon(IconImage(QStringLiteral("btn_library"), 29, dpr));
    kvbMyBooks->SetIcon(IconImage(QStringLiteral("btn_mybooks"), 29, dpr));
    for (TKvButton2* b : {kvbRefresh, kvbLogin, kvbSearch, kvbSearchCancel})
        b->SetIconPosition(TKvB2IconPosition::kvb2ipCenter);
    kvbAbout->SetIconPosition(TKvB2IconPosition::kvb2ipCenter);
    static_cast<QLabel*>(imgSearch)->setPixmap(SearchBackground(dpr));
    pnlTextSearch->SetIcons(IconImage(QStringLiteral("search"), 18, dpr), CancelIcon(18, dpr));

    VertScrollBox1->CoverCache()->SetCoversPath(dmMain->CoversPath());
    // The grid asks for tiles by row; TileForRow refreshes stale ones and makes missing ones.
    VertScrollBox1->SetTileProvider([this](int ARow) { return TileForRow(ARow); });
    VertScrollBox1->SetModel(FModel);
    connect(&FButtonList, &TTileList::CoverFileChanged, VertScrollBox1->CoverCache(),
            &TCoverCache::Invalidate);
    // A viewport width change (a scroll bar appearing, say) resizes the tab bar to the new client
    // width.
    connect(VertScrollBox1, &TLibraryGrid::ViewportResized, this, &TfrmMain::PlaceTabBar);
    connect(VertScrollBox1, &TLibraryGrid::ScreenComplete, this, &TfrmMain::GridFilled);
    connect(VertScrollBox1, &TLibraryGrid::CoverClicked, this, [this](int ARow) {
        if (TfrmCover* tile = TileForRow(ARow))
            tile->ShowBookDetail();
    });

    connect(edtSearch, &QLineEdit::textEdited, this, &TfrmMain::edtSearchTyping);
    connect(kvbSearchCancel, &TKvButton2::Clicked, this, &TfrmMain::kvbSearchCancel2Click);
    connect(kvbCategory, &TKvButton2::Clicked, this, &TfrmMain::kvbCategory2Click);
    connect(kvbLibrary, &TKvButton2::Clicked, this, [this] { kvbLibrary2Click(kvbLibrary); });
    connect(kvbMyBooks, &TKvButton2::Clicked, this, [this] { kvbLibrary2Click(kvbMyBooks); });
    connect(kvbLogin, &TKvButton2::Clicked, this, &TfrmMain::kvbLoginClick);
    connect(kvbRefresh, &TKvButton2::Clicked, this, &TfrmMain::kvbRefreshClick);
    connect(kvbAbout, &TKvButton2::Clicked, this, &TfrmMain::kvbAboutClick);
    // The tab buttons carry two connections each: one switches the filter, the other closes the
    // text search panel.
    connect(kvbTextSearch, &TKvButton2::Clicked, this, [this] { ShowTextSearch(true); });
    connect(pnlTextSearch, &TTextSearchPanel::Leave, this, [this] { ShowTextSearch(false); });
    connect(pnlTextSearch, &TTextSearchPanel::Activated, this, &TfrmMain::TextHitActivated);
    // The views lead back to the grid.
    for (TKvButton2* b : {kvbLibrary, kvbMyBooks})
        connect(b, &TKvButton2::Clicked, this, [this] { ShowTextSearch(false); });
    // Hidden until PrepareLoginButtons decides, which shows it exactly when the sign-in button is
    // hidden.
    kvbAbout->hide();

    TKvTranslator::RegisterTree(this);
    setMinimumSize(600, 400);
    resize(1024, 720);
    // Both the window and its central widget are watched for the first Paint event.
    installEventFilter(this);
    centralWidget()->installEventFilter(this);

    // Nothing on the way to the first paint may cost time in proportion to the catalogue, and
    // the background jobs (each opening its own keyed connection) would compete with it for the
    // processor: the grid's filling (6), the sign-in state with the refresh from the service (8)
    // and the update check (11) run, in this order, right after the first paint (FinishStart).
    FDeferGrid = true;
    FStartPending = true;
    // 6. The category, and with it the grid.
    SetCategory(-1, TranslateText(QStringLiteral("Vše")));
    // 7. The category picker.
    FfrmCategory = new TfrmCategory(
        this, [this] { return FCategoryId; },
        [this](int AId, const QString& AName) { SetCategory(AId, AName); });
    FDeferGrid = false;
    // 9. Geometry.
    TFormState::ReadForm(this);
    // 10. The category button.
    CategoriesSynced();
    // These callbacks are cleared in FormDestroy, before the window goes.
    TNetAlerts::SetAlertYesNo([this](const QString& ACaption, const QString& AText) {
        return AlertYesNo(this, ACaption, AText);
    });
    TNetAlerts::SetDatabaseError(
        [this](const QString& AError) { TDatabaseAlert::Show(this, AError); });
    // Set last, so a creation that returned early counts as not created in closeEvent.
    FCreated = true;
}

void TfrmMain::FinishStart()
{
    // Runs once, from the queued call after the first paint or from FormShow's one-second timer.
    // It does nothing when creation failed and left dmMain null.
    if (!FStartPending || !dmMain)
        return;
    FStartPending = false;
    // What a download killed with the program left behind goes, off this thread. Only the names
    // found now: a download started meanwhile makes names of its own.
    // An update killed between its renames left the old version under another name: it is
    // put back first, so that it is not taken for a leftover.
    TBookFolder::RestoreInterrupted(dmMain->BooksPath());
    // The leftover names are listed now, and only those are deleted on a pool thread; the lambda
    // holds its own copy of the list.
    const QStringList leftovers = TBookFolder::Leftovers(dmMain->BooksPath());
    if (!leftovers.isEmpty())
        QThreadPool::globalInstance()->start([leftovers] { TBookFolder::RemovePaths(leftovers); });
    QElapsedTimer timer;
    timer.start();
    // 8. Sign-in state (signed out, this fills the grid) and the refresh from the service.
    FStartFill = true;
    RefreshLogged(true);
    // 6, when 8 did not fill it.
    if (FGridPending)
        RefreshScrollBox();
    FStartFill = false;
    qCInfo(lcStartup, "library listed in %lld ms", timer.elapsed());
    // 11. The update check.
    (new TGetLatestVersionThread())->Start();
    emit StartFinished();
}

void TfrmMain::FormShow()
{
    // Called once, from the first showEvent.
    TfrmSplash::Remove();
    // A window that is not painted soon (started minimised, say) still fills its grid and
    // starts its refresh.
    QTimer::singleShot(1000, this, &TfrmMain::FinishStart);
}

void TfrmMain::BringToFront()
{
    // A minimised window is restored; otherwise it is only shown.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmMain::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

bool TfrmMain::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The calls are queued, so they run after this paint returns, and in this order: FirstPainted,
    // then FinishStart. The event itself is passed on unchanged.
    if (!FPainted && AEvent->type() == QEvent::Paint) {
        FPainted = true;
        // After this paint has finished.
        QMetaObject::invokeMethod(this, &TfrmMain::FirstPainted, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &TfrmMain::FinishStart, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TfrmMain::resizeEvent(QResizeEvent* AEvent)
{
    QMainWindow::resizeEvent(AEvent);
    // Skipped until the data module and the model exist, and after a failed creation.
    if (dmMain && FModel)
        FormResize();
}

// The grid runs from the nav bar down to the bottom, with the tab bar over its lower part. Example
// w 1024: search x = 512 − 152 = 360, toggle x = 512 + 152 + 8 = 672, logo x = 457 at y h − 210.
void TfrmMain::FormResize()
{
    const int w = centralWidget()->width();
    const int h = centralWidget()->height();
    rctNavBar->setGeometry(0, 0, w, NavBarHeight);
    imgNavBarShadow->setGeometry(0, NavBarHeight - 1, w, imgNavBarShadow->height());
    VertScrollBox1->setGeometry(0, NavBarHeight, w, h - NavBarHeight);
    rctTabBar->setGeometry(0, h - TabBarHeight, rctTabBar->width(), TabBarHeight);
    rctTabBarBckg->setGeometry(0, h - TabBarHeight, rctTabBarBckg->width(), TabBarHeight);
    RearrangeScrollBox();
    VertScrollBox1->SetContentWidget(imgSearch,
                                     QPoint(w / 2 - SearchSize.width() / 2, SearchPos.y()));
    VertScrollBox1->SetContentWidget(
        kvbTextSearch, QPoint(w / 2 + SearchSize.width() / 2 + TextToggleGap, SearchPos.y()));
    // The text search panel fills the space between the two bars.
    pnlTextSearch->setGeometry(0, NavBarHeight, w, h - NavBarHeight - TabBarHeight);
    imgLogo->move(w / 2 - LogoSize.width() / 2, h - LogoSize.height() - 100);
}

void TfrmMain::RearrangeScrollBox()
{
    VertScrollBox1->RearrangeScrollBox();
    // 8 px margins on each side, matching the label's x of 8; the width never goes below 0.
    lblBookCount->setFixedWidth(std::max(0, VertScrollBox1->width() - 16));
    lblBookCount->adjustSize();
    PlaceTabBar();
}

// Example client 1001: the library tab gets 500 px and the second tab 501 px from x 500, so the
// halves always add up to the full width.
void TfrmMain::PlaceTabBar()
{
    // As wide as the grid without its scroll bar, which stays visible beside the bar.
    const int client = VertScrollBox1->viewport()->width();
    rctTabBar->resize(client, TabBarHeight);
    rctTabBarBckg->resize(client, TabBarHeight);
    kvbLibrary->setGeometry(0, 0, client / 2, TabBarHeight);
    kvbMyBooks->setGeometry(client / 2, 0, client - client / 2, TabBarHeight);
}

TfrmCover* TfrmMain::TileForRow(int ARow)
{
    // Tiles marked stale by ShowRows reload before the grid uses them; a row without a tile gets a
    // new one.
    const int id = FModel->Entry(ARow).BookId;
    if (TfrmCover* tile = FButtonList.FindCover(id)) {
        if (tile->IsStale())
            tile->Refresh();
        return tile;
    }
    auto* tile = new TfrmCover();
    tile->SetBookId(id);
    FButtonList.Add(tile);
    return tile;
}

// Single path from any view change to the grid. During creation it only marks the fill as pending.
void TfrmMain::RefreshScrollBox()
{
    if (!dmMain)
        return;
    if (FDeferGrid) {
        // Creation: the grid is filled once the window has been painted (FinishStart).
        FGridPending = true;
        return;
    }
    FGridPending = false;
    // The clear button is visible only while there is search text.
    kvbSearchCancel->setVisible(!FSearch.isEmpty());

    const TLibraryQuery query = TLibraryQuery::For(FFilter, FSearch, FCategoryId);
    // StartFill is tried once per start. Either way, the grid reports ScreenComplete when its
    // first screen is complete.
    if (FStartFill) {
        FStartFill = false;
        // The first screen is painted when it is complete, whichever way the rows came.
        VertScrollBox1->NotifyWhenScreenComplete();
        if (StartFill(query.Search, query.Own, query.IdCat))
            return;
    }
    // Otherwise the full listing is read synchronously and shown.
    ShowRows(FRows->Query(query.Own, query.Search, query.IdCat));
}

// Returns false when the caller should read the whole listing itself: when the in-memory copy is
// current, or when the first rows could not be read.
bool TfrmMain::StartFill(const QString& ASearch, int AOwn, int AIdCat)
{
    // A copy in memory answers everything at once; none is held before the first listing.
    if (FRows->IsCurrent())
        return false;
    // One row more than it shows tells whether the first read holds the whole listing.
    const int first = std::max(VertScrollBox1->ScreenCellCount(), WholeListingRows);
    QVector<TGridEntry> rows;
    try {
        rows = FRows->FirstRows(AOwn, ASearch, AIdCat, first + 1);
    } catch (const TSqlError& e) {
        // Without the order's index (it could not be added) the whole listing is read here.
        qWarning("The library's first rows were not read: %s", qPrintable(e.Message()));
        return false;
    }
    if (rows.size() <= first) {
        ShowRows(std::move(rows));
        // Called only after the rows are shown, so the copy is built after the first screen.
        FRows->Update();
        return true;
    }
    rows.removeLast();
    // The rest comes in a moment, after these rows in the same order. Until then the count is
    // not known: the label stays empty rather than show a number that will change, and the scroll
    // range covers the rows at hand; the view stays at the top, where the rest leaves it.
    FGridPartial = true;
    lblBookCount->clear();
    // No kept tiles and a matched count of 0 while partial; ShowRows replaces all of it when the
    // rest arrives.
    FModel->SetRows(std::move(rows), {}, 0);
    RearrangeScrollBox();
    // When the background query fails, the database alert is shown and RefreshScrollBox runs again
    // under its guard.
    FRows->QueryInBackground(AOwn, ASearch, AIdCat, this,
                             [this](QVector<TGridEntry> ARows, bool AOk) {
                                 if (AOk)
                                     ShowRows(std::move(ARows));
                                 else
                                     TDatabaseAlert::Guard(this, [this] { RefreshScrollBox(); });
                             });
    return true;
}

// Builds the tile set for a new listing, then the model's rows. Listed tiles become visible and
// stale; idle unlisted tiles are removed; busy ones are kept.
void TfrmMain::ShowRows(QVector<TGridEntry> ARows)
{
    QVector<TGridEntry> rows = std::move(ARows);
    // Tiles that may go: not downloading, no detail dialog open over them, no command waiting
    // for the service or the user.
    QSet<int> candidates;
    for (TfrmCover* tile : FButtonList.Tiles())
        if (!tile->IsDownloadidng() && !tile->HasOpenDetail() && !tile->HasPendingCommand())
            candidates.insert(tile->BookId());

    // The listed tiles are taken out of the removal candidates.
    const QSet<int> listed = FButtonList.Listed(rows);
    for (int id : listed) {
        TfrmCover* tile = FButtonList.FindCover(id);
        candidates.remove(id);
        tile->SetHiddenTile(false);
        // Reloaded when next shown; the rows in view are refreshed right below.
        tile->SetStale(true);
    }
    // The count covers only the query's rows, not the kept tiles appended after them.
    lblBookCount->setText(TLibraryQuery::BookCountText(int(rows.size())));
    lblBookCount->adjustSize();

    for (int id : std::as_const(candidates))
        FButtonList.Remove(id);

    // Tiles kept although they no longer match stay in the grid (a running download).
    QVector<TGridEntry> kept;
    for (TfrmCover* tile : FButtonList.Tiles())
        if (!listed.contains(tile->BookId()) && !tile->IsHiddenTile())
            kept.append({tile->BookId(), tile->BookMetaData().BookOrder()});
    // Read before the move below empties rows.
    const int matched = int(rows.size());
    FModel->SetRows(std::move(rows), kept, matched);
    FGridPartial = false;
    RearrangeScrollBox();
    // GridComplete is emitted once per request flagged through FCompletePending.
    if (FCompletePending) {
        FCompletePending = false;
        emit GridComplete();
    }
}

void TfrmMain::RefreshLogged(bool ARefreshFromServer)
{
    // "1" means signed in. Any other value (also the default "0") resets the purchases under the
    // database guard and refills the grid.
    if (dmMain->GetValueFromUserDefaults(QStringLiteral("userLogged"), QStringLiteral("0")) ==
        QLatin1String("1")) {
        kvbLogin->SetIsPressed(true);
    } else {
        kvbLogin->SetIsPressed(false);
        TDatabaseAlert::Guard(this, [] { dmMain->ResetAllPurchased(); });
        RefreshScrollBox();
    }
    if (ARefreshFromServer)
        RefreshFromServer();
}

void TfrmMain::StartConnectionTest()
{
    // The job hands its result to PrepareLoginButtons itself.
    (new TConnectionTestThread())->Start();
}

void TfrmMain::RefreshFromServer()
{
    // Five kinds of jobs are started at once: connection test, client info, publications,
    // categories, and one job for each opened publication id.
    StartConnectionTest();

    TRESTRequest reqClient(TRESTRequest::TMethod::Get, QStringLiteral("client"));
    TServiceApi::SetStandardRESTParams(reqClient);
    auto* client = new TRESTThread(reqClient);
    client->SetOnSync(this, [this](TRESTThread* ASender) { ClientInfoReceived(ASender); });
    client->Start();

    (new TGetBooksThread())->Start();

    auto* categories = new TGetCategoriesThread();
    categories->SetOnSync(this, [this](TGetCategoriesThread*) { CategoriesSynced(); });
    categories->Start();

    QList<int> opened;
    dmMain->GetBookOpenedIds(opened);
    for (int id : std::as_const(opened))
        (new TBookOpenedThread(id))->Start();
}

void TfrmMain::ClientInfoReceived(TRESTThread* ASender)
{
    // A status of "ok" saves the client data and asks for the sign-in buttons. No JSON object, no
    // status or any other status stores "0" for "forgottenPassword" and leaves the buttons as they
    // are.
    QJsonObject answer;
    if (ASender->Request().Response.JSONObject(answer) &&
        answer.contains(QStringLiteral("status"))) {
        if (answer.value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
            TDatabaseAlert::Guard(this, [&] {
                TServiceApi::SaveClientInfo(answer.value(QStringLiteral("data")).toObject());
            });
            PrepareLoginButtons(true);
            return;
        }
    }
    TDatabaseAlert::Guard(this, [] {
        dmMain->SetValueToUserDefaults(QStringLiteral("forgottenPassword"), QStringLiteral("0"));
    });
}

void TfrmMain::CategoriesSynced()
{
    kvbCategory->setVisible(TCategoryTree::CategoryCount(dmMain->Db()) > 0);
}

void TfrmMain::PrepareLoginButtons(bool AConnected)
{
    // A stored value is trimmed and read as a number; text that is no number counts as 0.
    const auto flag = [](const QString& AKey) {
        bool ok = false;
        const int value =
            dmMain->GetValueFromUserDefaults(AKey, QStringLiteral("0")).trimmed().toInt(&ok);
        return ok ? value : 0;
    };
    // The sign-in button needs a connection and either flag nonzero; About takes its place
    // whenever sign-in is hidden.
    const bool login = AConnected && (flag(QStringLiteral("showSignin")) != 0 ||
                                      flag(QStringLiteral("shibbolethAllowed")) != 0);
    kvbLogin->setVisible(login);
    kvbAbout->setVisible(!login);
}

QString TfrmMain::LastUserToken() const
{
    // Guarded by FTokenMutex; the mutex lets the token be read and written from more than one
    // thread.
    QMutexLocker lock(&FTokenMutex);
    return FLastUserToken;
}

void TfrmMain::SetLastUserToken(const QString& AToken)
{
    QMutexLocker lock(&FTokenMutex);
    FLastUserToken = AToken;
}

void TfrmMain::ShowErrorAndLogout(const QString& AErrorString)
{
    // An empty message signs out without an alert.
    if (!AErrorString.isEmpty())
        AlertMessage(this, TranslateText(QStringLiteral("Chyba")), AErrorString);
    // Read before the clearing below, so the old token can be handed on after a successful write.
    const QString token = dmMain->GetValueFromUserDefaults(QStringLiteral("userToken"));
    // A sign-out the database cannot keep changes nothing, and starts no refresh that would
    // meet the same refusal again.
    if (!TDatabaseAlert::Guard(this, [] {
            dmMain->SetValuesToUserDefaults({{QStringLiteral("userPasswd"), QString()},
                                             {QStringLiteral("userLogged"), QStringLiteral("0")},
                                             {QStringLiteral("userToken"), QString()}});
        }))
        return;
    SetLastUserToken(token);
    TLoginRules::ForgetSignOnSession();
    // With userLogged now "0", this resets the purchases, refills the grid and starts the refresh
    // from the service.
    RefreshLogged(true);
}

void TfrmMain::ShowServerError(const QString& AErrorString)
{
    AlertMessage(this, TranslateText(QStringLiteral("Chyba")), AErrorString);
}

bool TfrmMain::OpenBookDetail(int ABookId)
{
    // True means only that the publication exists; the detail opens on the next event loop pass.
    if (!dmMain->BookExists(ABookId))
        return false;
    // After the caller's event (it usually closes its own window first).
    QTimer::singleShot(0, this, [this, ABookId] { TileFor(ABookId)->ShowBookDetail(); });
    return true;
}

bool TfrmMain::DownloadBookAgain(int ABookId)
{
    if (!dmMain->BookExists(ABookId))
        return false;
    // A demo is downloaded through the tile of its full version.
    const QVariant full = dmMain->ThreadDb().Scalar(
        QStringLiteral("select id from book where demoPublicationId = ? and id <> ? limit 1"),
        {ABookId, ABookId});
    const bool demo = full.isValid() && !full.isNull();
    const int tileId = demo ? full.toInt() : ABookId;
    // The tile is looked up when the deferred call runs, not now, because a ShowRows in between
    // may remove it. A demo is downloaded by its full version's tile.
    QTimer::singleShot(0, this, [this, tileId, demo] {
        TfrmCover* tile = FButtonList.FindCover(tileId);
        if (!tile) {
            tile = new TfrmCover();
            tile->SetHiddenTile(true);
            tile->SetBookId(tileId);
            FButtonList.Add(tile);
        }
        if (demo)
            tile->DownloadDemo();
        else
            tile->DownloadBook();
    });
    return true;
}

void TfrmMain::SetCategory(int ACategoryId, const QString& ACategoryName)
{
    FCategoryId = ACategoryId;
    kvbCategory->SetIsPressed(ACategoryId != -1);
    kvbCategory->SetText(ACategoryName);
    // The text is measured in a 10000 px wide box so it is not wrapped. The button gets 40 px more
    // than the text, so 60 px of text gives a 100 px button.
    const QRect measured = QFontMetrics(kvbCategory->ColorSettings().GetFont())
                               .boundingRect(QRect(0, 0, 10000, kvbCategory->height()),
                                             Qt::AlignLeft | Qt::AlignVCenter, ACategoryName);
    kvbCategory->setFixedWidth(measured.width() + 40);
    RefreshScrollBox();
}

void TfrmMain::kvbCategory2Click()
{
    // The picker is refilled each time before it opens, then shown as a callout from the category
    // button.
    FfrmCategory->FillCategories(true);
    FfrmCategory->ShowFromControlInForm(kvbCategory, FfrmCategory->CalloutPanel1, this);
    FfrmCategory->edtSearch->setFocus();
}

void TfrmMain::edtSearchTyping()
{
    // textEdited fires only for the user's edits; unchanged text starts no new query.
    if (edtSearch->text() == FSearch)
        return;
    FSearch = edtSearch->text();
    RefreshScrollBox();
}

void TfrmMain::kvbSearchCancel2Click()
{
    edtSearch->clear();
    FSearch = edtSearch->text();
    RefreshScrollBox();
}

void TfrmMain::kvbLibrary2Click(TKvButton2* ASender)
{
    FFilter = ASender->property("tag").toInt();
    RefreshScrollBox();
}

void TfrmMain::kvbLoginClick()
{
    // The dialog frees itself when it closes and calls RefreshLogged after a sign-in or sign-out.
    auto* login = new TfrmLogin(this);
    // The dialog reports a sign-in or sign-out through this signal, and its exec blocks until the
    // dialog closes.
    connect(login, &TfrmLogin::RefreshLogged, this, &TfrmMain::RefreshLogged);
    login->PrepareForShow();
    login->exec();
}

void TfrmMain::kvbAboutClick()
{
    auto* about = new TfrmAbout(this);
    about->exec();
}

void TfrmMain::kvbRefreshClick()
{
    // The animation is made once. Each click restarts it from 0 to 360 over one second, and the
    // service refresh starts whether or not a turn is running.
    if (!FRefreshTurn) {
        FRefreshTurn = new QVariantAnimation(this);
        FRefreshTurn->setDuration(1000);
        FRefreshTurn->setEasingCurve(QEasingCurve::Linear);
        connect(FRefreshTurn, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& AValue) { SetRefreshAngle(AValue.toReal()); });
        connect(FRefreshTurn, &QVariantAnimation::finished, this, [this] { SetRefreshAngle(0); });
    }
    FRefreshTurn->stop();
    SetRefreshAngle(0);
    FRefreshTurn->setStartValue(0.0);
    FRefreshTurn->setEndValue(360.0);
    FRefreshTurn->start();
    RefreshFromServer();
}

void TfrmMain::SetRefreshAngle(qreal AAngle)
{
    // fmod makes 360 into 0, so the last frame shows the unrotated icon. The same happens when the
    // animation finishes.
    FRefreshAngle = std::fmod(AAngle, 360.0);
    if (FRefreshIcon.isNull())
        return;
    // Angle 0 sets the stored icon back; any other angle draws a copy turned around the image
    // centre.
    if (FRefreshAngle == 0) {
        kvbRefresh->SetIcon(FRefreshIcon);
    } else {
        QImage turned(FRefreshIcon.size(), QImage::Format_ARGB32_Premultiplied);
        turned.setDevicePixelRatio(FRefreshIcon.devicePixelRatio());
        turned.fill(Qt::transparent);
        QPainter p(&turned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF c(FRefreshIcon.width() / 2.0, FRefreshIcon.height() / 2.0);
        QTransform t;
        t.translate(c.x(), c.y()).rotate(FRefreshAngle).translate(-c.x(), -c.y());
        p.setTransform(t);
        QImage source = FRefreshIcon;
        source.setDevicePixelRatio(1);
        p.drawImage(QPointF(0, 0), source);
        p.end();
        kvbRefresh->SetIcon(turned);
    }
    kvbRefresh->SetIconPosition(TKvB2IconPosition::kvb2ipCenter);
}

QObject* TfrmMain::FindReader(int ABookID) const
{
    // Readers already destroyed leave null entries, which are skipped. The first reader whose
    // "BookID" property matches is returned.
    for (const QPointer<QObject>& reader : FReaderList) {
        if (!reader)
            continue;
        const QVariant id = reader->property("BookID");
        if (id.isValid() && id.toInt() == ABookID)
            return reader.data();
    }
    return nullptr;
}

void TfrmMain::AddReader(QObject* AReader)
{
    FReaderList.append(AReader);
}

void TfrmMain::RemoveReader(QObject* AReader)
{
    // Only the first entry holding AReader is removed.
    for (int i = 0; i < FReaderList.size(); ++i)
        if (FReaderList[i].data() == AReader) {
            FReaderList.removeAt(i);
            return;
        }
}

bool TfrmMain::FormCloseQuery()
{
    // Asks once, however many tiles are downloading, and returns the user's answer.
    for (TfrmCover* tile : FButtonList.Tiles())
        if (tile->IsDownloadidng())
            return AlertYesNo(
                this, TranslateText(QStringLiteral("Dotaz")),
                TranslateText(QStringLiteral("Probíhá stahování knihy, které se ukončením aplikace "
                                             "přeruší. Opravdu si přejete ukončit aplikaci?")));
    return true;
}

void TfrmMain::FormClose()
{
    TFormState::SaveForm(this);
}

void TfrmMain::closeEvent(QCloseEvent* AEvent)
{
    // A window whose creation failed closes without the question and without saving its geometry.
    if (FCreated && !FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    if (FCreated)
        FormClose();
    QMainWindow::closeEvent(AEvent);
}

void TfrmMain::FormDestroy()
{
    // Callbacks into this window are cleared before the tiles and readers are destroyed.
    TLibraryHost::Unregister(this);
    TNetAlerts::SetAlertYesNo({});
    TNetAlerts::SetDatabaseError({});
    TReaderHost::Unregister(this);
    FButtonList.Clear();
    // Open readers save their page and geometry into the data module: they go before it.
    const QList<QPointer<QObject>> readers = FReaderList;
    FReaderList.clear();
    for (const QPointer<QObject>& reader : readers)
        delete reader.data();
    delete FfrmCategory;
    FfrmCategory = nullptr;
    // The indexer is reset before FRows and the data module it reads from.
    FFullText.reset();
    // Its copy is made from the database: stopped first.
    delete FRows;
    FRows = nullptr;
    if (dmMain != nullptr) {
        // Jobs still running use the database: stop them before it goes.
        TJobThread::StopAll();
        delete dmMain;
        dmMain = nullptr;
    }
}
