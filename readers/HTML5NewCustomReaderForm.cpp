/*
 * Turns a URL requested by the book's page into a host action and carries it out later on the UI
 * thread. HandleURL asks THtml5LinkRules::Decide for an action and answers the browser at once. A
 * handled action is queued through a zero-delay timer. PerformAction then asks questions, runs the
 * picture dialog, closes the window, opens the library detail or hands a target to the system. A
 * target reaches the system only after FFileGuard.SystemOpenTarget gives a non-empty target and
 * TBookFileGuard::IsHandOverTarget accepts it. UrlActionDone is emitted after each performed
 * action while the window still exists.
 */
#include "readers/HTML5NewCustomReaderForm.h"

#include "app/core/PlatformExtensions.h"
#include "app/shell/AlertForm.h"
#include "app/shell/OpenDialog.h"
#include "readers/OpenBookScript.h"
#include "readers/ReaderHost.h"
#include "store/DmMain.h"
#include "store/FileError.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcHtml5Reader, "ekv.reader.html5")

namespace {
// Translates through dmMain when the data module exists; otherwise the text comes back unchanged,
// so messages still appear without it.
QString Tr(const char* AText)
{
    const QString text = QString::fromUtf8(AText);
    return dmMain ? dmMain->TranslateText(text) : text;
}
} // namespace

THTML5NewCustomReaderForm::THTML5NewCustomReaderForm(QWidget* AOwner) : TCustomReaderForm(AOwner) {}

bool THTML5NewCustomReaderForm::HandleURL(const QString& AURL, bool AExternal)
{
    // Whether a picture dialog is currently set is passed to Decide along with the URL and
    // AExternal.
    const THtml5LinkAction action =
        THtml5LinkRules::Decide(AURL, AExternal, FImageOpenDialog != nullptr);
    if (!action.Handled())
        return false;
    QueueAction(action, AURL);
    return true;
}

void THTML5NewCustomReaderForm::QueueAction(const THtml5LinkAction& AAction, const QString& AURL)
{
    // AAction and AURL are captured by value because the caller's copies are gone when the timer
    // fires. The timer's context is this window, so a window destroyed before then never runs the
    // action.
    QTimer::singleShot(0, this, [this, AAction, AURL] { PerformAction(AAction, AURL); });
}

void THTML5NewCustomReaderForm::OpenOutside(const QString& ATarget)
{
    // OpenOutside repeats both checks itself, because OpenMail reaches it without the question
    // branch. The checked target, not ATarget, is what goes to OSExecute; a refused one is only
    // logged.
    const QString target = FFileGuard.SystemOpenTarget(ATarget);
    if (target.isEmpty() || !TBookFileGuard::IsHandOverTarget(target)) {
        qCWarning(lcHtml5Reader) << "not handed to the system:" << ATarget;
        return;
    }
    if (PlatformExt)
        PlatformExt->OSExecute(target);
}

void THTML5NewCustomReaderForm::PerformAction(const THtml5LinkAction& AAction, const QString& AURL)
{
    using TKind = THtml5LinkAction::TKind;
    // Questions and dialogs run event loops in which the window may be closed and freed.
    QPointer<THTML5NewCustomReaderForm> self(this);
    // None and Swallow take no action; control goes on to UrlActionDone at the end.
    switch (AAction.Kind) {
    case TKind::None:
    case TKind::Swallow:
        break;
    case TKind::AskOpenLink:
    case TKind::AskOpenDocument: {
        // Nothing to ask about what would not be opened anyway.
        const QString target = FFileGuard.SystemOpenTarget(AAction.Target);
        if (target.isEmpty()) {
            qCWarning(lcHtml5Reader) << "not handed to the system:" << AAction.Target;
            break;
        }
        // A program, a script or a desktop entry would run, not open.
        if (!TBookFileGuard::IsHandOverTarget(target)) {
            qCWarning(lcHtml5Reader) << "not a document, not handed to the system:" << target;
            AlertMessage(this, Tr("Chyba"),
                         Tr("Tento soubor nelze otevřít mimo aplikaci, protože to není "
                            "dokument."),
                         true);
            break;
        }
        // self is tested after AlertYesNo returns, because the question runs its own event loop in
        // which the window may be closed. Only a Yes with the window still alive opens the target.
        if (AlertYesNo(this, Tr("Dotaz"),
                       AAction.Kind == TKind::AskOpenLink
                           ? Tr("Chystáte se otevřít odkaz mimo tuto aplikaci. Přejete si "
                                "pokračovat?")
                           : Tr("Chystáte se otevřít dokument mimo tuto aplikaci. Přejete si "
                                "pokračovat?"),
                       false) &&
            self)
            OpenOutside(AAction.Target);
        break;
    }
    case TKind::CloseBook:
        close();
        break;
    case TKind::OpenLibrary:
        // The book must exist in the data module; the window is closed before the host opens the
        // book's detail.
        if (dmMain && dmMain->BookExists(AAction.BookId)) {
            close();
            if (TReaderHost* host = TReaderHost::Current())
                host->OpenBookDetail(AAction.BookId);
        } else {
            AlertMessage(this, Tr("Chyba"), Tr("Publikace momentálně není k dispozici."), true);
        }
        break;
    case TKind::AddUserPhoto: {
        // FImageOpenDialog is a QPointer, so a dialog that has been destroyed reads as null here
        // and the request is ignored.
        TOpenDialog* dialog = FImageOpenDialog;
        if (!dialog)
            break;
        dialog->SetFileName(QString());
        // self and dmMain are checked again after Execute, since the dialog's loop may have closed
        // the window.
        if (!dialog->Execute() || !self || !dmMain)
            break;
        QString relative;
        try {
            // A failed copy throws TFileError; it is logged, and the page then gets no callback at
            // all.
            relative = dmMain->CopyFileToBook(dialog->FileName(), FBookID);
        } catch (const TFileError& AError) {
            qCWarning(lcHtml5Reader) << "picture not copied:" << AError.what();
            break;
        }
        // The frame that asked gets the answer, whatever was requested while the dialog was open.
        FFrameForJS = AURL;
        // Both the request's Param and the copied file's relative path go through JsString to
        // become script string arguments.
        ExecuteJS(QStringLiteral("add_user_photo_callback(%1,%2)")
                      .arg(TOpenBookScript::JsString(AAction.Param),
                           TOpenBookScript::JsString(relative)));
        break;
    }
    case TKind::OpenMail:
        OpenOutside(AAction.Target);
        break;
    }
    // Emitted for every branch, refusals included, but only while the window still exists.
    if (self)
        emit UrlActionDone(AURL);
}
