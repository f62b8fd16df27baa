/*
 * Runs one publication download. It builds a request for the target's link and streams the body
 * into a temporary file inside the books folder. A package is then installed into the
 * publication's folder, and a PDF is checked and renamed into place. Progress is scaled into whole
 * percentages by one rounding helper and only ever raised through SetProgress, which emits
 * ProgressChanged. Every ending except cancellation emits Finished once with the translated error
 * text, which is empty on success. Each job copies its transfer limits from a process-wide default
 * when it is constructed.
 */
#include "net/GetBookThread.h"

#include "net/BookFolder.h"
#include "net/FileDownload.h"
#include "net/PackageInstaller.h"
#include "net/ServiceApi.h"
#include "net/TempFileStream.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"

#include <QDir>
#include <QNetworkRequest>

namespace {

const char* const DownloadFailedText = "Publikace se nedá stáhnout.";
const char* const DamagedText =
    "Publikaci nelze otevřít.\u00A0Data jsou nekompatibilní nebo poškozená.";
const char* const NoSpaceText =
    "V zařízení není dostatek místa. Uvolněte prosím místo v zařízení a opakujte stažení.";

QString Translated(const char* AText)
{
    const QString text = QString::fromUtf8(AText);
    return dmMain ? dmMain->TranslateText(text) : text;
}

bool IsPdf(int AFormat)
{
    return AFormat >= 4 && AFormat <= 6;
}

// What every PDF file starts with.
bool LooksLikePdf(QIODevice& AFile)
{
    // After the download the temporary file's position is at its end, so it is rewound first. A
    // failed seek or a file shorter than five bytes counts as not a PDF.
    return AFile.seek(0) && AFile.read(5) == "%PDF-";
}

bool IsPackage(int AFormat)
{
    return AFormat >= 10 && AFormat <= 12;
}

// AScale x APart / AWhole, rounded to the nearest integer with halves to even.
int Scaled(qint64 APart, qint64 AWhole, int AScale)
{
    // Empty or negative amounts give 0, and a part at or past the whole gives the full scale. The
    // result therefore stays within 0..AScale even when more bytes arrive than were announced.
    if (AWhole <= 0 || APart <= 0)
        return 0;
    if (APart >= AWhole)
        return AScale;
    const qint64 num = APart * AScale; // below 2^63 for any real file size
    qint64 q = num / AWhole;
    const qint64 twiceRest = 2 * (num % AWhole);
    // Scaled(3, 8, 100) gives 300/8 = 37 rest 4; twice the rest equals 8 and 37 is odd, so the
    // result is 38. Scaled(1, 8, 100) gives 12 rest 4 and stays 12 because 12 is even.
    if (twiceRest > AWhole || (twiceRest == AWhole && (q & 1)))
        ++q;
    return int(q);
}

// Each constructor copies these values, so SetDefaultLimits affects only jobs created afterwards.
TGetBookThread::TLimits gLimits{TFileDownload::DefaultTransferTimeoutMs,
                                TFileDownload::DefaultMinimumRate,
                                TFileDownload::DefaultRateWindowMs};

TGetBookThread::TTarget TargetOf(const TBookMetaData& ATileRecord, bool ADemo)
{
    // The demo record is used only when ADemo is set and the record has one. Otherwise the record
    // itself is used, so a demo request without a demo fetches the full publication.
    const TBookMetaData& r =
        ADemo && ATileRecord.DemoMetaData() ? *ATileRecord.DemoMetaData() : ATileRecord;
    return {r.BookId(), r.Link(), r.Format(), r.FileSize()};
}

} // namespace

TGetBookThread::TGetBookThread(const TBookMetaData& ATileRecord, bool ADemo,
                               const QString& ABooksPath)
    : TGetBookThread(TargetOf(ATileRecord, ADemo), ADemo, ABooksPath)
{
}

// The books folder comes from the argument, else from the data module. When both are missing it
// stays empty and Execute reports a failed download at once.
TGetBookThread::TGetBookThread(const TTarget& ATarget, bool ADemo, const QString& ABooksPath)
    : FTarget(ATarget), FDemo(ADemo), FBooksPath(!ABooksPath.isEmpty() ? ABooksPath
                                                 : dmMain              ? dmMain->BooksPath()
                                                                       : QString()),
      FTransferTimeoutMs(gLimits.TransferTimeoutMs), FMinimumRate(gLimits.MinimumRate),
      FRateWindowMs(gLimits.RateWindowMs)
{
}

void TGetBookThread::SetDefaultLimits(const TLimits& ALimits)
{
    gLimits = ALimits;
}

TGetBookThread::TLimits TGetBookThread::DefaultLimits()
{
    return gLimits;
}

int TGetBookThread::Percent(qint64 APart, qint64 AWhole)
{
    return Scaled(APart, AWhole, 100);
}

void TGetBookThread::DetachTile()
{
    // Disconnecting removes every connection from this job to the tile. Clearing the pointer makes
    // the FfrmCover == ATile check in the queued lambdas fail for calls already posted.
    if (FfrmCover)
        disconnect(this, nullptr, FfrmCover.data(), nullptr);
    FfrmCover = nullptr;
}

void TGetBookThread::Cancel()
{
    FCancel = true;
}

void TGetBookThread::SetProgress(int AValue)
{
    // Values at or below the current one are dropped, so ProgressChanged only carries rising
    // values. Execute starts over by setting FProgress to 0 directly.
    if (AValue <= FProgress.load())
        return;
    FProgress = AValue;
    emit ProgressChanged(AValue);
}

void TGetBookThread::Execute()
{
    FError.clear();
    FProgress = 0;
    emit ProgressChanged(0);
    const bool package = IsPackage(FTarget.Format);
    // A package's transfer fills 0 to 90 and its extraction fills 90 to 100. Other formats use the
    // whole range for the transfer.
    const int transferEnd = package ? 90 : 100;

    // Without a folder or a positive id nothing is fetched, and this failure still emits Finished.
    if (FBooksPath.isEmpty() || FTarget.BookId <= 0) {
        FError = Translated(DownloadFailedText);
        emit Finished(FError, FDemo);
        return;
    }
    // The file is received beside its destination, so putting a PDF in place is a rename and
    // a large download does not fill a temporary folder that may live in memory.
    QDir().mkpath(FBooksPath);
    TTempFileStream tmp(FBooksPath);
    QNetworkRequest request{QUrl(FTarget.Link)};
    TServiceApi::SetStandardRequestParams(request);
    TFileDownload download(request);
    download.SetTransferTimeout(FTransferTimeoutMs);
    download.SetMinimumRate(FMinimumRate, FRateWindowMs);
    download.SetCancelCheck([this] { return Cancelled(); });
    download.SetProgressHandler([&](qint64 AReceived, qint64 ATotal) {
        if (ATotal >= 0) {
            SetProgress(Scaled(AReceived, ATotal, transferEnd));
        } else if (FTarget.FileSize > 0) {
            SetProgress(qMin(Scaled(AReceived, FTarget.FileSize, transferEnd), transferEnd - 1));
        }
    });
    // A cancelled job returns without emitting Finished.
    if (!tmp.isOpen() || !download.Run(&tmp)) {
        if (Cancelled())
            return;
        FError = Translated(DownloadFailedText);
        emit Finished(FError, FDemo);
        return;
    }
    SetProgress(transferEnd);
    if (Cancelled())
        return;

    const QString folder = TBookFolder::Path(FBooksPath, FTarget.BookId);
    if (package) {
        // The installer opens the temporary file by name, so buffered bytes must reach the disk
        // first.
        if (!tmp.flush()) {
            FError = Translated(DownloadFailedText);
        } else {
            TPackageInstaller installer(tmp.TempFileName(), folder);
            installer.SetCancelCheck([this] { return Cancelled(); });
            installer.SetProgressHandler([&](qint64 ADone, qint64 ATotal) {
                // Extraction maps onto the remaining 10 points: half the package done gives 90 + 5
                // = 95.
                SetProgress(transferEnd + Scaled(ADone, ATotal, 100 - transferEnd));
            });
            if (!installer.Install()) {
                if (installer.Error() == TPackageInstaller::TError::Cancelled)
                    return;
                // An archive fault takes precedence over lack of space, and any other installer
                // error is shown as a failed download. The installer's own text goes only to the
                // log.
                FError = Translated(installer.IsArchiveFault() ? DamagedText
                                    : installer.Error() == TPackageInstaller::TError::NoSpace
                                        ? NoSpaceText
                                        : DownloadFailedText);
                qWarning("Publication %d not installed: %s", FTarget.BookId,
                         qPrintable(installer.ErrorString()));
            }
        }
    } else if (IsPdf(FTarget.Format) && !LooksLikePdf(tmp)) {
        // An error page or a cut-off answer is not stored over the earlier version.
        FError = Translated(DamagedText);
        qWarning("Publication %d: the download is not a PDF file", FTarget.BookId);
    } else {
        QString error;
        if (!QDir().mkpath(folder)) {
            FError = Translated(DownloadFailedText);
        } else if (IsPdf(FTarget.Format) &&
                   !tmp.MoveToFile(TBookFolder::PdfFile(FBooksPath, FTarget.BookId), &error)) {
            FError = Translated(DownloadFailedText);
            qWarning("Publication %d not stored: %s", FTarget.BookId, qPrintable(error));
        }
    }
    // Success lifts the bar to 100 before Finished is emitted; on failure it stays where the job
    // stopped.
    if (FError.isEmpty())
        SetProgress(100);
    emit Finished(FError, FDemo);
}
