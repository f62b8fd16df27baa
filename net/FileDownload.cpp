/*
 * Streams one GET into a device, one request per redirect hop. Run resets the results, prepares
 * the request through TServiceOrigin and calls RunHop until a hop ends without a redirect or
 * fails. RunHop spins a local event loop driven by the reply's signals and three timers: an idle
 * watchdog restarted by any activity, a cancel poll and a rate window. Every failure goes through
 * fail, which keeps only the first cause and aborts the reply. After the loop ends, the remaining
 * bytes are read and the length, the network error and the presence of a status are checked.
 */
#include "net/FileDownload.h"

#include "net/ServiceOrigin.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace {
// It also caps each block copied to the destination, so neither the reply nor the copy grows with
// the file.
constexpr qint64 ReadBufferSize = 1 << 20; // what the reply may hold before we take it
constexpr int CancelPollMs = 100;
} // namespace

TFileDownload::TFileDownload(const QNetworkRequest& ARequest) : FRequest(ARequest) {}

bool TFileDownload::Run(QIODevice* ADest)
{
    FResult = TResult::Ok;
    FErrorString.clear();
    FHttpStatus = 0;
    FReceived = 0;
    FTotal = -1;

    QNetworkAccessManager nam;
    QNetworkRequest request(FRequest);
    TServiceOrigin::Prepare(request);
    // The count lives across hops so that NextHop can limit the number of redirects followed.
    int hops = 0;
    for (;;) {
        bool redirected = false;
        if (!RunHop(nam, request, hops, ADest, redirected))
            return false;
        if (!redirected)
            return true;
    }
}

bool TFileDownload::RunHop(QNetworkAccessManager& ANam, QNetworkRequest& ARequest, int& AHops,
                           QIODevice* ADest, bool& ARedirected)
{
    // The reply is deleted when the hop returns, before the next hop's request is sent.
    std::unique_ptr<QNetworkReply> reply(ANam.get(ARequest));
    reply->setReadBufferSize(ReadBufferSize);

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(FTimeoutMs);
    QTimer poll;
    poll.setInterval(CancelPollMs);
    QTimer rate;
    rate.setInterval(FRateWindowMs);
    qint64 windowStart = 0;

    bool failed = false;
    auto fail = [&](TResult AResult, const QString& AText) {
        if (failed)
            return;
        failed = true;
        FResult = AResult;
        FErrorString = AText;
        // Not from inside the reply's own signal: Qt would report the error twice.
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    bool checkedHead = false;
    // The status can still be missing at an early metaDataChanged; the check then stays pending
    // and runs again on the next signal or after the loop.
    auto checkHead = [&] {
        if (checkedHead)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        checkedHead = true;
        FHttpStatus = status.toInt();
        if (TServiceOrigin::IsRedirect(*reply)) {
            ARedirected = true; // its body is not the file
            return;
        }
        if (FHttpStatus < 200 || FHttpStatus > 299) {
            fail(TResult::HttpError, QStringLiteral("HTTP status %1").arg(FHttpStatus));
            return;
        }
        // A compressed body has another length than the one announced.
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && (encoding.isEmpty() || encoding == "identity"))
            FTotal = length.toLongLong();
    };
    QByteArray block;
    auto drain = [&] {
        idle.start();
        checkHead();
        if (failed || ARedirected) {
            reply->readAll(); // until the abort lands; the reply must not stall on a full buffer
            return;
        }
        while (!failed && reply->bytesAvailable() > 0) {
            // With 3 MiB available, the block is resized to 1 MiB and the loop runs three times.
            block.resize(qMin<qint64>(reply->bytesAvailable(), ReadBufferSize));
            const qint64 n = reply->read(block.data(), block.size());
            if (n <= 0)
                break;
            if (ADest->write(block.constData(), n) != n) {
                fail(TResult::WriteFailed, ADest->errorString());
                return;
            }
            FReceived += n;
            if (FProgress)
                FProgress(FReceived, FTotal);
        }
    };

    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        checkHead();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        fail(TResult::TimedOut,
             QStringLiteral("no data for %1 s").arg(double(FTimeoutMs) / 1000.0, 0, 'f', 1));
    });
    QObject::connect(&rate, &QTimer::timeout, &loop, [&] {
        // The windows follow each other and do not slide. With 1024 bytes/s over 60000 ms, a
        // window needs at least 61440 bytes; otherwise the transfer fails, and windowStart only
        // moves on after a window that passed.
        if ((FReceived - windowStart) * 1000 < FMinimumRate * FRateWindowMs) {
            fail(TResult::TooSlow, QStringLiteral("slower than %1 bytes/s for %2 s")
                                       .arg(FMinimumRate)
                                       .arg(double(FRateWindowMs) / 1000.0, 0, 'f', 1));
            return;
        }
        windowStart = FReceived;
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (FCancel && FCancel())
            fail(TResult::Cancelled, QStringLiteral("cancelled"));
    });
    idle.start();
    if (FCancel)
        poll.start();
    if (FMinimumRate > 0 && FRateWindowMs > 0)
        rate.start();
    // A reply that already finished would never emit finished again, so the loop would wait until
    // the idle timer fired.
    if (!reply->isFinished())
        loop.exec();
    idle.stop();
    poll.stop();
    rate.stop();

    if (!failed)
        checkHead();
    if (!failed && ARedirected) {
        ARedirected = false;
        QString refused;
        // Follow has rewritten ARequest, so Run sends it next. A refused or unusable redirect ends
        // the download.
        switch (TServiceOrigin::NextHop(*reply, ARequest, AHops, nullptr, nullptr, &refused)) {
        case TServiceOrigin::THop::Follow:
            ARedirected = true;
            return true;
        case TServiceOrigin::THop::Refused:
            fail(TResult::NetworkError, refused);
            return false;
        case TServiceOrigin::THop::None:
            fail(TResult::HttpError, QStringLiteral("HTTP status %1").arg(FHttpStatus));
            return false;
        }
    }
    if (!failed) {
        // Bytes that arrived together with finished, without a readyRead handled in the loop, are
        // taken here.
        drain();
        checkHead();
        // With 1000 bytes announced and 900 written, this reports "900 of 1000 bytes received"
        // along with the reply's error text.
        if (!failed && checkedHead && FTotal >= 0 && FReceived != FTotal)
            fail(TResult::Incomplete, QStringLiteral("%1 of %2 bytes received (%3)")
                                          .arg(FReceived)
                                          .arg(FTotal)
                                          .arg(reply->errorString()));
        if (!failed && reply->error() != QNetworkReply::NoError)
            fail(TResult::NetworkError, reply->errorString());
        // Reached only when the reply reported no error yet never carried an HTTP status.
        if (!failed && !checkedHead)
            fail(TResult::NetworkError, QStringLiteral("no HTTP answer"));
    }
    return !failed;
}
