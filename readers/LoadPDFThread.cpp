#include "LoadPDFThread.h"

#include "PDFReaderForm.h"

#include <QCoreApplication>

TLoadPDFThread::TLoadPDFThread(TPDFReaderForm* AfrmPDF, const QString& ABookFN)
    : FfrmPDF(AfrmPDF), FBookFN(ABookFN)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TLoadPDFThread::run()
{
    TPdfLoadResult result;
    result.File = std::make_unique<QFile>(FBookFN);
    QThread* ui = QCoreApplication::instance()->thread();
    if (!result.File->open(QIODevice::ReadOnly)) {
        // Missing or unreadable: the window is told all the same, with nothing to show.
        result.File.reset();
        SyncAfterLoad(result);
        return;
    }
    if (result.File->size() > 0) {
        result.Pdf = std::make_unique<QPdfDocument>();
        result.Pdf->load(result.File.get());
        result.Pdf->moveToThread(ui);
    }
    result.File->moveToThread(ui);
    SyncAfterLoad(result);
    // Not taken (the window is gone): free it where it now lives.
    if (result.Pdf)
        result.Pdf.release()->deleteLater();
    if (result.File)
        result.File.release()->deleteLater();
}

void TLoadPDFThread::SyncAfterLoad(TPdfLoadResult& AResult)
{
    // Runs on the UI thread with this thread waiting. The window is looked at only there: it may
    // be destroyed at any moment until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &AResult] {
            if (FfrmPDF)
                FfrmPDF->SynchronizeAfterLoadPDF(AResult);
        },
        Qt::BlockingQueuedConnection);
}
