// Opens a PDF file off the UI thread and hands the result to its reader window on the UI
// thread, waiting until the window has taken it. The engine reads the file lazily through the
// open file, so nothing but the document's structures is held in memory. A window that is
// destroyed meanwhile gets no call; the result is then freed here.
#pragma once

#include <QFile>
#include <QPdfDocument>
#include <QPointer>
#include <QThread>

#include <memory>

class TPDFReaderForm;

struct TPdfLoadResult
{
    std::unique_ptr<QFile> File;       // the engine reads from it; none when it cannot be read
    std::unique_ptr<QPdfDocument> Pdf; // none when the file was empty
};

class TLoadPDFThread : public QThread
{
    Q_OBJECT
public:
    // Not started; frees itself when it ends.
    TLoadPDFThread(TPDFReaderForm* AfrmPDF, const QString& ABookFN);
    TPDFReaderForm* frmPDF() const { return FfrmPDF; }

protected:
    void run() override;

private:
    void SyncAfterLoad(TPdfLoadResult& AResult);

    QPointer<TPDFReaderForm> FfrmPDF;
    QString FBookFN;
};
