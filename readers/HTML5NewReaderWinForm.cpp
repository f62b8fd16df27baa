/*
 * A web-book window built on Qt WebEngine: it shows a book from its folder, keeps links and popups
 * within what the folder guard allows, and lets the reader highlight and annotate text. ShowBook
 * sets the guard, the start file and the annotations. The first show creates the browser page, and
 * NewPage installs four named scripts on it and on each popup page: the frame bridge, the
 * open-book data, the reading theme and the annotations. These scripts are replaced on all pages
 * when the theme, the user's data or the annotations change. Each navigation and popup passes
 * HandleURL, then the book-file decision, then the scheme check. Annotations are written through
 * TAnnotations, reloaded after every change and pushed to all pages; console messages carrying the
 * right tokens report popup openers and requests to edit a note.
 */
#include "readers/HTML5NewReaderWinForm.h"

#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/CitationForm.h"
#include "app/shell/OpenDialog.h"
#include "app/shell/WebEngineSetup.h"
#include "readers/Html5Annotations.h"
#include "readers/Html5BookText.h"
#include "readers/Html5FrameBridge.h"
#include "readers/Html5ReaderPage.h"
#include "readers/Html5ReadingTheme.h"
#include "readers/Html5RequestInterceptor.h"
#include "readers/OpenBookScript.h"
#include "readers/PDFReaderForm.h"
#include "store/AppConfig.h"
#include "store/Citation.h"
#include "store/DmMain.h"
#include "ui/AnnotationList.h"
#include "ui/AnnotationPanel.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

// The category is defined in HTML5NewCustomReaderForm.cpp; declaring it here makes both files log
// under the same name.
Q_DECLARE_LOGGING_CATEGORY(lcHtml5Reader)

namespace {
// Names under which each script is kept in a page's script collection; ReplaceScript finds and
// removes older copies by these names.
const QString kBridgeScript = QStringLiteral("ekv-bridge");
const QString kOpenBookScript = QStringLiteral("ekv-openbook");
const QString kThemeScript = QStringLiteral("ekv-theme");
const QString kAnnotationScript = QStringLiteral("ekv-annotations");
// The reading theme, for every web book: TPageTheme's value.
const QString kThemeSection = QStringLiteral("readerHtml5");
const QString kThemeKey = QStringLiteral("Theme");
// Popup reports kept at once; when there are more, the oldest are dropped first.
constexpr int kPopupMemory = 16;
// A plain notice hides itself after this many milliseconds; a PDF offer stops the timer instead.
constexpr int kNoticeMs = 6000;

QString Tr(const char* AText)
{
    const QString text = QString::fromUtf8(AText);
    return dmMain ? dmMain->TranslateText(text) : text;
}

// Schemes the browser shows itself; every other scheme would go to the system's handler.
bool IsBrowserScheme(const QUrl& AUrl)
{
    // The scheme is lower-cased before the lookup, so FILE and file match alike. Any unlisted
    // scheme, such as mailto, makes BrowserNavigation and BrowserBeforePopup refuse the load.
    static const QStringList schemes = {"file", "http", "https", "data", "blob", "about"};
    return schemes.contains(AUrl.scheme().toLower());
}

QString BookDirUrl(const QString& ABookDir)
{
    QString url = QUrl::fromLocalFile(ABookDir).toString(QUrl::FullyEncoded);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

void ReplaceScript(QWebEngineScriptCollection& AScripts, const QString& AName,
                   const QString& ASource, QWebEngineScript::InjectionPoint APoint, quint32 AWorld)
{
    // Every script of that name is removed first, so repeated calls leave one script per name.
    for (const QWebEngineScript& old : AScripts.find(AName))
        AScripts.remove(old);
    // A fresh script each time: a copied one can replace the original.
    QWebEngineScript script;
    script.setName(AName);
    script.setSourceCode(ASource);
    script.setInjectionPoint(APoint);
    script.setWorldId(AWorld);
    // Installed in subframes as well, since book content may sit in frames of the main document.
    script.setRunsOnSubFrames(true);
    AScripts.insert(script);
}
} // namespace

TCustomReaderForm* CreateHTML5Reader(QWidget* AMainWindow)
{
    // The reader is deleted when the main window is destroyed. Without a main window nothing here
    // ties its lifetime to anything.
    auto* reader = new TTHTML5NewReaderWinForm;
    // Owned, not parented: a child window would stay above the main window.
    if (AMainWindow)
        QObject::connect(AMainWindow, &QObject::destroyed, reader, [reader] { delete reader; });
    return reader;
}

TTHTML5NewReaderWinForm::TTHTML5NewReaderWinForm(QWidget* AOwner)
    : THTML5NewCustomReaderForm(AOwner)
{
    resize(640, 480);
    setMinimumSize(600, 400);
    if (dmMain) {
        // A stored theme is taken only when it lies between Day and Night; any other stored
        // number, or a missing dmMain, keeps FTheme's default.
        const int theme = dmMain->ReadIniInt(kThemeSection, kThemeKey, 0);
        if (theme >= int(TPageTheme::Day) && theme <= int(TPageTheme::Night))
            FTheme = TPageTheme(theme);
    }
    // The dialog is a child of this window and is registered as the base class's picture dialog,
    // which lets picture requests be served.
    odImage = new TOpenDialog(this);
    odImage->SetFilter(QStringLiteral("Obrázky|*.png;*.jpg;*.jpeg"));
    SetImageOpenDialog(odImage);
    FBridgeToken = THtml5FrameBridge::NewToken();
    // Not the bridge's token: that one lives in the book's own world.
    FAnnotationToken = THtml5FrameBridge::NewToken();
    // Highlighting takes the keyboard only while the book's page has selected text, undoing a
    // removal only while there is one to undo; else the keys stay the page's.
    for (int colour = 0; colour <= THtml5Annotations::Colours; ++colour) {
        const bool note = colour == THtml5Annotations::Colours;
        auto* action = new QAction(this);
        action->setObjectName(note ? QStringLiteral("actNote")
                                   : QStringLiteral("actHighlight%1").arg(colour));
        action->setShortcut(note ? QKeySequence(Qt::CTRL | Qt::Key_N)
                                 : QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + colour)));
        action->setEnabled(false);
        connect(action, &QAction::triggered, this,
                [this, colour, note] { Annotate(note ? 0 : colour, note); });
        addAction(action);
        FAnnotateActions.append(action);
    }
    // Ctrl+Z restores the last removed annotation. It starts disabled; RemoveAnnotation enables it
    // and UndoRemove turns it off when nothing is left.
    FUndoRemove = new QAction(this);
    FUndoRemove->setObjectName(QStringLiteral("actUndoRemove"));
    FUndoRemove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    FUndoRemove->setEnabled(false);
    connect(FUndoRemove, &QAction::triggered, this, &TTHTML5NewReaderWinForm::UndoRemove);
    addAction(FUndoRemove);
    FInterceptor = new THtml5RequestInterceptor(this);
    // Each request the interceptor sees goes to HandleURL as non-external; the return value tells
    // the interceptor whether the host took it.
    FInterceptor->OnRequest = [this](const QUrl& AUrl) {
        return HandleURL(AUrl.toString(QUrl::FullyEncoded), false);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Shown only while the main frame has left the book for a web page.
    pnlBackToBook = new QWidget(this);
    pnlBackToBook->setObjectName(QStringLiteral("pnlBackToBook"));
    auto* bar = new QHBoxLayout(pnlBackToBook);
    bar->setContentsMargins(4, 4, 4, 4);
    btnBackToBook = new QPushButton(pnlBackToBook);
    btnBackToBook->setObjectName(QStringLiteral("btnBackToBook"));
    // Follows a change of the language while it is shown.
    TKvTranslator::Register(btnBackToBook, QStringLiteral("Zpět do knihy"));
    connect(btnBackToBook, &QPushButton::clicked, this, &TTHTML5NewReaderWinForm::BackToBook);
    bar->addWidget(btnBackToBook);
    bar->addStretch();
    pnlBackToBook->hide();
    layout->addWidget(pnlBackToBook);
    // A transient line rather than a dialog: the reader goes on reading. It may carry one
    // command (a PDF the page embeds, opened only when the user asks).
    pnlNotice = new QWidget(this);
    pnlNotice->setObjectName(QStringLiteral("pnlNotice"));
    pnlNotice->setAttribute(Qt::WA_StyledBackground);
    pnlNotice->setStyleSheet(
        QStringLiteral("#pnlNotice { background: #fff4c2; } QLabel { color: #000000; }"));
    auto* noticeRow = new QHBoxLayout(pnlNotice);
    noticeRow->setContentsMargins(8, 4, 8, 4);
    lblNotice = new QLabel(pnlNotice);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setWordWrap(true);
    noticeRow->addWidget(lblNotice, 1);
    btnNoticeOpen = new QPushButton(pnlNotice);
    btnNoticeOpen->setObjectName(QStringLiteral("btnNoticeOpen"));
    TKvTranslator::Register(btnNoticeOpen, QStringLiteral("Otevřít PDF"));
    // The path is copied before HideNotice clears FOfferedPdf; otherwise the button would find
    // nothing to open.
    connect(btnNoticeOpen, &QPushButton::clicked, this, [this] {
        const QString path = FOfferedPdf;
        HideNotice();
        if (!path.isEmpty())
            OpenPdf(path);
    });
    btnNoticeOpen->hide();
    noticeRow->addWidget(btnNoticeOpen);
    pnlNotice->hide();
    layout->addWidget(pnlNotice);
    // A single timer serves all notices: each ShowNotice restarts it, so a newer notice gets the
    // full time.
    FNoticeTimer = new QTimer(this);
    FNoticeTimer->setSingleShot(true);
    FNoticeTimer->setInterval(kNoticeMs);
    connect(FNoticeTimer, &QTimer::timeout, this, &TTHTML5NewReaderWinForm::HideNotice);
    // The book's own view. PopupViews tells popups apart from it by comparing against this
    // pointer.
    FMXChromium1 = new QWebEngineView(this);
    FMXChromium1->setObjectName(QStringLiteral("FMXChromium1"));
    UseOwnContextMenu(FMXChromium1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(FMXChromium1, 1);
    // The panel starts hidden and is toggled from the context menu. An activated entry is flashed,
    // loading its file if needed, and AnnotationsChanged hands the panel the current list.
    FAnnotationPanel = new TAnnotationPanel(TAnnotationList::TPlaces::Files, this);
    FAnnotationPanel->setObjectName(QStringLiteral("annotationPanel"));
    FAnnotationPanel->setFixedWidth(300);
    FAnnotationPanel->hide();
    connect(FAnnotationPanel, &TAnnotationPanel::Activated, this,
            [this](const TAnnotation& AAnnotation) { ShowAnnotation(AAnnotation.Id); });
    connect(this, &TTHTML5NewReaderWinForm::AnnotationsChanged, FAnnotationPanel,
            [this] { FAnnotationPanel->SetAnnotations(FAnnotations); });
    row->addWidget(FAnnotationPanel);
    layout->addLayout(row, 1);
}

TTHTML5NewReaderWinForm::~TTHTML5NewReaderWinForm()
{
    FinishReader();
    // Pages go before the interceptor they use.
    for (QWebEngineView* popup : PopupViews())
        delete popup;
    // FPage and the interceptor are both children of this window. Deleting the view and then FPage
    // here makes the page go before the base destructor removes the remaining children.
    delete FMXChromium1;
    FMXChromium1 = nullptr;
    delete FPage;
    FPage = nullptr;
}

void TTHTML5NewReaderWinForm::ShowBook(int ABookID)
{
    // The extension is set before the base ShowBook. FBookFN is then reset to index plus this
    // extension inside the folder of the file the base class set.
    FBookExt = QStringLiteral(".html");
    THTML5NewCustomReaderForm::ShowBook(ABookID);
    const QString bookDir = QFileInfo(FBookFN).absolutePath();
    FBookFN = bookDir + QStringLiteral("/index") + FBookExt;
    FFileGuard = TBookFileGuard(bookDir);
    // A path from elsewhere (the text index) opens only when it stays inside the folder.
    if (const QString start = FTarget ? FFileGuard.StartFile(FTarget->File) : QString();
        !start.isEmpty())
        FBookFN = start;
    // The interceptor and the trail get the new guard here, before the browser is created on the
    // first show.
    FInterceptor->SetGuard(FFileGuard);
    FTrail = THtml5BookTrail(FFileGuard);
    LoadAnnotations();
    FAnnotationPanel->SetAnnotations(FAnnotations);
    FAnnotationPanel->SetCitation(TCitation::Csn690(TCitationSource::FromRecord(FBookMetaData)),
                                  FBookMetaData.Name());
    // Chosen before the first show, because CreateBrowser builds the open-book script from it.
    FChapterType =
        FBookMetaData.Encrypted() == 0 ? QStringLiteral("readable") : QStringLiteral("secured");
    // Screen readers name the page after the publication, as the window's caption does.
    FMXChromium1->setAccessibleName(windowTitle());
    show();
}

void TTHTML5NewReaderWinForm::ShowTarget(const TReaderTarget& ATarget)
{
    FTarget = ATarget;
    // Before the browser exists, ShowBook and its creation start at the target.
    if (!FPage)
        return;
    const QString start = FFileGuard.StartFile(ATarget.File);
    const QUrl url = QUrl::fromLocalFile(
        start.isEmpty() ? FFileGuard.BookDir() + QStringLiteral("/index") + FBookExt : start);
    // Query and fragment are ignored in the comparison. When the page already shows that file,
    // only the word is searched: at once if loading has ended, otherwise by loadFinished.
    if (FPage->url().adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) != url)
        FPage->setUrl(url); // found once loaded
    else if (!FLoading)
        FindTarget();
}

void TTHTML5NewReaderWinForm::FindTarget()
{
    // Only the first word of the target is searched. The target is cleared before the search, so a
    // later loadFinished does not search again.
    const QString word = FTarget ? FTarget->Words.value(0) : QString();
    FTarget.reset();
    if (!FPage || word.isEmpty())
        return;
    QPointer<TTHTML5NewReaderWinForm> self(this);
    // The window may be gone when the engine answers; the QPointer keeps the callback from
    // touching it then.
    FPage->findText(word, {}, [self, word](const QWebEngineFindTextResult& AResult) {
        if (self)
            self->NoteTargetShown(word, AResult.numberOfMatches());
    });
}

QList<QWebEngineView*> TTHTML5NewReaderWinForm::PopupViews() const
{
    QList<QWebEngineView*> views;
    // Only direct children count; BrowserBeforePopup makes each popup view with this window as
    // parent.
    for (QWebEngineView* view :
         findChildren<QWebEngineView*>(QString(), Qt::FindDirectChildrenOnly))
        if (view != FMXChromium1)
            views.append(view);
    return views;
}

QList<QWebEnginePage*> TTHTML5NewReaderWinForm::BookPages() const
{
    // The book's page first, then each popup's page; this is the set that every script change
    // reaches.
    QList<QWebEnginePage*> pages;
    if (FPage)
        pages.append(FPage);
    for (QWebEngineView* view : PopupViews())
        pages.append(view->page());
    return pages;
}

void TTHTML5NewReaderWinForm::showEvent(QShowEvent* AEvent)
{
    THTML5NewCustomReaderForm::showEvent(AEvent);
    FormShow();
}

void TTHTML5NewReaderWinForm::FormShow()
{
    // The browser is created once, on the first show after a book file is known; later shows do
    // nothing.
    if (FBrowserCreated || FBookFN.isEmpty())
        return;
    FBrowserCreated = true;
    CreateBrowser();
}

THtml5ReaderPage* TTHTML5NewReaderWinForm::NewPage(QObject* AParent)
{
    auto* page = new THtml5ReaderPage(TWebEngineSetup::Profile(), AParent);
    QWebEngineSettings* settings = page->settings();
    // Book files may read local files and remote addresses and may open windows; each such load
    // still passes the interceptor and the navigation check.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Every other scheme (mailto: and the like) comes to the navigation check below, which
    // decides what reaches the system; the engine itself hands none over.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    // One interceptor is shared by every page built here, the main page and popups alike.
    page->setUrlRequestInterceptor(FInterceptor);
    // The bridge runs in the page's main world from document creation. The open-book script runs
    // in the application world once loading is done.
    ReplaceScript(page->scripts(), kBridgeScript, THtml5FrameBridge::FrameScript(FBridgeToken),
                  QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld);
    // Which frame is the book's is decided where the page's scripts cannot interfere.
    ReplaceScript(page->scripts(), kOpenBookScript, FOpenBookScript, QWebEngineScript::Deferred,
                  QWebEngineScript::ApplicationWorld);
    ReplaceScript(page->scripts(), kThemeScript, THtml5ReadingTheme::FrameScript(FTheme),
                  QWebEngineScript::DocumentCreation, THtml5ReadingTheme::World);
    ReplaceScript(page->scripts(), kAnnotationScript,
                  THtml5Annotations::FrameScript(FAnnotationToken, BookDirUrl(FFileGuard.BookDir()),
                                                 THtml5Annotations::ByFile(FAnnotations)),
                  QWebEngineScript::DocumentCreation, THtml5Annotations::World);
    // Navigation and console messages of every page built here, popups included, come to this
    // window.
    page->OnNavigation = [this](const QUrl& AUrl, bool AIsMainFrame) {
        return BrowserNavigation(AUrl, AIsMainFrame);
    };
    page->OnConsoleMessage = [this](const QString& AMessage) {
        return BrowserConsoleMessage(AMessage);
    };
    connect(page, &QWebEnginePage::newWindowRequested, this,
            &TTHTML5NewReaderWinForm::BrowserBeforePopup);
    // Page dialogs are titled after the window's caption at the moment the page is made.
    page->DialogTitle = windowTitle();
    return page;
}

void TTHTML5NewReaderWinForm::CreateBrowser()
{
    // Built before the page, so that NewPage installs the current open-book script.
    FOpenBookScript = OpenBookFrameScript();
    FPage = NewPage(this);
    connect(FPage, &QWebEnginePage::urlChanged, this,
            &TTHTML5NewReaderWinForm::MainFrameUrlChanged);
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FLoading = true; });
    // A failed load keeps the target for the next load. A pending flash is taken and cleared by
    // std::exchange whether or not the load succeeded, so it runs at most once.
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool AOk) {
        FLoading = false;
        if (AOk && FTarget)
            FindTarget();
        if (const qint64 flash = std::exchange(FFlashAfterLoad, 0))
            FlashAnnotation(flash, false);
    });
    connect(FPage, &QWebEnginePage::selectionChanged, this, [this] {
        // The annotate shortcuts follow the book page's selection only. They also need a book id
        // other than 0 and dmMain.
        const bool selected = FPage->hasSelection() && BookID() != 0 && dmMain;
        for (QAction* action : FAnnotateActions)
            action->setEnabled(selected);
    });
    FMXChromium1->setPage(FPage);
    FMXChromium1->setUrl(QUrl::fromLocalFile(FBookFN));
}

QString TTHTML5NewReaderWinForm::OpenBookFrameScript() const
{
    TOpenBookScript::TInputs in;
    in.PackageKey = TAppConfig::PackageKey();
    in.ChapterType = FChapterType;
    // Each input falls back when its source is missing. Without dmMain the user default returns
    // its default and the language is empty; without PlatformExt the build is 0.
    in.UserDefault = [](const QString& AKey, const QString& ADefault) {
        return dmMain ? dmMain->GetValueFromUserDefaults(AKey, ADefault) : ADefault;
    };
    in.AppBuild = PlatformExt ? PlatformExt->GetAppBuild() : 0;
    in.LanguageCode = dmMain ? dmMain->LanguageCode() : QString();
    return TOpenBookScript::FrameScript(TOpenBookScript::Arguments(FBookMetaData, in),
                                        BookDirUrl(FFileGuard.BookDir()));
}

void TTHTML5NewReaderWinForm::UpdateOpenBookScript()
{
    // Read at every navigation, so that a frame loaded after a sign-in or sign-out gets the
    // user's data as it is then.
    const QString source = OpenBookFrameScript();
    // Unchanged data leaves every page's scripts as they are. A change replaces the script on the
    // book page and on every popup.
    if (source == FOpenBookScript)
        return;
    FOpenBookScript = source;
    const QList<QWebEnginePage*> pages = BookPages();
    for (QWebEnginePage* page : pages)
        ReplaceScript(page->scripts(), kOpenBookScript, source, QWebEngineScript::Deferred,
                      QWebEngineScript::ApplicationWorld);
}

void TTHTML5NewReaderWinForm::SetTheme(TPageTheme ATheme)
{
    // The choice is saved even when it equals the current theme; only a real change touches the
    // pages.
    if (dmMain)
        dmMain->WriteIniInt(kThemeSection, kThemeKey, int(ATheme));
    if (ATheme == FTheme)
        return;
    FTheme = ATheme;
    const QList<QWebEnginePage*> pages = BookPages();
    for (QWebEnginePage* page : pages) {
        // Documents made from now on start with it; those shown switch now.
        ReplaceScript(page->scripts(), kThemeScript, THtml5ReadingTheme::FrameScript(FTheme),
                      QWebEngineScript::DocumentCreation, THtml5ReadingTheme::World);
        page->runJavaScript(THtml5ReadingTheme::ChangeScript(FTheme), THtml5ReadingTheme::World);
    }
}

bool TTHTML5NewReaderWinForm::BrowserNavigation(const QUrl& AUrl, bool AIsMainFrame)
{
    // The order matters. A host URL is refused and handled by HandleURL; then the book folder
    // decides; then only schemes the browser shows may load. The open-book script is refreshed
    // just before a load is allowed.
    if (HandleURL(AUrl.toString(QUrl::FullyEncoded), false))
        return false;
    if (!BookFileNavigation(AUrl, AIsMainFrame))
        return false;
    if (!IsBrowserScheme(AUrl))
        return false;
    UpdateOpenBookScript();
    return true;
}

bool TTHTML5NewReaderWinForm::BookFileNavigation(const QUrl& AUrl, bool AIsMainFrame)
{
    // Show lets the load go on. Outside refuses it with a notice. OpenPdf opens a PDF window or
    // offers the file. HandOver queues the question about opening the file outside the
    // application.
    switch (THtml5Navigation::Decide(FFileGuard, AUrl)) {
    case THtml5Navigation::TKind::Show:
        return true;
    case THtml5Navigation::TKind::Outside:
        qCInfo(lcHtml5Reader) << "link refused outside the publication:" << AUrl.toString();
        ShowNotice(Tr("Odkaz vede mimo publikaci."));
        return false;
    case THtml5Navigation::TKind::OpenPdf: {
        const QString path = AUrl.toLocalFile();
        // A frame's own load (an embedded document, an address the page's script gave a frame)
        // opens no window by itself: the frame stays empty and the user is offered the file.
        if (!AIsMainFrame) {
            OfferPdf(path);
            return false;
        }
        // Not inside the browser's callback, which waits for the answer.
        QTimer::singleShot(0, this, [this, path] { OpenPdf(path); });
        return false;
    }
    case THtml5Navigation::TKind::HandOver: {
        THtml5LinkAction action;
        action.Kind = THtml5LinkAction::TKind::AskOpenDocument;
        // Query and fragment are dropped from the target that may go to the system. The full
        // address stays the action's URL for UrlActionDone.
        QUrl target = AUrl;
        target.setQuery(QString());
        target.setFragment(QString());
        action.Target = target.toString(QUrl::FullyEncoded);
        QueueAction(action, AUrl.toString(QUrl::FullyEncoded));
        return false;
    }
    }
    // Reached only for a kind the switch does not list; such a navigation is refused.
    return false;
}

void TTHTML5NewReaderWinForm::OpenPdf(const QString& APath)
{
    // A file of the book, not a publication: no registry, no saved page, titled by its name.
    auto* reader = new TPDFReaderForm;
    reader->setObjectName(QStringLiteral("bookPdfReader"));
    reader->setWindowTitle(QFileInfo(APath).fileName());
    connect(this, &QObject::destroyed, reader, &QObject::deleteLater);
    reader->OpenBookFile(APath, 1);
    emit PdfOpened(reader);
}

void TTHTML5NewReaderWinForm::ShowNotice(const QString& AText)
{
    // A plain notice drops any earlier PDF offer and hides its button.
    FOfferedPdf.clear();
    btnNoticeOpen->hide();
    lblNotice->setText(AText);
    pnlNotice->show();
    FNoticeTimer->start();
}

void TTHTML5NewReaderWinForm::OfferPdf(const QString& APath)
{
    qCInfo(lcHtml5Reader) << "embedded PDF offered, not opened:" << APath;
    FOfferedPdf = APath;
    // The page address is stored without its fragment, so moving within the page keeps the offer
    // while loading another page hides it.
    if (FPage)
        FOfferPage = FPage->url().adjusted(QUrl::RemoveFragment);
    QString text = Tr("Stránka obsahuje dokument PDF „%s“.");
    // The file name replaces every %s in the translated text.
    text.replace(QLatin1String("%s"), QFileInfo(APath).fileName());
    lblNotice->setText(text);
    btnNoticeOpen->show();
    // Stays while its page is shown: the user may want it later.
    FNoticeTimer->stop();
    pnlNotice->show();
}

void TTHTML5NewReaderWinForm::HideNotice()
{
    FNoticeTimer->stop();
    FOfferedPdf.clear();
    btnNoticeOpen->hide();
    pnlNotice->hide();
}

void TTHTML5NewReaderWinForm::MainFrameUrlChanged(const QUrl& AUrl)
{
    // An offer belongs to the page that embeds the file.
    if (!FOfferedPdf.isEmpty() && AUrl.adjusted(QUrl::RemoveFragment) != FOfferPage)
        HideNotice();
    // The trail records each main-frame address; the back bar is shown exactly while the trail
    // says the frame is outside the book.
    FTrail.MainFrameAt(AUrl);
    pnlBackToBook->setVisible(FTrail.OutsideBook());
}

void TTHTML5NewReaderWinForm::BackToBook()
{
    // Does nothing until the trail has seen a book page.
    if (FPage && FTrail.LastBookPage().isValid())
        FPage->setUrl(FTrail.LastBookPage());
}

void TTHTML5NewReaderWinForm::UseOwnContextMenu(QWebEngineView* AView)
{
    // The engine's own menu is English and offers what makes no sense in a book.
    AView->setContextMenuPolicy(Qt::CustomContextMenu);
    // A fresh menu is built for every request and deletes itself when closed. The view is the
    // connection's context, so requests stop with it.
    connect(AView, &QWidget::customContextMenuRequested, AView, [this, AView](const QPoint& APos) {
        QMenu* menu = CreateContextMenu(AView);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(AView->mapToGlobal(APos));
    });
}

QMenu* TTHTML5NewReaderWinForm::CreateContextMenu(QWidget* AParent)
{
    auto* view = qobject_cast<QWebEngineView*>(AParent);
    // A popup's view gives its own page; any other parent falls back to the book page.
    QWebEnginePage* target = view && view->page() ? view->page() : FPage;
    auto* menu = new QMenu(AParent);
    menu->setObjectName(QStringLiteral("pageMenu"));
    const struct
    {
        QWebEnginePage::WebAction Action;
        const char* Text;
    } entries[] = {{QWebEnginePage::Back, "Zpět"},
                   {QWebEnginePage::Forward, "Vpřed"},
                   {QWebEnginePage::Copy, "Kopírovat"},
                   {QWebEnginePage::SelectAll, "Vybrat vše"}};
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(Tr(entry.Text));
        const QWebEnginePage::WebAction webAction = entry.Action;
        // Each entry copies the enabled state the engine's action has when the menu opens.
        if (target)
            action->setEnabled(target->action(webAction)->isEnabled());
        // The page is held by a QPointer, so triggering after the page is gone does nothing.
        QPointer<QWebEnginePage> page(target);
        connect(action, &QAction::triggered, this, [page, webAction] {
            if (page)
                page->triggerAction(webAction);
        });
    }
    // Highlight and note entries appear only in the book page's menu.
    if (target == FPage)
        AddAnnotationActions(menu);
    // The reading theme, for the book and its windows alike.
    QMenu* themes = menu->addMenu(Tr("Vzhled"));
    themes->setObjectName(QStringLiteral("themeMenu"));
    // The group makes the theme entries exclusive; the current theme starts checked.
    auto* group = new QActionGroup(themes);
    for (const TPageThemes::TChoice& item : TPageThemes::Choices) {
        QAction* action = themes->addAction(Tr(item.Caption));
        action->setObjectName(QLatin1String(item.ObjectName));
        action->setCheckable(true);
        action->setChecked(item.Theme == FTheme);
        group->addAction(action);
        const TPageTheme theme = item.Theme;
        connect(action, &QAction::triggered, this, [this, theme] { SetTheme(theme); });
    }
    // The reader's own panel: not in the menus of popup windows.
    if (target == FPage && BookID() != 0 && dmMain) {
        QAction* panel = menu->addAction(Tr("Zvýraznění a poznámky"));
        panel->setObjectName(QStringLiteral("actAnnotationPanel"));
        panel->setCheckable(true);
        panel->setChecked(FAnnotationPanel->isVisible());
        // Toggling shows or hides the panel directly, with no other state kept.
        connect(panel, &QAction::toggled, FAnnotationPanel, &QWidget::setVisible);
    }
    // The publication's references; a book has no page numbers to cite.
    if (BookID() != 0) {
        QAction* cite = menu->addAction(Tr("Citovat"));
        cite->setObjectName(QStringLiteral("actCite"));
        connect(cite, &QAction::triggered, this, [this] {
            (new TfrmCitation(TCitationSource::FromRecord(BookMetaData()), this))->open();
        });
    }
    return menu;
}

bool TTHTML5NewReaderWinForm::BrowserConsoleMessage(const QString& AMessage)
{
    qint64 annotation = 0;
    // Annotation reports, carrying their own token, are tried first. A matching one opens the note
    // editor after this callback returns, and the message counts as consumed.
    if (THtml5Annotations::ParseOpenReport(FAnnotationToken, AMessage, annotation)) {
        // Not inside the engine's callback.
        QTimer::singleShot(0, this, [this, annotation] { EditAnnotation(annotation); });
        return true;
    }
    QString name;
    QString url;
    // Popup reports carry the bridge token; any other message is left unconsumed.
    if (!THtml5FrameBridge::ParsePopupReport(FBridgeToken, AMessage, name, url))
        return false;
    // Each report appends its address and frame name. Beyond kPopupMemory the oldest go; for
    // example, the 17th report removes the first.
    FPopupOpeners.append({QUrl(url), name});
    while (FPopupOpeners.size() > kPopupMemory)
        FPopupOpeners.removeFirst();
    return true;
}

QString TTHTML5NewReaderWinForm::PopupOpenerName(const QUrl& AUrl)
{
    // The search runs from the newest report back, so for a repeated address the most recent
    // opener wins. The entry it returns is removed, so one report serves one popup only.
    for (int i = FPopupOpeners.size() - 1; i >= 0; --i) {
        if (FPopupOpeners[i].first == AUrl) {
            const QString name = FPopupOpeners[i].second;
            FPopupOpeners.removeAt(i);
            return name;
        }
    }
    // Not reported: treated as the main frame's, whose links are asked about.
    return QString();
}

void TTHTML5NewReaderWinForm::BrowserBeforePopup(QWebEngineNewWindowRequest& ARequest)
{
    const QUrl url = ARequest.requestedUrl();
    // An empty name makes the popup external. This covers a popup no frame reported as well as one
    // reported from an unnamed frame.
    const bool external = PopupOpenerName(url).isEmpty();
    qCDebug(lcHtml5Reader) << "popup" << url << "external" << external;
    if (HandleURL(url.toString(QUrl::FullyEncoded), external))
        return; // not opened
    // A window for a scheme the browser does not show would stay empty.
    // A new window is a top-level navigation, as the user's link in the main frame.
    if (!BookFileNavigation(url, true) || !IsBrowserScheme(url))
        return;
    // Left to the browser: a plain window of its own, closed with the reader.
    auto* view = new QWebEngineView(this);
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("popup"));
    UseOwnContextMenu(view);
    THtml5ReaderPage* page = NewPage(view);
    view->setPage(page);
    ARequest.openIn(page);
    const QRect geometry = ARequest.requestedGeometry();
    // The requested size is used only when it is valid and non-empty; otherwise 800 by 600.
    view->resize(geometry.isValid() && !geometry.isEmpty() ? geometry.size() : QSize(800, 600));
    view->show();
    emit PopupOpened(view);
}

void TTHTML5NewReaderWinForm::ExecuteJS(const QString& AScript)
{
    // Without a page or a recorded frame, the script is dropped.
    if (!FPage || FFrameForJS.isEmpty())
        return;
    // The bridge wraps the script with its token and the requesting frame's address.
    FPage->runJavaScript(THtml5FrameBridge::PostScript(FBridgeToken, FFrameForJS, AScript));
}

int TTHTML5NewReaderWinForm::ShownVersion() const
{
    // A positive DVersion wins over Version. For example, DVersion 3 and Version 5 give 3, while
    // DVersion 0 gives 5.
    return FBookMetaData.DVersion() > 0 ? FBookMetaData.DVersion() : FBookMetaData.Version();
}

void TTHTML5NewReaderWinForm::LoadAnnotations()
{
    // Nothing is loaded for book id 0 or without dmMain; the annotation list then stays as it was.
    if (!dmMain || FBookID == 0)
        return;
    FBookFiles = THtml5Annotations::BookFiles(FFileGuard.BookDir());
    FAnnotations = TAnnotations::Of(dmMain->Db(), FBookID);
    const int version = ShownVersion();
    const bool stale =
        std::any_of(FAnnotations.begin(), FAnnotations.end(),
                    [version](const TAnnotation& A) { return A.Version != version; });
    if (!stale)
        return;
    // Another version's places mean nothing here: none is drawn until all are placed again.
    const QList<TAnnotation> placed = FAnnotations;
    FAnnotations.clear();
    for (const TAnnotation& a : placed)
        if (a.Version == version)
            FAnnotations.append(a);
    // A text reader that is still running is deleted and a new one started, so only the newest
    // result places annotations.
    delete FBookText;
    FBookText = new THtml5BookText(FFileGuard, FBookFiles, this);
    connect(FBookText, &THtml5BookText::Finished, this, [this](const QList<QString>& ATexts) {
        // The file list is taken before deleteLater. FBookText is cleared before placing, so a
        // later LoadAnnotations does not delete it a second time.
        const QStringList files = FBookText->Files();
        FBookText->deleteLater();
        FBookText = nullptr;
        PlaceAnnotations(ATexts, files);
    });
    FBookText->Start();
}

void TTHTML5NewReaderWinForm::PlaceAnnotations(const QList<QString>& ATexts,
                                               const QStringList& AFiles)
{
    if (!dmMain)
        return;
    // Reanchor stores the places it finds under the shown version and returns how many it found.
    // AnnotationsStored then reloads every annotation from the database.
    const int found = TAnnotations::Reanchor(dmMain->Db(), FBookID, ShownVersion(), ATexts, AFiles);
    AnnotationsStored();
    qCInfo(lcHtml5Reader) << "annotations placed in version" << ShownVersion() << ":" << found
                          << "of" << FAnnotations.size() << "found";
}

void TTHTML5NewReaderWinForm::AnnotationsStored()
{
    // dmMain is not checked here; every caller checks it first.
    FAnnotations = TAnnotations::Of(dmMain->Db(), FBookID);
    // Pages are updated before the signal, so the panel and the pages get the same list.
    AnnotationsToPages();
    emit AnnotationsChanged();
}

void TTHTML5NewReaderWinForm::AnnotationsToPages()
{
    // On each page the annotation script is replaced for documents created later, and the update
    // script is run for the document shown now. Both use the same per-file grouping.
    const QJsonObject byFile = THtml5Annotations::ByFile(FAnnotations);
    const QList<QWebEnginePage*> pages = BookPages();
    for (QWebEnginePage* page : pages) {
        ReplaceScript(page->scripts(), kAnnotationScript,
                      THtml5Annotations::FrameScript(FAnnotationToken,
                                                     BookDirUrl(FFileGuard.BookDir()), byFile),
                      QWebEngineScript::DocumentCreation, THtml5Annotations::World);
        page->runJavaScript(THtml5Annotations::UpdateScript(byFile), THtml5Annotations::World);
    }
}

void TTHTML5NewReaderWinForm::SaveAnnotation(TAnnotation& AAnnotation)
{
    if (!dmMain)
        return;
    TAnnotations::Save(dmMain->Db(), AAnnotation);
    AnnotationsStored();
}

void TTHTML5NewReaderWinForm::Annotate(int AColour, bool ANote)
{
    if (!FPage || !dmMain || FBookID == 0)
        return;
    QPointer<TTHTML5NewReaderWinForm> self(this);
    // The selection is read in the annotations' world. The callback checks the window, parses the
    // result against the folder guard and gives up when the selection is unusable.
    FPage->runJavaScript(THtml5Annotations::CaptureScript(), THtml5Annotations::World,
                         [self, AColour, ANote](const QVariant& AValue) {
                             if (!self)
                                 return;
                             const auto capture =
                                 THtml5Annotations::ParseCapture(AValue, self->FFileGuard);
                             if (!capture)
                                 return;
                             // A new annotation carries the shown version and an empty note. A
                             // note opens the dialog instead of saving, so only the dialog's OK
                             // stores it.
                             TAnnotation a = THtml5Annotations::NewAnnotation(
                                 self->FBookID, self->ShownVersion(), self->FBookFiles, *capture,
                                 AColour, QString());
                             if (ANote)
                                 self->OpenNoteDialog(a);
                             else
                                 self->SaveAnnotation(a);
                         });
}

void TTHTML5NewReaderWinForm::EditAnnotation(qint64 AId)
{
    // Only an annotation in the drawn list can be edited; an unknown id does nothing.
    for (const TAnnotation& a : FAnnotations)
        if (a.Id == AId)
            return OpenNoteDialog(a);
}

QDialog* TTHTML5NewReaderWinForm::NoteDialog() const
{
    return findChild<QDialog*>(QStringLiteral("annotationNote"), Qt::FindDirectChildrenOnly);
}

void TTHTML5NewReaderWinForm::OpenNoteDialog(const TAnnotation& AAnnotation)
{
    // At most one note dialog exists: an earlier one, found by its object name, is deleted first.
    delete NoteDialog();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("annotationNote"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Tr("Poznámka"));
    auto* layout = new QVBoxLayout(dialog);
    auto* quote = new QLabel(dialog);
    quote->setObjectName(QStringLiteral("lblQuote"));
    quote->setWordWrap(true);
    quote->setTextFormat(Qt::PlainText);
    const QString exact = AAnnotation.Quote.Exact.simplified();
    // The quote is whitespace-collapsed and cut to 300 characters plus an ellipsis; for example, a
    // 450-character quote shows only its first 300.
    quote->setText(
        QStringLiteral("„%1“").arg(exact.size() > 300 ? exact.left(300) + QChar(0x2026) : exact));
    layout->addWidget(quote);
    auto* note = new QPlainTextEdit(dialog);
    note->setObjectName(QStringLiteral("edNote"));
    note->setPlainText(AAnnotation.Note);
    layout->addWidget(note);
    auto* colour = new QComboBox(dialog);
    colour->setObjectName(QStringLiteral("cbColour"));
    for (int i = 0; i < THtml5Annotations::Colours; ++i) {
        QPixmap swatch(16, 16);
        swatch.fill(TAnnotationList::Colour(i));
        colour->addItem(QIcon(swatch), TAnnotationList::ColourName(i));
    }
    // The combo's index is the colour number, since the items are added for 0 up to Colours - 1 in
    // order.
    colour->setCurrentIndex(AAnnotation.Colour);
    layout->addWidget(colour);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Zrušit"));
    // Delete is offered only for a stored annotation, one whose Id is not 0. It rejects the dialog
    // before removing, so the accepted handler never saves it.
    if (AAnnotation.Id != 0) {
        QPushButton* remove = buttons->addButton(Tr("Smazat"), QDialogButtonBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("btnDelete"));
        const qint64 id = AAnnotation.Id;
        connect(remove, &QPushButton::clicked, dialog, [this, dialog, id] {
            dialog->reject();
            RemoveAnnotation(id);
        });
    }
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The annotation is captured by value; OK saves a copy with the trimmed note and the chosen
    // colour. For a new annotation this is its first save.
    connect(dialog, &QDialog::accepted, this, [this, AAnnotation, note, colour] {
        TAnnotation a = AAnnotation;
        a.Note = note->toPlainText().trimmed();
        a.Colour = colour->currentIndex();
        SaveAnnotation(a);
    });
    dialog->resize(420, 260);
    // open() returns at once; the dialog deletes itself when closed.
    dialog->open();
    note->setFocus();
}

void TTHTML5NewReaderWinForm::RemoveAnnotation(qint64 AId)
{
    if (!dmMain)
        return;
    // Only an id in the drawn list is removed. A copy goes on the undo stack before the list is
    // reloaded.
    for (const TAnnotation& a : FAnnotations) {
        if (a.Id != AId)
            continue;
        TAnnotations::Remove(dmMain->Db(), AId);
        FRemoved.append(a);
        FUndoRemove->setEnabled(true);
        AnnotationsStored();
        return;
    }
}

void TTHTML5NewReaderWinForm::UndoRemove()
{
    if (FRemoved.isEmpty() || !dmMain)
        return;
    // Undo restores the newest removal first; the action stays enabled while older removals
    // remain.
    const TAnnotation a = FRemoved.takeLast();
    FUndoRemove->setEnabled(!FRemoved.isEmpty());
    TAnnotations::Restore(dmMain->Db(), a);
    AnnotationsStored();
}

void TTHTML5NewReaderWinForm::ShowAnnotation(qint64 AId)
{
    FlashAnnotation(AId, true);
}

void TTHTML5NewReaderWinForm::FlashAnnotation(qint64 AId, bool AOpenFile)
{
    QString file;
    for (const TAnnotation& a : FAnnotations)
        if (a.Id == AId && a.Found)
            file = a.File;
    // Without a page, a found file, or a file the guard accepts, the result is reported at once as
    // not shown.
    if (!FPage || file.isEmpty() || FFileGuard.StartFile(file).isEmpty()) {
        emit AnnotationShown(AId, false);
        return;
    }
    QPointer<TTHTML5NewReaderWinForm> self(this);
    FPage->runJavaScript(THtml5Annotations::FlashScript(file, AId), THtml5Annotations::World,
                         [self, AId, AOpenFile, file](const QVariant& AShown) {
                             if (!self)
                                 return;
                             // A successful flash, or a call that may not open the file, is
                             // reported as it is. Otherwise the file is loaded and loadFinished
                             // retries through FFlashAfterLoad. The retry passes false, so a
                             // second miss is reported instead of loading again.
                             if (AShown.toBool() || !AOpenFile || !self->FPage) {
                                 emit self->AnnotationShown(AId, AShown.toBool());
                                 return;
                             }
                             self->FFlashAfterLoad = AId;
                             self->FPage->setUrl(
                                 QUrl::fromLocalFile(self->FFileGuard.StartFile(file)));
                         });
}

void TTHTML5NewReaderWinForm::AddAnnotationActions(QMenu* AMenu)
{
    if (!dmMain || BookID() == 0)
        return;
    // Only for text the book lets select: a page of canvases offers nothing.
    if (FPage && FPage->hasSelection()) {
        QMenu* highlight = AMenu->addMenu(Tr("Zvýraznit"));
        highlight->setObjectName(QStringLiteral("highlightMenu"));
        for (int colour = 0; colour < THtml5Annotations::Colours; ++colour) {
            // The menu reuses the actions that carry the shortcuts, renamed and given swatches
            // here, and enables them because of the selection check above.
            QAction* action = FAnnotateActions[colour];
            action->setText(TAnnotationList::ColourName(colour));
            QPixmap swatch(16, 16);
            swatch.fill(TAnnotationList::Colour(colour));
            action->setIcon(QIcon(swatch));
            action->setEnabled(true);
            highlight->addAction(action);
        }
        QAction* note = FAnnotateActions.last();
        note->setText(Tr("Poznámka"));
        note->setEnabled(true);
        AMenu->addAction(note);
    }
    if (CanUndoRemove()) {
        FUndoRemove->setText(Tr("Vrátit smazání"));
        AMenu->addAction(FUndoRemove);
    }
}
