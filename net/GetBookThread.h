// The publication download: fetches a publication's file (or its demo's) with the standard
// headers and installs it in the publication's folder under the books folder: a PDF as
// <id>/<id>.pdf, an HTML5 package extracted into <id>/. Runs once on its own thread (Start)
// and frees itself when done; a shutdown (StopAll) stops it like Cancel.
//
// The tile hears of it through two signals, delivered on the tile's thread while the job waits
// (ConnectTile): ProgressChanged (SetProgressValue) and, exactly once at the end, Finished
// (RefreshDVersion) with an empty error on success. The tile is the receiver of those
// connections, so a tile that is destroyed, or that calls DetachTile, receives nothing more
// (not even a call queued just before).
//
// Progress is a whole percentage, rounded half to even, that only ever rises: for a PDF the
// share of the announced length received (100 at the last block); for an HTML5 package the
// transfer moves it to 90 and the checked extraction from 90 to 100, so it keeps moving while a
// large package is unpacked. When the server announces no length, the catalogue's file size
// stands in for it (capped below the transfer's end mark until the body is complete); without
// either the value stays put until the transfer has ended.
//
// Nothing in the publication's folder changes unless the new file arrived complete and is what
// its format promises (a PDF file starts as one; a package is checked in full and must fit on
// the disk unpacked): a failed download or update leaves an earlier one readable.
#pragma once

#include "net/JobThread.h"

#include <QPointer>

#include <atomic>

class TBookMetaData;

class TGetBookThread : public TJobThread
{
    Q_OBJECT

public:
    // What the job fetches, read from a record on the UI thread at creation.
    struct TTarget
    {
        int BookId = 0;
        QString Link;
        int Format = 0;
        qint64 FileSize = 0; // from the catalogue; 0 when unknown
    };

    // ATileRecord is the tile's record; with ADemo its demo's record is fetched when there is
    // one (otherwise the full publication). ABooksPath empty: the data module's books folder.
    TGetBookThread(const TBookMetaData& ATileRecord, bool ADemo,
                   const QString& ABooksPath = QString());
    TGetBookThread(const TTarget& ATarget, bool ADemo, const QString& ABooksPath = QString());

    // Connects the job to its tile: any QObject with the slots SetProgressValue(int) and
    // RefreshDVersion(const QString&, bool). Call on the tile's thread before start().
    template <class TTile> void ConnectTile(TTile* ATile)
    {
        FfrmCover = ATile;
        // A call already queued when the tile detaches is dropped at delivery. The job waits
        // for each call, so it is alive when the call runs.
        connect(
            this, &TGetBookThread::ProgressChanged, ATile,
            [this, ATile](int AValue) {
                if (FfrmCover == ATile)
                    ATile->SetProgressValue(AValue);
            },
            Qt::BlockingQueuedConnection);
        connect(
            this, &TGetBookThread::Finished, ATile,
            [this, ATile](const QString& AError, bool ADemo) {
                if (FfrmCover == ATile)
                    ATile->RefreshDVersion(AError, ADemo);
            },
            Qt::BlockingQueuedConnection);
    }
    // The tile lets go of the job (it is being destroyed): no further call reaches it.
    void DetachTile();
    QObject* frmCover() const { return FfrmCover; }

    // Stops the job as soon as possible; nothing is installed and Finished is not emitted.
    // Any thread.
    void Cancel();

    // Longest time the transfer may make no progress before it fails.
    void SetTransferTimeout(int AMs) { FTransferTimeoutMs = AMs; }
    // Slowest transfer that is waited for: fewer than ABytesPerSecond over a window of
    // AWindowMs fails it.
    void SetMinimumRate(qint64 ABytesPerSecond, int AWindowMs)
    {
        FMinimumRate = ABytesPerSecond;
        FRateWindowMs = AWindowMs;
    }

    // The limits every new job starts with (TFileDownload's defaults unless replaced; tests
    // shorten them to see the rules act). UI thread.
    struct TLimits
    {
        int TransferTimeoutMs;
        qint64 MinimumRate;
        int RateWindowMs;
    };
    static void SetDefaultLimits(const TLimits& ALimits);
    static TLimits DefaultLimits();

    int BookId() const { return FTarget.BookId; }
    bool Demo() const { return FDemo; }
    // Valid once the job has ended.
    QString Error() const { return FError; }
    int Progress() const { return FProgress.load(); }

    // 100 x APart / AWhole rounded to the nearest integer, halves to even; 0 for AWhole <= 0.
    static int Percent(qint64 APart, qint64 AWhole);

signals:
    void ProgressChanged(int AValue);
    void Finished(const QString& AError, bool ADemo);

protected:
    void Execute() override;

private:
    void SetProgress(int AValue);
    bool Cancelled() const { return FCancel.load() || TJobThread::Stopping(); }
    bool Install(const QString& AFile, QString& AError);

    TTarget FTarget;
    bool FDemo = false;
    QString FBooksPath;
    QPointer<QObject> FfrmCover;
    int FTransferTimeoutMs;
    qint64 FMinimumRate;
    int FRateWindowMs;
    std::atomic<bool> FCancel{false};
    std::atomic<int> FProgress{0};
    QString FError;
};
