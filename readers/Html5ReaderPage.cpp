/*
 * Routes the engine's page callbacks to the reader. Navigation requests go to OnNavigation and
 * console lines to OnConsoleMessage. Script alerts, confirms and prompts use the program's own
 * dialogs, parented to the page's view and titled with DialogTitle. When a callback is unset, the
 * navigation is accepted and the console line goes to the engine's own handling.
 */
#include "readers/Html5ReaderPage.h"

#include "app/core/KvLang.h"
#include "app/shell/AlertForm.h"

#include <QInputDialog>
#include <QPointer>
#include <QWebEngineView>

THtml5ReaderPage::THtml5ReaderPage(QWebEngineProfile* AProfile, QObject* AParent)
    : QWebEnginePage(AProfile, AParent)
{
}

bool THtml5ReaderPage::acceptNavigationRequest(const QUrl& AUrl, NavigationType AType,
                                               bool AIsMainFrame)
{
    Q_UNUSED(AType);
    return OnNavigation ? OnNavigation(AUrl, AIsMainFrame) : true;
}

void THtml5ReaderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel,
                                                const QString& AMessage, int ALine,
                                                const QString& ASource)
{
    // A handler that returns true swallows the line; otherwise, or with no handler at all, the
    // base class handles it.
    if (OnConsoleMessage && OnConsoleMessage(AMessage))
        return;
    QWebEnginePage::javaScriptConsoleMessage(ALevel, AMessage, ALine, ASource);
}

void THtml5ReaderPage::javaScriptAlert(const QUrl& ASecurityOrigin, const QString& AMessage)
{
    Q_UNUSED(ASecurityOrigin);
    AlertMessage(QWebEngineView::forPage(this), DialogTitle, AMessage, true);
}

bool THtml5ReaderPage::javaScriptConfirm(const QUrl& ASecurityOrigin, const QString& AMessage)
{
    Q_UNUSED(ASecurityOrigin);
    return AlertYesNo(QWebEngineView::forPage(this), DialogTitle, AMessage, true);
}

bool THtml5ReaderPage::javaScriptPrompt(const QUrl& ASecurityOrigin, const QString& AMessage,
                                        const QString& ADefault, QString* AResult)
{
    Q_UNUSED(ASecurityOrigin);
    // The dialog's event loop may see the page and its view go.
    QPointer<THtml5ReaderPage> self(this);
    QPointer<QInputDialog> dialog = new QInputDialog(QWebEngineView::forPage(this));
    dialog->setObjectName(QStringLiteral("pagePrompt"));
    dialog->setWindowTitle(DialogTitle);
    dialog->setLabelText(AMessage);
    dialog->setTextValue(ADefault);
    dialog->setOkButtonText(TranslateText(QStringLiteral("OK")));
    dialog->setCancelButtonText(TranslateText(QStringLiteral("Zrušit")));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // exec runs a nested event loop; if the dialog was destroyed during it, the guarded pointer is
    // null and the prompt counts as cancelled.
    if (!dialog)
        return false;
    const QString text = dialog->textValue();
    delete dialog;
    // The text was read before the dialog is deleted; if the page itself went during the loop,
    // nothing is written to AResult.
    if (!accepted || !self)
        return false;
    if (AResult)
        *AResult = text;
    return true;
}
