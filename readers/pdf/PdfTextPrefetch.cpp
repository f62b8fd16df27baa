/*
 * Runs the helper program over a range of pages and puts each page's text into the document's
 * cache as its output arrives. Start picks the range, from the last unread page down to the first
 * page asked for, and starts only when enough pages are unread. FLowest holds the lowest page
 * handed over, so Progress can end the run once the forward search reaches it. Finishing, failing
 * to start or bad output also end it through Stop.
 */
#include "PdfTextPrefetch.h"

#include "PdfDocumentText.h"
#include "PdfTextFrames.h"

#include <QFileInfo>
#include <QProcess>

#include <dlfcn.h>

namespace {
constexpr const char* HelperName = "ekorvina-pdftext";

QString& HelperOverride()
{
    static QString path;
    return path;
}
} // namespace

QString TPdfTextPrefetch::HelperPath()
{
    if (!HelperOverride().isEmpty())
        return HelperOverride();
    // Installed beside the binary that holds this code: the web module in the program.
    Dl_info info{};
    // dladdr on this very function names the binary that holds it, so the helper is looked for
    // beside that binary rather than beside the main executable.
    if (!dladdr(reinterpret_cast<void*>(&TPdfTextPrefetch::HelperPath), &info) || !info.dli_fname)
        return QString();
    const QFileInfo helper(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                           QLatin1Char('/') + QLatin1String(HelperName));
    return helper.isFile() && helper.isExecutable() ? helper.absoluteFilePath() : QString();
}

void TPdfTextPrefetch::SetHelperPath(const QString& AFileName)
{
    HelperOverride() = AFileName;
}

QByteArray TPdfTextPrefetch::Frame(int APage, const QString& AText)
{
    return TPdfTextFrames::Frame(APage, AText);
}

bool TPdfTextPrefetch::TakeFrames(QByteArray& ABuffer, int APageCount,
                                  const std::function<void(int, const QString&)>& AOnPage)
{
    return TPdfTextFrames::TakeFrames(ABuffer, APageCount, AOnPage);
}

TPdfTextPrefetch::TPdfTextPrefetch(TPdfDocumentText* AText, const QString& AFileName,
                                   int APageCount, QObject* AParent)
    : QObject(AParent), FText(AText), FFileName(AFileName), FPageCount(APageCount),
      FLowest(APageCount + 1)
{
}

TPdfTextPrefetch::~TPdfTextPrefetch()
{
    Stop();
}

bool TPdfTextPrefetch::IsRunning() const
{
    return FProcess != nullptr;
}

void TPdfTextPrefetch::Start(int AFirstPage)
{
    Stop();
    const QString helper = HelperPath();
    if (helper.isEmpty() || FFileName.isEmpty() || AFirstPage < 1)
        return;
    // From the last page not read yet; too few left are read here.
    int last = FPageCount;
    // Pages at the end that are already cached are left out of the range. With 100 pages, 91 to
    // 100 cached and a first page of 80, last becomes 90; at most 11 pages are unread, which is
    // below MinPages, so no process starts.
    while (last >= AFirstPage && FText->HasPageText(last))
        --last;
    int unread = 0;
    for (int page = AFirstPage; page <= last && unread < MinPages; ++page)
        unread += FText->HasPageText(page) ? 0 : 1;
    if (unread < MinPages)
        return;
    // One past the range, so Progress stops nothing before a page has arrived.
    FLowest = last + 1;
    FBuffer.clear();
    FProcess = new QProcess(this);
    FProcess->setProgram(helper);
    FProcess->setArguments({FFileName, QString::number(AFirstPage), QString::number(last)});
    FProcess->setStandardInputFile(QProcess::nullDevice());
    FProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(FProcess, &QProcess::readyReadStandardOutput, this, [this] { ReadOutput(); });
    connect(FProcess, &QProcess::finished, this, [this] {
        ReadOutput();
        Stop();
    });
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError AError) {
        if (AError == QProcess::FailedToStart)
            Stop();
    });
    FProcess->start(QIODevice::ReadOnly);
}

void TPdfTextPrefetch::ReadOutput()
{
    if (!FProcess)
        return;
    FBuffer += FProcess->readAllStandardOutput();
    const bool sound = TakeFrames(FBuffer, FPageCount, [this](int APage, const QString& AText) {
        FText->PutPageText(APage, AText);
        FLowest = std::min(FLowest, APage);
        emit PageRead(APage);
    });
    // Output that cannot be taken apart ends the run.
    if (!sound)
        Stop();
}

void TPdfTextPrefetch::Progress(int APage)
{
    // With FLowest at 50 and the search done through 49, no page is left between them.
    if (FProcess && FLowest <= APage + 1)
        Stop();
}

void TPdfTextPrefetch::Stop()
{
    if (!FProcess)
        return;
    QProcess* process = FProcess;
    // Clearing FProcess and disconnecting before the kill keeps the finished handler from running
    // ReadOutput and Stop again on this process. deleteLater is used because Stop may be running
    // inside one of the process's own signals.
    FProcess = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    process->deleteLater();
}
