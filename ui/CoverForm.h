// One publication of the library grid: its record, its cover (fetched when not stored yet),
// its display state (status ribbons, spinner, progress), its context menu and its detail
// dialog. The grid paints tiles; it creates one for a row when the row is first shown or acted
// on, and keeps it while it has a running job or an open dialog. Jobs hand results over with
// the tile as their context, so nothing reaches a tile that has been destroyed.
#pragma once

#include "ui/CoverRules.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class TBookMetaData;
class TCoverCommands;
class TCoverDetail;
class TGetCoverThread;
struct TReaderTarget;

class TfrmCover : public QObject
{
    Q_OBJECT

public:
    static constexpr int Width = 160;
    static constexpr int Height = 192;

    explicit TfrmCover(QObject* AOwner = nullptr);
    ~TfrmCover() override;

    int BookId() const { return FBookId; }
    // Stores the id and refreshes the tile.
    void SetBookId(int AValue);
    const TBookMetaData& BookMetaData() const { return *FBookMetaData; }
    TBookMetaData& BookMetaData() { return *FBookMetaData; }

    // Reloads the record and the cover and fetches a missing cover; nothing while downloading.
    void Refresh();
    void RefreshCover();
    void RefreshRibbons();
    void RefreshRibbon1InImg(QLabel* AImg) const;
    void RefreshRibbon2InImg(QLabel* AImg) const;
    // The cover job has ended, with or without success.
    void RefreshDCover();
    void SetProgressValue(int AValue);
    void PrepareCommands(bool AEnabled);
    void ShowBookDetail();
    void AfterDetailClose();

    bool IsDownloadidng() const { return !FgetBookTh.isNull(); }
    int DowType() const { return FDowType; }
    bool IsCoverLoading() const { return !FgetCoverTh.isNull(); }
    bool HasOpenDetail() const { return FfrmBookDetail != nullptr; }
    TCoverDetail* BookDetail() const { return FfrmBookDetail; }

    // A publication download has started: AThread runs it (any object that goes away when the
    // job has ended). The tile shows the download and disables the commands until then.
    void SetBookThread(QObject* AThread, int ADowType);
    // The download has ended: spinner and progress bar go (an open dialog shows the last state).
    void ShowDownloadStopped();
    // The download's result has been taken over: commands return, the kind is cleared.
    void DownloadEnded();
    // Stops the running download: its request ends, nothing is installed, an earlier version
    // stays, and the tile returns to its state once the job has gone.
    void StopDownload();

    // The publication commands (menu, detail dialog).
    void BuyBoook();
    void DownloadBook();
    void DownloadDemo();
    void UpdateBook();
    void UpdateDemo();
    void RemoveBook();
    void RemoveDemo();
    // The reader window, or nullptr.
    QObject* OpenBook();
    QObject* OpenDemo();
    // Opens the full version (or the demo) at ATarget, as OpenBook and OpenDemo open it.
    QObject* OpenAt(bool ADemo, const TReaderTarget& ATarget);
    // The download job's completion (on this thread); AError empty on success.
    void RefreshDVersion(const QString& AError, bool ADemo);
    TCoverCommands& Commands() { return *FCommands; }
    // A command waits for the service or the user: the grid keeps the tile.
    bool HasPendingCommand() const;

    // Display state for the grid.
    bool IsLoading() const { return FLoading; }
    bool IsProgressVisible() const { return FProgressVisible; }
    int ProgressValue() const { return FProgressValue; }
    int Ribbon() const { return FRibbon; } // -1 none
    bool IsRibbon2Visible() const { return FRibbon2Visible; }
    // A tile made only to open a detail from elsewhere: not shown in the grid.
    bool IsHiddenTile() const { return FHiddenTile; }
    void SetHiddenTile(bool AValue) { FHiddenTile = AValue; }
    // The grid was rebuilt while the tile was out of view: refresh when next shown.
    bool IsStale() const { return FStale; }
    void SetStale(bool AValue) { FStale = AValue; }

    // The context menu (made on first use) and its items.
    QMenu* PopupMenu1();
    QAction* MenuItem(TCoverCommand ACommand);
    QAction* miSepDemo();
    // "Zastavit stahování": shown while a download runs.
    QAction* miStopDownload();
    // Opens the context menu at AGlobalPos.
    void Popup(const QPoint& AGlobalPos);
    void PopupMenu1Popup();

    // Runs a command of the menu or the detail dialog (announced by CommandRequested first).
    void RunCommand(TCoverCommand ACommand);

signals:
    // The display state changed: repaint the cell.
    void Changed(int ABookId);
    // The cover file was written anew: decode it again.
    void CoverFileChanged(int ABookId);
    // A publication command was chosen (get, download, read, update, remove; demo too).
    void CommandRequested(TCoverCommand ACommand);

private:
    void StartCoverDownload();
    void CoverThreadTerminated();
    void BookThreadTerminated();

    int FBookId = 0;
    std::unique_ptr<TBookMetaData> FBookMetaData;
    TCoverDetail* FfrmBookDetail = nullptr;
    QPointer<TGetCoverThread> FgetCoverTh;
    QPointer<QObject> FgetBookTh;
    int FDowType = 0;
    TCoverCommands* FCommands;

    bool FLoading = false;
    bool FProgressVisible = false;
    int FProgressValue = 0;
    int FRibbon = -1;
    bool FRibbon2Visible = false;
    bool FHiddenTile = false;
    bool FStale = false;
    std::unique_ptr<QMenu> FPopupMenu1;
    QAction* FItems[TCoverRules::CommandCount] = {};
    QAction* FSepDemo = nullptr;
    QAction* FSepDetail = nullptr;
    QAction* FStopDownload = nullptr;
};
