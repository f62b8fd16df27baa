/*
 * Downloads one cover into a temporary file and, if the transfer succeeds, saves it under the book
 * id in the covers folder. It then calls the tile's refresh callback on the UI thread. Fetch runs
 * a local event loop for each request hop. readyRead drains bytes into the destination, while an
 * inactivity timer and a 100 ms stop poll can abort the reply. Redirect bodies are discarded while
 * TServiceOrigin decides whether to follow the next hop.
 */
#include "net/GetCoverThread.h"

#include "net/ServiceApi.h"
#include "net/ServiceOrigin.h"
#include "net/TempFileStream.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

TGetCoverThread::TGetCoverThread(QObject* AfrmCover, std::function<void()> ARefreshDCover,
                                 int ABookId, const QString& ACoverLink, const QString& ACoversPath)
    : FfrmCover(AfrmCover), FRefreshDCover(std::move(ARefreshDCover)), FBookId(ABookId),
      FCoverLink(ACoverLink), FCoversPath(ACoversPath)
{
}

void TGetCoverThread::SetfrmCover(QObject* AfrmCover)
{
    // Clearing the tile also drops its callback, so none of the old tile's code can run
    // afterwards.
    FfrmCover = AfrmCover;
    if (!AfrmCover)
        FRefreshDCover = nullptr;
}

QString TGetCoverThread::CacheFile() const
{
    // FCoversPath must end with a separator: ".../covers/" with id 42 gives ".../covers/42.png".
    return FCoversPath + QString::number(FBookId) + QStringLiteral(".png");
}

void TGetCoverThread::Execute()
{
    {
        TTempFileStream tmp;
        // A cache file that cannot be written ends the job without a report.
        if (tmp.isOpen() && Fetch(tmp) && !tmp.SaveToFile(CacheFile()))
            return;
    } // the temporary file is gone before the tile hears of it
    // The callback also runs after a failed fetch; only a failed save skips it.
    RunOnUi([this] {
        if (FfrmCover && FRefreshDCover)
            FRefreshDCover();
    });
}

bool TGetCoverThread::Fetch(QIODevice& ADest)
{
    const QUrl url(FCoverLink);
    if (!url.isValid() || url.isRelative())
        return false;
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    TServiceApi::SetStandardRequestParams(request);
    TServiceOrigin::Prepare(request);
    for (int hops = 0;;) {
        // The reply of each hop is deleted at the end of its iteration.
        std::unique_ptr<QNetworkReply> reply(nam.get(request));

        QEventLoop loop;
        QTimer idle;
        idle.setSingleShot(true);
        idle.setInterval(TransferTimeoutMs);
        QTimer stopPoll;
        stopPoll.setInterval(100);
        bool failed = false;
        bool redirect = false;
        const auto drain = [&] {
            // Each arriving chunk restarts the inactivity timer, so TransferTimeoutMs limits
            // silence, not total time.
            idle.start();
            const QByteArray chunk = reply->readAll();
            if (redirect || failed || chunk.isEmpty())
                return;
            // A short write aborts the reply and fails the fetch.
            if (ADest.write(chunk) != chunk.size()) {
                failed = true;
                reply->abort();
            }
        };
        // A redirect's own body is not the cover.
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop,
                         [&] { redirect = TServiceOrigin::IsRedirect(*reply); });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            failed = true;
            reply->abort();
        });
        QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
            if (Stopping()) {
                failed = true;
                reply->abort();
            }
        });
        idle.start();
        stopPoll.start();
        // A reply that has already finished would not emit finished again, and the loop would
        // never quit.
        if (!reply->isFinished())
            loop.exec();
        if (failed)
            return false;
        switch (TServiceOrigin::NextHop(*reply, request, hops)) {
        case TServiceOrigin::THop::Follow:
            continue;
        case TServiceOrigin::THop::Refused:
            return false;
        case TServiceOrigin::THop::None:
            break;
        }
        redirect = false;
        // Reads what arrived between the last readyRead and finished.
        drain();
        // The status is not examined: whatever body the server sent is the cover. A transport
        // failure (no answer, TLS, a broken transfer) is one.
        const QNetworkReply::NetworkError error = reply->error();
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // QNetworkReply codes below 200 are connection and proxy errors. Content and protocol
        // errors such as 404 are 200 and above and do not fail the fetch.
        const bool transportError = error != QNetworkReply::NoError && error < 200;
        return !failed && answered && !transportError;
    }
}
