/*
 * Implements the tile. SetBookId and Refresh load the record and redraw the ribbons, and they
 * start a cover job when the record's DCover is 0; that job calls back RefreshDCover, which marks
 * the cover as stored and repaints. SetBookThread attaches a download job through a QPointer, and
 * the job's destruction (BookThreadTerminated) returns the tile to idle. The context menu is built
 * once on first use, and TCoverRules sets which items show and are enabled each time it opens;
 * each publication command goes on to the TCoverCommands object. An open detail dialog is kept in
 * FfrmBookDetail and mirrored with progress and button state; the destructor detaches both jobs
 * and closes it.
 */
#include "ui/CoverForm.h"

#include "app/core/KvTranslator.h"
#include "app/shell/DatabaseAlert.h"
#include "net/GetBookThread.h"
#include "net/GetCoverThread.h"
#include "readers/ReaderHost.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/CoverCommands.h"
#include "ui/CoverDetail.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

namespace {

// One context-menu entry: its command, the object name of its action and the text registered with
// the translator.
struct TItemDef
{
    TCoverCommand Command;
    const char* Name;
    const char* Text;
};

// Menu order. PopupMenu1 adds a separator before Buy and before DownloadDemo, and the stop item
// right after Detail.
const TItemDef kItems[] = {
    {TCoverCommand::Detail, "miDetail", "Detail"},
    {TCoverCommand::Buy, "miBuy", "Získat"},
    {TCoverCommand::Download, "miDownload", "Stáhnout"},
    {TCoverCommand::Read, "miRead", "Číst"},
    {TCoverCommand::Update, "miUpdate", "Aktualizovat"},
    {TCoverCommand::Remove, "miRemove", "Smazat"},
    {TCoverCommand::DownloadDemo, "miDownloadDemo", "Stáhnout demo"},
    {TCoverCommand::ReadDemo, "miReadDemo", "Číst demo"},
    {TCoverCommand::UpdateDemo, "miUpdateDemo", "Aktualizovat demo"},
    {TCoverCommand::RemoveDemo, "miRemoveDemo", "Smazat demo"},
};

// A 24x36 status ribbon for the label's device pixel ratio, or a null image while dmMain does not
// exist.
QImage RibbonPicture(int AIndex, qreal ADpr)
{
    return dmMain ? dmMain->RibbonImage(AIndex, QSize(24, 36), ADpr) : QImage();
}

} // namespace

TfrmCover::TfrmCover(QObject* AOwner)
    : QObject(AOwner), FBookMetaData(std::make_unique<TBookMetaData>()),
      FCommands(new TCoverCommands(this))
{
}

TfrmCover::~TfrmCover()
{
    // Detach from every job: none may call a destroyed tile. The cover job still writes its
    // file; a download job is asked to stop.
    if (FgetCoverTh) {
        // Disconnecting first keeps CoverThreadTerminated from running on a tile that is being
        // destroyed; SetfrmCover(nullptr) drops the job's own pointer to the tile.
        disconnect(FgetCoverTh, nullptr, this, nullptr);
        FgetCoverTh->SetfrmCover(nullptr);
    }
    if (FgetBookTh) {
        disconnect(FgetBookTh, nullptr, this, nullptr);
        // FgetBookTh may hold any QObject. A TGetBookThread is detached and cancelled, a plain
        // QThread only gets an interruption request, and any other object is left to end by
        // itself.
        if (auto* job = qobject_cast<TGetBookThread*>(FgetBookTh.data())) {
            job->DetachTile();
            job->Cancel();
        } else if (auto* thread = qobject_cast<QThread*>(FgetBookTh.data())) {
            thread->requestInterruption();
        }
    }
    // The pointer is cleared before close, so any tile code reached while the dialog closes sees
    // no dialog to update.
    if (FfrmBookDetail) {
        TCoverDetail* detail = FfrmBookDetail;
        FfrmBookDetail = nullptr;
        detail->Window()->close();
    }
}

void TfrmCover::SetBookId(int AValue)
{
    FBookId = AValue;
    // Refresh runs on every call, even for the same id; while a download runs it returns at once,
    // so the new id is stored but its record is not loaded.
    Refresh();
}

void TfrmCover::Refresh()
{
    // During a download nothing is reloaded, and FStale keeps its value.
    if (IsDownloadidng())
        return;
    FStale = false;
    FBookMetaData->LoadBookMetaData(FBookId);
    RefreshCover();
    // DCover 0 means no stored cover file; RefreshDCover sets it to 1 once the file exists.
    if (FBookMetaData->DCover() == 0)
        StartCoverDownload();
}

void TfrmCover::StartCoverDownload()
{
    // An empty Cover() leaves nothing to fetch, and FLoading stays as it was.
    if (FBookMetaData->Cover().isEmpty())
        return;
    // The ribbons keep showing the record's state while only the cover loads.
    FLoading = true;
    // Emitted before the job check, so a repeated call while a job runs still repaints the
    // spinner.
    emit Changed(FBookId);
    if (FgetCoverTh)
        return; // one cover job per tile: both would write the same file
    // The job calls RefreshDCover through the lambda. CoverThreadTerminated clears FgetCoverTh
    // when the thread finishes, so a later Refresh can start another job.
    auto* job = new TGetCoverThread(
        this, [this] { RefreshDCover(); }, FBookId, FBookMetaData->Cover(), dmMain->CoversPath());
    FgetCoverTh = job;
    connect(job, &QThread::finished, this, &TfrmCover::CoverThreadTerminated);
    job->Start();
}

void TfrmCover::CoverThreadTerminated()
{
    FgetCoverTh = nullptr;
}

void TfrmCover::RefreshCover()
{
    // The picture itself is read by the grid from the cover file when the cell is painted.
    FLoading = false;
    // The open dialog is given the current kind and value again after each refresh.
    FProgressVisible = false;
    if (FfrmBookDetail) {
        FfrmBookDetail->ProgressShow(FDowType);
        FfrmBookDetail->ProgressRefresh(FProgressValue);
    }
    RefreshRibbons();
}

void TfrmCover::RefreshRibbons()
{
    // KeepRibbon means the rules give no new ribbon for this state, so FRibbon (-1 at the start)
    // keeps its value.
    const int ribbon = TCoverRules::StatusRibbon(*FBookMetaData, FLoading);
    if (ribbon != TCoverRules::KeepRibbon)
        FRibbon = ribbon;
    FRibbon2Visible = TCoverRules::ShowsNotApproved(*FBookMetaData);
    emit Changed(FBookId);
}

void TfrmCover::RefreshRibbon1InImg(QLabel* AImg) const
{
    // The same rule as RefreshRibbons: on KeepRibbon the label keeps its current pixmap.
    const int ribbon = TCoverRules::StatusRibbon(*FBookMetaData, FLoading);
    if (ribbon == TCoverRules::KeepRibbon)
        return;
    AImg->setPixmap(QPixmap::fromImage(RibbonPicture(ribbon, AImg->devicePixelRatioF())));
}

void TfrmCover::RefreshRibbon2InImg(QLabel* AImg) const
{
    const bool show = TCoverRules::ShowsNotApproved(*FBookMetaData);
    // When the ribbon is not shown, the label is only hidden and its old pixmap stays.
    if (show)
        AImg->setPixmap(QPixmap::fromImage(
            RibbonPicture(TCoverRules::NotApprovedRibbon, AImg->devicePixelRatioF())));
    AImg->setVisible(show);
}

void TfrmCover::RefreshDCover()
{
    // A marker the database cannot take is not fatal: the cover is shown and fetched again at
    // the next start.
    QString dbError;
    // Success is judged by the file: for id 42 it is CoversPath followed by 42.png. A failed job
    // leaves DCover at 0, so the next Refresh fetches again.
    if (QFileInfo::exists(dmMain->CoversPath() + QString::number(FBookId) + QStringLiteral(".png")))
        try {
            FBookMetaData->UpdateDCover(1);
        } catch (const TSqlError& e) {
            dbError = e.Message();
        }
    // Emitted even when no file appeared.
    emit CoverFileChanged(FBookId);
    RefreshCover();
    // Last: the tile may be gone once the alert has been answered.
    if (!dbError.isEmpty())
        TDatabaseAlert::Show(dynamic_cast<QWidget*>(TReaderHost::Current()), dbError);
}

void TfrmCover::SetProgressValue(int AValue)
{
    // Clamped to 0..100: 130 becomes 100, and -5 becomes 0.
    FProgressValue = qBound(0, AValue, 100);
    if (FfrmBookDetail)
        FfrmBookDetail->ProgressRefresh(FProgressValue);
    emit Changed(FBookId);
}

void TfrmCover::SetBookThread(QObject* AThread, int ADowType)
{
    // QPointer clears itself when the job object is destroyed, and the destroyed connection then
    // runs BookThreadTerminated.
    FgetBookTh = AThread;
    FDowType = ADowType;
    FLoading = true;
    FProgressVisible = true;
    FProgressValue = 0;
    connect(AThread, &QObject::destroyed, this, &TfrmCover::BookThreadTerminated);
    if (FfrmBookDetail) {
        FfrmBookDetail->ProgressShow(FDowType);
        FfrmBookDetail->ProgressRefresh(0);
    }
    // Commands stay disabled for the whole download; DownloadEnded enables them again.
    PrepareCommands(false);
    RefreshRibbons();
}

void TfrmCover::ShowDownloadStopped()
{
    FLoading = false;
    FProgressVisible = false;
    if (FfrmBookDetail) {
        FfrmBookDetail->ProgressShow(FDowType);
        FfrmBookDetail->ProgressRefresh(FProgressValue);
    }
    emit Changed(FBookId);
}

void TfrmCover::DownloadEnded()
{
    // A kind of 0 tells BookThreadTerminated that the result has been taken.
    FDowType = 0;
    PrepareCommands(true);
}

void TfrmCover::StopDownload()
{
    // Only a TGetBookThread can be stopped; any other job object is left running.
    if (auto* job = qobject_cast<TGetBookThread*>(FgetBookTh.data()))
        job->Cancel();
}

void TfrmCover::BookThreadTerminated()
{
    FgetBookTh = nullptr;
    if (FDowType != 0) {
        // The job ended without a result (stopped): back to idle all the same.
        ShowDownloadStopped();
        RefreshRibbons();
        DownloadEnded();
    }
    // The dialog's progress is hidden in every case, after a result too, since the job is gone.
    if (FfrmBookDetail)
        FfrmBookDetail->ProgressHide();
    emit Changed(FBookId);
}

void TfrmCover::RefreshDVersion(const QString& AError, bool ADemo)
{
    FCommands->RefreshDVersion(AError, ADemo);
}

bool TfrmCover::HasPendingCommand() const
{
    return FCommands->HasPending();
}

void TfrmCover::BuyBoook()
{
    // These commands only hand the call to TCoverCommands, which does the access checks, the
    // confirmations and the jobs.
    FCommands->BuyBoook();
}

void TfrmCover::DownloadBook()
{
    FCommands->RequestDownload(false, false);
}

void TfrmCover::DownloadDemo()
{
    FCommands->RequestDownload(true, false);
}

void TfrmCover::UpdateBook()
{
    FCommands->UpdatePublication(false);
}

void TfrmCover::UpdateDemo()
{
    FCommands->UpdatePublication(true);
}

void TfrmCover::RemoveBook()
{
    FCommands->RemovePublication(false);
}

void TfrmCover::RemoveDemo()
{
    FCommands->RemovePublication(true);
}

QObject* TfrmCover::OpenBook()
{
    return FCommands->OpenPublication(false);
}

QObject* TfrmCover::OpenDemo()
{
    return FCommands->OpenPublication(true);
}

QObject* TfrmCover::OpenAt(bool ADemo, const TReaderTarget& ATarget)
{
    return FCommands->OpenPublication(ADemo, &ATarget);
}

QMenu* TfrmCover::PopupMenu1()
{
    // Built once and kept for the tile's life. Each accessor below calls this first, so the
    // actions exist before they are used.
    if (FPopupMenu1)
        return FPopupMenu1.get();
    FPopupMenu1 = std::make_unique<QMenu>();
    QMenu* menu = FPopupMenu1.get();
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    // The resulting order is Detail, stop, separator, Buy, Download, Read, Update, Remove,
    // separator, then the four demo items.
    for (const TItemDef& def : kItems) {
        if (def.Command == TCoverCommand::Buy) {
            FSepDetail = menu->addSeparator();
            FSepDetail->setObjectName(QStringLiteral("miSepDetail"));
        } else if (def.Command == TCoverCommand::DownloadDemo) {
            FSepDemo = menu->addSeparator();
            FSepDemo->setObjectName(QStringLiteral("miSepDemo"));
        }
        QAction* item = menu->addAction(QString());
        item->setObjectName(QLatin1String(def.Name));
        TKvTranslator::Register(item, QString::fromUtf8(def.Text));
        const TCoverCommand command = def.Command;
        // Each item goes through RunCommand, so CommandRequested is emitted before the command
        // runs.
        connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
        // Stored at TCoverRules::Index, the index PrepareCommands uses with the rule table, not at
        // the array position.
        FItems[TCoverRules::Index(def.Command)] = item;
        if (def.Command == TCoverCommand::Detail) {
            FStopDownload = menu->addAction(QString());
            FStopDownload->setObjectName(QStringLiteral("miStopDownload"));
            // Hidden until PrepareCommands finds a download running.
            FStopDownload->setVisible(false);
            TKvTranslator::Register(FStopDownload, QStringLiteral("Zastavit stahování"));
            connect(FStopDownload, &QAction::triggered, this, &TfrmCover::StopDownload);
        }
    }
    return menu;
}

QAction* TfrmCover::miStopDownload()
{
    PopupMenu1();
    return FStopDownload;
}

QAction* TfrmCover::MenuItem(TCoverCommand ACommand)
{
    PopupMenu1();
    return FItems[TCoverRules::Index(ACommand)];
}

QAction* TfrmCover::miSepDemo()
{
    PopupMenu1();
    return FSepDemo;
}

void TfrmCover::PrepareCommands(bool AEnabled)
{
    PopupMenu1();
    // The rules set each command's visibility and enablement from the record; AEnabled is passed
    // to them and to the dialog's buttons.
    const TCoverRules::TCommands states = TCoverRules::Commands(*FBookMetaData, AEnabled);
    for (int i = 0; i < TCoverRules::CommandCount; ++i) {
        FItems[i]->setVisible(states[i].Visible);
        FItems[i]->setEnabled(states[i].Enabled);
    }
    FSepDemo->setVisible(TCoverRules::ShowsDemoSeparator(*FBookMetaData));
    // The stop item follows the job pointer, not AEnabled.
    FStopDownload->setVisible(IsDownloadidng());
    if (FfrmBookDetail)
        FfrmBookDetail->PrepareButtons(AEnabled);
}

void TfrmCover::PopupMenu1Popup()
{
    // Commands are enabled exactly when no download runs.
    PrepareCommands(!IsDownloadidng());
}

void TfrmCover::Popup(const QPoint& AGlobalPos)
{
    // States are set again before each opening, since the record may have changed.
    PopupMenu1Popup();
    PopupMenu1()->popup(AGlobalPos);
}

void TfrmCover::RunCommand(TCoverCommand ACommand)
{
    // Detail is handled before CommandRequested, so it is never announced; its case in the switch
    // does nothing.
    if (ACommand == TCoverCommand::Detail) {
        ShowBookDetail();
        return;
    }
    // A receiver of CommandRequested may destroy the tile; the QPointer is then null and the
    // command is dropped.
    QPointer<TfrmCover> self(this);
    emit CommandRequested(ACommand);
    if (!self)
        return;
    switch (ACommand) {
    case TCoverCommand::Detail:
        break;
    case TCoverCommand::Buy:
        BuyBoook();
        break;
    case TCoverCommand::Download:
        DownloadBook();
        break;
    case TCoverCommand::Read:
        OpenBook();
        break;
    case TCoverCommand::Update:
        UpdateBook();
        break;
    case TCoverCommand::Remove:
        RemoveBook();
        break;
    case TCoverCommand::DownloadDemo:
        DownloadDemo();
        break;
    case TCoverCommand::ReadDemo:
        OpenDemo();
        break;
    case TCoverCommand::UpdateDemo:
        UpdateDemo();
        break;
    case TCoverCommand::RemoveDemo:
        RemoveDemo();
        break;
    }
}

void TfrmCover::ShowBookDetail()
{
    if (FfrmBookDetail)
        return; // one dialog per tile
    // Null while no factory is registered; then no dialog opens.
    TCoverDetail* detail = TCoverDetail::Create(this);
    if (!detail)
        return;
    FfrmBookDetail = detail;
    detail->ProgressShow(FDowType);
    detail->ProgressRefresh(FProgressValue);
    QPointer<TfrmCover> self(this);
    QPointer<QWidget> window(detail->Window());
    // Modal, so this returns only once the dialog is closed; the tile or the dialog may be
    // destroyed meanwhile, which the two QPointers catch.
    const int result = detail->ShowBookDetail(FBookId, this);
    // The dialog's destruction tells the tile (AfterDetailClose).
    delete window.data();
    // If the tile was destroyed during the modal run or the deletion, nothing more is touched.
    if (!self)
        return;
    FfrmBookDetail = nullptr;
    QObject* reader = nullptr;
    // 1 opens the full version and 2 the demo; -1 or any other value opens nothing.
    if (result == 1)
        reader = OpenBook();
    else if (result == 2)
        reader = OpenDemo();
    // Only a reader that is a widget is raised and activated; a non-widget reader or nullptr is
    // left as it is.
    if (auto* window = qobject_cast<QWidget*>(reader)) {
        window->raise();
        window->activateWindow();
    }
}

void TfrmCover::AfterDetailClose()
{
    // From here on, progress and button updates skip the dialog.
    FfrmBookDetail = nullptr;
}
