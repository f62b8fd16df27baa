// The web book reader without its browser: the picture dialog and the host's side of the book's
// link markers (HandleURL). The browser binding derives from it and runs scripts in the page
// (ExecuteJS).
#pragma once

#include "readers/BookFileGuard.h"
#include "readers/CustomReaderForm.h"
#include "readers/Html5LinkRules.h"

#include <QPointer>

#include "app/shell/OpenDialog.h"

class THTML5NewCustomReaderForm : public TCustomReaderForm
{
    Q_OBJECT

public:
    explicit THTML5NewCustomReaderForm(QWidget* AOwner = nullptr);

    // Picture requests are served only while a dialog is set; not owned.
    TOpenDialog* ImageOpenDialog() const { return FImageOpenDialog; }
    void SetImageOpenDialog(TOpenDialog* ADialog) { FImageOpenDialog = ADialog; }

    // True when AURL is one of the host's and the browser must not load it. The decision is
    // made at once; what the URL asks for (a question, the picture dialog, closing) runs
    // afterwards on the UI thread, never inside the browser's callback that is waiting for the
    // decision. AExternal: a popup of the main frame or of an unnamed frame.
    bool HandleURL(const QString& AURL, bool AExternal);

    // Runs a script in the frame that made the request recorded in FFrameForJS.
    virtual void ExecuteJS(const QString& AScript) = 0;

    const TBookFileGuard& FileGuard() const { return FFileGuard; }

signals:
    // A host action has been carried out (or refused); for tests and the log.
    void UrlActionDone(const QString& AURL);

protected:
    // Carries AAction out on the UI thread once the current browser callback has returned.
    void QueueAction(const THtml5LinkAction& AAction, const QString& AURL);

    // The publication's folder, to which the book's files and what it hands the system are kept.
    TBookFileGuard FFileGuard;
    // The address of the request whose frame runs the scripts of ExecuteJS.
    QString FFrameForJS;

private:
    void PerformAction(const THtml5LinkAction& AAction, const QString& AURL);
    void OpenOutside(const QString& ATarget);

    QPointer<TOpenDialog> FImageOpenDialog;
};
