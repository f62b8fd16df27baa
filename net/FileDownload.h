// One HTTP(S) GET whose body is streamed into a file as it arrives, so memory stays flat
// whatever the size. Runs on the calling thread: it creates its own network access manager
// there (one per thread) and spins a local event loop until the transfer has ended.
//
// A transfer counts as complete only with a 2xx status and, when the length was announced,
// exactly that many bytes. Certificates are checked against the default configuration; no
// TLS error is ever ignored.
#pragma once

#include <QNetworkRequest>
#include <QString>

#include <functional>

class QIODevice;
class QNetworkAccessManager;

class TFileDownload
{
public:
    enum class TResult
    {
        Ok,
        NetworkError, // connection, TLS, redirect or transfer failure
        HttpError,    // a status outside 2xx (an error page is not the file)
        Incomplete,   // fewer (or more) bytes than announced
        TimedOut,     // nothing moved for TransferTimeout
        TooSlow,      // less than the minimum rate over a whole rate window
        WriteFailed,  // the destination refused the bytes
        Cancelled
    };

    // Generous: a slow line still moves bytes within a minute, a stalled server does not.
    static constexpr int DefaultTransferTimeoutMs = 60000;
    // A line that trickles slower than this for a minute will not bring a publication in any
    // useful time.
    static constexpr qint64 DefaultMinimumRate = 1024; // bytes per second
    static constexpr int DefaultRateWindowMs = 60000;

    explicit TFileDownload(const QNetworkRequest& ARequest);

    // Longest time without any progress (connecting, waiting for the answer or between blocks).
    void SetTransferTimeout(int AMs) { FTimeoutMs = AMs; }
    // The transfer fails when, over any whole window of AWindowMs from its start, fewer than
    // ABytesPerSecond per second arrived. ABytesPerSecond 0 turns the rule off.
    void SetMinimumRate(qint64 ABytesPerSecond, int AWindowMs)
    {
        FMinimumRate = ABytesPerSecond;
        FRateWindowMs = AWindowMs;
    }
    // Called after every block written, with the announced total (-1 when unknown).
    void SetProgressHandler(std::function<void(qint64 AReceived, qint64 ATotal)> AHandler)
    {
        FProgress = std::move(AHandler);
    }
    // Polled while the transfer runs; when it returns true the transfer is aborted.
    void SetCancelCheck(std::function<bool()> ACheck) { FCancel = std::move(ACheck); }

    // Writes the body to ADest (open for writing) and returns true on a complete transfer.
    bool Run(QIODevice* ADest);

    TResult Result() const { return FResult; }
    QString ErrorString() const { return FErrorString; }
    int HttpStatus() const { return FHttpStatus; }
    qint64 Received() const { return FReceived; }
    qint64 Total() const { return FTotal; }

private:
    // One request; with ARedirected it ended in a redirect that ARequest now follows.
    bool RunHop(QNetworkAccessManager& ANam, QNetworkRequest& ARequest, int& AHops,
                QIODevice* ADest, bool& ARedirected);

    QNetworkRequest FRequest;
    int FTimeoutMs = DefaultTransferTimeoutMs;
    qint64 FMinimumRate = DefaultMinimumRate;
    int FRateWindowMs = DefaultRateWindowMs;
    std::function<void(qint64, qint64)> FProgress;
    std::function<bool()> FCancel;
    TResult FResult = TResult::Ok;
    QString FErrorString;
    int FHttpStatus = 0;
    qint64 FReceived = 0;
    qint64 FTotal = -1;
};
