// The main window: the library grid with its search field, category button and view tabs, the
// sign-in and refresh buttons, and the registry of open reader windows. Creating it creates the
// data module (a database that cannot be opened ends the program), builds the grid from the
// local catalogue and starts the refresh from the service. Background jobs reach it through
// TLibraryHost.
#pragma once

#include "net/LibraryHost.h"
#include "readers/ReaderHost.h"
#include "ui/LibraryModel.h"
#include "ui/TileList.h"

#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>

#include <memory>

#include <functional>

class QLabel;
class QLineEdit;
class QModelIndex;
class TCoverCache;
class TLibraryTextSearch;
class TTextSearchPanel;
struct TReaderTarget;
class QVariantAnimation;
class TKvButton2;
class TKvLang;
class TLibraryGrid;
class TLibraryModel;
class TLibraryRows;
class TRESTThread;
class TFtIndexer;
class TfrmCategory;
class TfrmCover;

class TfrmMain : public QMainWindow, public TLibraryHost, public TReaderHost
{
    Q_OBJECT

public:
    // A listing up to this long is read whole at start: a few milliseconds, and its count is
    // shown at once; a longer one shows its first rows first.
    static constexpr int WholeListingRows = 1000;
    explicit TfrmMain(QWidget* AParent = nullptr);
    ~TfrmMain() override;

    // False when the data module could not be created: the error was shown and the window must
    // not be shown; the program ends.
    bool IsCreated() const { return FCreated; }
    // Brings the window forward: restored when minimised, raised and activated.
    void BringToFront();

    // TLibraryHost
    void RefreshScrollBox() override;
    void ShowErrorAndLogout(const QString& AErrorString) override;
    void ShowServerError(const QString& AErrorString) override;
    void PrepareLoginButtons(bool AConnected) override;
    QString LastUserToken() const override;
    void SetLastUserToken(const QString& AToken) override;

    void RearrangeScrollBox();
    // The tab bar beside the grid's scroll bar, its two buttons sharing the width.
    void PlaceTabBar();
    void RefreshLogged(bool ARefreshFromServer);
    void RefreshFromServer();
    // True when the publication is stored locally; its detail then opens once the current
    // event has been handled.
    bool OpenBookDetail(int ABookId) override;
    bool DownloadBookAgain(int ABookId) override;
    void SetCategory(int ACategoryId, const QString& ACategoryName);
    int CategoryId() const { return FCategoryId; }
    int Filter() const { return FFilter; }
    QString Search() const { return FSearch; }

    // Open reader windows; a reader exposes its publication as the Qt property "BookID".
    QObject* FindReader(int ABookID) const override;
    void AddReader(QObject* AReader) override;
    void RemoveReader(QObject* AReader) override;

    TTileList& ButtonList() { return FButtonList; }
    TfrmCover* FindCover(int ABookId) const { return FButtonList.FindCover(ABookId); }
    TLibraryModel* LibraryModel() const { return FModel; }
    // Where the grid's rows come from (the catalogue's copy in memory, or the database).
    TLibraryRows* LibraryRows() const { return FRows; }
    TfrmCategory* CategoryPicker() const { return FfrmCategory; }
    // The search of the downloaded publications' text in place of the grid, or the grid again.
    void ShowTextSearch(bool AOn);
    bool IsTextSearchShown() const;
    TLibraryTextSearch* TextSearch() const { return FTextSearch; }
    // Opens a stored publication (a full version or a demo) at ATarget as its tile's command
    // opens it; the reader or nullptr.
    QObject* OpenAt(int ABookId, const TReaderTarget& ATarget);
    // The refresh button's turn, in degrees (0 at rest).
    qreal RefreshAngle() const { return FRefreshAngle; }
    // What the sign-in button opens (the sign-in dialog registers itself here).

    TKvLang* Lang1;
    QWidget* rctNavBar;
    QLabel* imgNavBarShadow;
    TKvButton2* kvbCategory;
    TKvButton2* kvbRefresh;
    TKvButton2* kvbLogin;
    TKvButton2* kvbAbout;
    TLibraryGrid* VertScrollBox1;
    QLabel* lblBookCount;
    QWidget* imgSearch;
    TKvButton2* kvbSearch;
    QLineEdit* edtSearch;
    TKvButton2* kvbSearchCancel;
    // Beside the search field: the text of the downloaded publications instead of the catalogue.
    TKvButton2* kvbTextSearch;
    TTextSearchPanel* pnlTextSearch;
    QWidget* rctTabBar;
    QWidget* rctTabBarBckg;
    TKvButton2* kvbLibrary;
    TKvButton2* kvbMyBooks;
    QLabel* imgLogo;

    // The rest of the start after the first paint: the grid filled, the sign-in state applied,
    // the refresh from the service and the update check started. Runs once; called on its own
    // after the first paint (or a second after showing), or by whoever needs it sooner.
    void FinishStart();
    bool IsStartFinished() const { return !FStartPending; }
    // The start's grid holds only its first screen while the rest of the rows is read in the
    // background; the count label stays empty meanwhile.
    bool IsGridPartial() const { return FGridPartial; }

signals:
    // The first time the window has been painted.
    void FirstPainted();
    // FinishStart has run.
    void StartFinished();
    // The start's first screen of tiles has been painted with their covers or names.
    void GridFilled();
    // The start's grid holds every row of its listing and the count label shows their number.
    void GridComplete();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void StartFullText();
    static constexpr int StartFullTextDelayMs = 3000;
    void FormResize();
    TfrmCover* TileForRow(int ARow);
    // The grid of the start: its first screen at once, the rest when read. False when the whole
    // listing is to be read here instead.
    bool StartFill(const QString& ASearch, int AOwn, int AIdCat);
    // The grid and the count label for every row of the library query.
    void ShowRows(QVector<TGridEntry> ARows);
    // The tile of a stored publication, made hidden when the grid shows none.
    TfrmCover* TileFor(int ABookId);
    void StartTextSearch();
    void TextHitActivated(const QModelIndex& AIndex);
    void StartConnectionTest();
    void ClientInfoReceived(TRESTThread* ASender);
    void CategoriesSynced();
    void edtSearchTyping();
    void kvbSearchCancel2Click();
    void kvbCategory2Click();
    void kvbLibrary2Click(TKvButton2* ASender);
    void kvbLoginClick();
    void kvbRefreshClick();
    void kvbAboutClick();
    void SetRefreshAngle(qreal AAngle);

    TTileList FButtonList;
    QList<QPointer<QObject>> FReaderList;
    // Keeps the full-text index of the downloaded publications in step, in the background.
    std::unique_ptr<TFtIndexer> FFullText;
    TLibraryTextSearch* FTextSearch = nullptr;
    TCoverCache* FTextCovers = nullptr;
    int FFilter = 0;
    QString FSearch;
    TfrmCategory* FfrmCategory = nullptr;
    int FCategoryId = -1;
    mutable QMutex FTokenMutex;
    QString FLastUserToken;

    TLibraryModel* FModel = nullptr;
    TLibraryRows* FRows = nullptr;
    QVariantAnimation* FRefreshTurn = nullptr;
    QImage FRefreshIcon;
    qreal FRefreshAngle = 0;
    bool FCreated = false;
    bool FShown = false;
    bool FPainted = false;
    bool FDeferGrid = false;      // during creation: RefreshScrollBox only notes that it is due
    bool FGridPending = false;    // a refresh noted and not yet made
    bool FStartPending = false;   // FinishStart has not run yet
    bool FStartFill = false;      // FinishStart is filling the grid
    bool FGridPartial = false;    // the grid holds the start's first screen only
    bool FCompletePending = true; // GridComplete has not been emitted yet
};
