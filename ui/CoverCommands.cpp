/*
 * Carries out a cover tile's commands on its publication record and that record's demo: access
 * checks, buying, downloading, updating, removing and opening in a reader. A download passes
 * CheckAccess, then a REST device check for a logged-in user, then StartDownload's confirmation
 * and disk-space questions before a TGetBookThread goes to the tile, and RefreshDVersion records
 * the outcome. A removal asks the service first and deletes files only once it agrees. A download
 * requested meanwhile waits in FDeferred until the last removal ends. FBusy counts open questions,
 * and FAccessCheckPending and FRemovals keep out a second request while one is on its way.
 */
#include "ui/CoverCommands.h"

#include "app/core/KvLang.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/AlertForm.h"
#include "app/shell/DatabaseAlert.h"
#include "app/shell/WebModule.h"
#include "app/shell/WebUrl.h"
#include "fulltext/FtIndexer.h"
#include "net/BookFolder.h"
#include "net/GetBookThread.h"
#include "net/RESTThread.h"
#include "net/ServiceApi.h"
#include "readers/CustomReaderForm.h"
#include "readers/ReaderFactory.h"
#include "readers/ReaderHost.h"
#include "store/AppConfig.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"
#include "ui/CoverForm.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace {

const char* const TextUnsupported =
    "Publikace je ve formátu, který není touto aplikací podporován.";
const char* const TextLoginNeeded = "Pro přístup k této publikaci je nutné přihlášení.";
const char* const TextNoRight = "Pro přístup k této publikaci nyní nemáte oprávnění.";
const char* const TextConfirmDownload = "Skutečně stáhnout %s?";
const char* const TextConfirmUpdate = "Přejete si stáhnout aktualizovanou verzi %s? Stažením nové "
                                      "verze budou ztraceny Vaše úpravy.";
const char* const TextConfirmRemove =
    "Skutečně si přejete publikaci %s smazat? Smazáním zároveň odstraníte všechny poznámky, "
    "označení a jakékoliv další editace.";
const char* const TextNoSpace =
    "V zařízení není dostatek místa. Uvolněte prosím místo v zařízení a opakujte stažení.";
const char* const TextMaybeNoSpace =
    "V zařízení nemusí byt dostatek místa. K otevření této publikace pravděpodobně není v "
    "zařízení dostatek místa. Uvolněte prosím místo v zařízení.";
const char* const TextRemoveFailed = "Publikaci se nepodařilo odstranit. Zkuste to později.";
const char* const TextNoDevice =
    "Publikaci nyní nelze použít na tomto zařízení: je již používána na největším povoleném "
    "počtu zařízení.";

const char* const TextNoReaderModule =
    "Publikaci nelze otevřít: modul čtečky %s chybí nebo se nedá načíst.";

// The texts are kept as UTF-8 literals and translated at each use.
QString Tr(const char* AText)
{
    return TranslateText(QString::fromUtf8(AText));
}

// The translated text with %s replaced by the publication's name.
QString TrName(const char* AText, const QString& AName)
{
    QString text = Tr(AText);
    text.replace(QLatin1String("%s"), AName);
    return text;
}

// Without dmMain the user counts as not logged in.
bool UserLogged()
{
    return dmMain && dmMain->GetValueFromUserDefaults(QStringLiteral("userLogged"),
                                                      QStringLiteral("0")) == QLatin1String("1");
}

// Counts a command as waiting for the user while it shows a question.
class TBusy
{
public:
    // Used as a scope guard: the count rises on construction and falls on every exit, by return or
    // by exception.
    explicit TBusy(int& ACount) : FCount(ACount) { ++FCount; }
    ~TBusy() { --FCount; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    int& FCount;
};

} // namespace

TCoverCommands::TCoverCommands(TfrmCover* ATile) : QObject(ATile), FTile(ATile) {}

QWidget* TCoverCommands::MainWindow()
{
    // Null when there is no current host or the host is not a QWidget.
    return dynamic_cast<QWidget*>(TReaderHost::Current());
}

bool TCoverCommands::IsSupportedFormat(int AFormat)
{
    // CheckAccess refuses a record whose format lies outside 4–6 and 10–12.
    return (AFormat >= 4 && AFormat <= 6) || (AFormat >= 10 && AFormat <= 12);
}

int TCoverCommands::DowType(bool ADemo, bool AUpdate)
{
    // A demo update gives 4 and a first download of the full version gives 1, the kinds
    // TBookDetailRules::ProgressButton maps to buttons.
    return ADemo ? (AUpdate ? 4 : 3) : (AUpdate ? 2 : 1);
}

TCoverCommands::TSpace TCoverCommands::SpaceVerdict(qint64 AFree, qint64 ASize)
{
    // Whole numbers: 1.1 times is compared as 11 tenths, so the boundaries are exact.
    if (AFree < 0 || ASize <= 0)
        return TSpace::Enough;
    // For size 100, free 109 gives 1090 < 1100 and is refused, while free 110 gives 1100 and is
    // not. Any free space under 300 then only warns.
    if (AFree * 10 < ASize * 11)
        return TSpace::Refuse;
    if (AFree < ASize * 3)
        return TSpace::Warn;
    return TSpace::Enough;
}

TBookMetaData* TCoverCommands::Record(bool ADemo) const
{
    TBookMetaData& full = FTile->BookMetaData();
    // The demo may be absent, so a caller asking for it must handle null.
    return ADemo ? full.DemoMetaData() : &full;
}

TBookMetaData* TCoverCommands::RecordById(int ABookId) const
{
    TBookMetaData& full = FTile->BookMetaData();
    if (full.BookId() == ABookId)
        return &full;
    TBookMetaData* demo = full.DemoMetaData();
    // Matches either the full record or its demo by id; null when neither has ABookId.
    return demo && demo->BookId() == ABookId ? demo : nullptr;
}

int TCoverCommands::GetPublicationId(bool ADemo) const
{
    const TBookMetaData* r = Record(ADemo);
    return r ? r->BookId() : 0;
}

QString TCoverCommands::GetPublicationName(bool ADemo) const
{
    const TBookMetaData* r = Record(ADemo);
    return r ? r->Name() : QString();
}

TBookMetaData* TCoverCommands::CheckAccess(bool ADemo)
{
    TBookMetaData* r = Record(ADemo);
    if (!r)
        return nullptr;
    // The checks run in this order and only the first failing one shows its message; only a record
    // that passes all three is returned.
    if (!IsSupportedFormat(r->Format())) {
        AlertContinueToWeb(MainWindow(), Tr("Chyba"), Tr(TextUnsupported));
        return nullptr;
    }
    // Login is demanded only when the record asks for it and the stored flag reads "0".
    if (r->LoginRequired() > 0 && dmMain &&
        dmMain->GetValueFromUserDefaults(QStringLiteral("userLogged"), QStringLiteral("0")) ==
            QLatin1String("0")) {
        AlertMessage(MainWindow(), Tr("Přihlášení"), Tr(TextLoginNeeded));
        return nullptr;
    }
    if (r->AccessAllowed() == 0) {
        AlertContinueToWeb(MainWindow(), Tr("Oprávnění k publikaci"), Tr(TextNoRight));
        return nullptr;
    }
    return r;
}

void TCoverCommands::BuyBoook()
{
    if (!UserLogged()) {
        AlertMessage(MainWindow(), Tr("Upozornění"), Tr(TextLoginNeeded));
        return;
    }
    const QString url = dmMain->GetValueFromUserDefaults(QStringLiteral("libraryUrl"),
                                                         TAppConfig::DefaultLibraryUrl());
    // The address comes from the service: only a web address goes to the system.
    if (!url.isEmpty() && IsWebUrl(url) && PlatformExt)
        PlatformExt->OSExecute(url);
}

void TCoverCommands::RequestDownload(bool ADemo, bool AUpdate)
{
    // One download request per tile: a running download, an access check still waiting for its
    // answer or a parked deferred download each make this a no-op.
    if (FTile->IsDownloadidng() || FAccessCheckPending || FDeferred)
        return;
    const TBookMetaData* r = CheckAccess(ADemo);
    if (!r)
        return;
    // Without a login no device check is made; the download goes straight to its confirmation.
    if (!UserLogged()) {
        StartDownload(ADemo, AUpdate);
        return;
    }
    TRESTRequest request(TRESTRequest::TMethod::Get, dmMain->AccessAllovedResource() +
                                                         QLatin1Char('/') +
                                                         QString::number(r->BookId()));
    TServiceApi::SetStandardRESTParams(request);
    auto* job = new TRESTThread(request);
    // Set before Start, so a click that arrives before the answer is refused.
    FAccessCheckPending = true;
    job->SetOnSync(this, [this, ADemo, AUpdate](TRESTThread* ASender) {
        AccessCheckFinished(ASender, ADemo, AUpdate);
    });
    job->Start();
}

void TCoverCommands::AccessCheckFinished(TRESTThread* ASender, bool ADemo, bool AUpdate)
{
    // StartDownload and the alert can run nested event loops in which this object may be
    // destroyed; the guard keeps the flag from being written then.
    QPointer<TCoverCommands> self(this);
    QJsonObject answer;
    if (!ASender->Request().Response.JSONObject(answer)) {
        FAccessCheckPending = false;
        return; // no answer to go by: nothing starts, nothing is said
    }
    // Both the status "ok" and a literal true for accessAllowedOnDevice are needed; any other
    // answer is reported as no device.
    if (TRESTResponse::Status(answer) == QLatin1String("ok") &&
        answer.value(QLatin1String("accessAllowedOnDevice")) == QJsonValue(true)) {
        // Still pending while the questions of the start are open: a second request waits out.
        StartDownload(ADemo, AUpdate);
    } else {
        TBusy busy(FBusy);
        AlertMessage(MainWindow(), Tr("Oprávnění k publikaci"), Tr(TextNoDevice));
    }
    if (self)
        FAccessCheckPending = false;
}

void TCoverCommands::StartDownload(bool ADemo, bool AUpdate)
{
    if (FTile->IsDownloadidng())
        return;
    // A removal of the same publication is on its way: its folder goes once the service agreed,
    // so the download waits for that and then starts from the beginning.
    if (FRemovals.contains(GetPublicationId(ADemo))) {
        FDeferred = TDeferred{ADemo, AUpdate};
        return;
    }
    QPointer<TCoverCommands> self(this);
    // Counted as busy for the whole start, the confirmation and the space alerts included.
    TBusy busy(FBusy);
    // The full version decides, also for the demo: a demo is confirmed only while the full
    // version is not stored.
    if (FTile->BookMetaData().DVersion() == 0) {
        const bool yes = AlertTwoButtons(MainWindow(), Tr("Dotaz"),
                                         TrName(TextConfirmDownload, GetPublicationName(ADemo)),
                                         QStringLiteral("Stáhnout"), QStringLiteral("Zrušit"));
        // After the question the tile may be gone, the user may have refused, or another download
        // may have started; any of these ends the start.
        if (!self || !yes || FTile->IsDownloadidng())
            return;
    }
    // Size and free space come from the full record, also when the demo is downloaded.
    const qint64 size = FTile->BookMetaData().FileSize();
    const qint64 free =
        PlatformExt && dmMain ? PlatformExt->GetFreeDiskSpace(dmMain->BooksPath()) : -1;
    switch (SpaceVerdict(free, size)) {
    case TSpace::Refuse:
        AlertMessage(MainWindow(), Tr("Chyba"), Tr(TextNoSpace));
        return;
    case TSpace::Warn:
        AlertMessage(MainWindow(), Tr("Upozornění"), Tr(TextMaybeNoSpace));
        if (!self || FTile->IsDownloadidng())
            return;
        break;
    case TSpace::Enough:
        break;
    }
    // The record may have been reloaded while a question was open: the job reads it now.
    if (!Record(ADemo) && ADemo)
        return;
    auto* job = new TGetBookThread(FTile->BookMetaData(), ADemo);
    job->ConnectTile(FTile);
    FTile->SetBookThread(job, DowType(ADemo, AUpdate));
    job->Start();
}

void TCoverCommands::RefreshDVersion(const QString& AError, bool ADemo)
{
    FTile->ShowDownloadStopped();
    // The files are in place; a version the database cannot record leaves the record as it was
    // (the publication is offered for download again).
    QString dbError;
    if (AError.isEmpty()) {
        // A demo refresh falls back to the full record when the demo is gone.
        TBookMetaData* r = ADemo && Record(true) ? Record(true) : Record(false);
        try {
            // Afterwards Version equals DVersion, so UpdatePublication returns early until the
            // catalogue's version changes.
            r->UpdateDVersion(r->Version());
        } catch (const TSqlError& e) {
            dbError = e.Message();
        }
        // The new text is indexed, the old version's forgotten.
        if (TFtIndexer* indexer = TFtIndexer::Current())
            indexer->Refresh();
    }
    FTile->RefreshRibbons();
    FTile->DownloadEnded();
    // Last, so that the tile is idle again while the message is read.
    if (!AError.isEmpty())
        AlertMessage(MainWindow(), Tr("Chyba"), AError);
    else if (!dbError.isEmpty())
        TDatabaseAlert::Show(MainWindow(), dbError);
}

void TCoverCommands::UpdatePublication(bool ADemo)
{
    const TBookMetaData* r = CheckAccess(ADemo);
    if (!r || r->Version() == r->DVersion())
        return;
    QPointer<TCoverCommands> self(this);
    bool yes = false;
    {
        TBusy busy(FBusy);
        yes = AlertTwoButtons(MainWindow(), Tr("Dotaz"),
                              TrName(TextConfirmUpdate, GetPublicationName(ADemo)),
                              QStringLiteral("Stáhnout"), QStringLiteral("Zrušit"));
    }
    // Only the confirmation is asked here; RequestDownload repeats the access check and, for a
    // logged-in user, the device check.
    if (self && yes)
        RequestDownload(ADemo, true);
}

void TCoverCommands::RemovePublication(bool ADemo)
{
    const int id = GetPublicationId(ADemo);
    // The tile's download writes this or the other version's folder; one removal at a time.
    if (id <= 0 || FTile->IsDownloadidng() || FRemovals.contains(id))
        return;
    QPointer<TCoverCommands> self(this);
    bool yes = false;
    {
        TBusy busy(FBusy);
        yes = AlertTwoButtons(MainWindow(), Tr("Dotaz"),
                              TrName(TextConfirmRemove, GetPublicationName(ADemo)),
                              QStringLiteral("Smazat"), QStringLiteral("Zrušit"));
    }
    // Checked again after the question, since the tile, a download or a second removal may have
    // appeared while it was open.
    if (!self || !yes || FTile->IsDownloadidng() || FRemovals.contains(id))
        return;
    TRESTRequest request(TRESTRequest::TMethod::Get,
                         QStringLiteral("user/remove-publication/") + QString::number(id));
    TServiceApi::SetStandardRESTParams(request);
    auto* job = new TRESTThread(request);
    // Marked before the request starts; StartDownload parks any download of this id until
    // RemoveFinished clears it.
    FRemovals.insert(id);
    job->SetOnSync(this, [this, id](TRESTThread* ASender) { RemoveFinished(ASender, id); });
    job->Start();
}

bool TCoverCommands::CloseReaderOf(int ABookId)
{
    TReaderHost* host = TReaderHost::Current();
    // Held in a QPointer so that a reader deleted by close() reads as null instead of dangling.
    QPointer<QObject> reader = host ? host->FindReader(ABookId) : nullptr;
    if (!reader)
        return true;
    if (auto* window = qobject_cast<QWidget*>(reader.data()))
        window->close();
    // A reader that refused to close still holds the publication.
    return reader.isNull() || !host->FindReader(ABookId);
}

void TCoverCommands::RemoveFinished(TRESTThread* ASender, int ABookId)
{
    QPointer<TCoverCommands> self(this);
    // The envelope says whether the service agreed; an error page or a refusal keeps the files.
    bool ok = ASender->ErrorCode() == 0 && ASender->Request().Response.IsOk();
    // The reader is closed only after the service agreed, and the folder is removed only when no
    // reader holds it any more.
    if (ok)
        ok = CloseReaderOf(ABookId);
    if (ok && dmMain) {
        QString error;
        ok = TBookFolder::Remove(dmMain->BooksPath(), ABookId, &error);
        if (!ok)
            qWarning("Publication %d not removed: %s", ABookId, qPrintable(error));
    }
    // Checked after the reader's close and the folder's removal, which can destroy this object; if
    // it is gone, the record and the tile are left alone.
    if (!self)
        return;
    // Cleared on success and failure alike, so the same id can be removed again later.
    FRemovals.remove(ABookId);
    QString dbError;
    if (ok) {
        if (TBookMetaData* r = RecordById(ABookId)) {
            try {
                // DVersion 0 marks the publication as not stored, the value StartDownload tests
                // before asking for confirmation.
                r->UpdateDVersion(0);
            } catch (const TSqlError& e) {
                dbError = e.Message();
            }
        }
        if (TFtIndexer* indexer = TFtIndexer::Current())
            indexer->Refresh();
        FTile->RefreshRibbons();
        // Passes false while a download runs, so the tile's commands stay disabled.
        FTile->PrepareCommands(!FTile->IsDownloadidng());
    }
    // A parked download starts only when no removal is left, and only through the event loop after
    // this handler has returned.
    if (FDeferred && FRemovals.isEmpty())
        QMetaObject::invokeMethod(this, &TCoverCommands::RunDeferredDownload, Qt::QueuedConnection);
    if (!ok) {
        TBusy busy(FBusy);
        AlertMessage(MainWindow(), Tr("Chyba"), Tr(TextRemoveFailed));
    } else if (!dbError.isEmpty()) {
        TBusy busy(FBusy);
        TDatabaseAlert::Show(MainWindow(), dbError);
    }
}

void TCoverCommands::RunDeferredDownload()
{
    if (!FDeferred || !FRemovals.isEmpty())
        return;
    // Copied and reset before the start, so a download that StartDownload parks again is not lost.
    const TDeferred d = *FDeferred;
    FDeferred.reset();
    StartDownload(d.Demo, d.Update);
}

QObject* TCoverCommands::OpenPublication(bool ADemo, const TReaderTarget* AAt)
{
    const TBookMetaData* r = CheckAccess(ADemo);
    if (!r)
        return nullptr;
    const int id = r->BookId();
    TReaderHost* host = TReaderHost::Current();
    // An open reader of the id is brought to the front and moved to AAt instead of a second one
    // being opened.
    if (QObject* open = host ? host->FindReader(id) : nullptr) {
        if (auto* window = qobject_cast<QWidget*>(open)) {
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
        }
        if (auto* reader = qobject_cast<TCustomReaderForm*>(open); reader && AAt)
            reader->ShowTarget(*AAt);
        return open;
    }
    // The demo opens in the reader of its full version's format.
    const int format = FTile->BookMetaData().Format();
    const TReaderFactory::TKind kind = TReaderFactory::KindOf(format);
    // A None kind goes on to CreateReaderFor as it is; only a known kind whose reader cannot be
    // created stops here.
    if (kind != TReaderFactory::TKind::None && !TReaderFactory::CanCreate(kind)) {
        // Nothing opens, so nothing is recorded as opened.
        QString text = TrName(TextNoReaderModule, TWebModule::ModuleName());
        if (!TWebModule::LastError().isEmpty())
            text += QStringLiteral(" (") + TWebModule::LastError() + QLatin1Char(')');
        AlertMessage(MainWindow(), Tr("Chyba"), text);
        return nullptr;
    }
    // An opening the log cannot take is not reported; the publication opens all the same.
    QString dbError;
    try {
        if (dmMain)
            dmMain->AddBookOpened(id, QDateTime::currentDateTime());
    } catch (const TSqlError& e) {
        dbError = e.Message();
    }
    // The target is set before ShowBook loads the publication, and the reader is registered with
    // the host last.
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(format, MainWindow());
    if (reader && AAt)
        reader->ShowTarget(*AAt);
    if (reader)
        reader->ShowBook(id);
    if (reader && host)
        host->AddReader(reader);
    if (!dbError.isEmpty())
        TDatabaseAlert::Show(MainWindow(), dbError);
    return reader;
}
