#include "net/RESTClient.h"

#include "net/JobThread.h"
#include "net/RESTResponse.h"
#include "net/ServiceOrigin.h"
#include "store/AppConfig.h"

#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<int> gTransferTimeoutMs{TRESTClient::DefaultTransferTimeoutMs};

thread_local TRESTClient::TThreadScope* tScope = nullptr;

// The one cookie store of the API client. Jars are QObjects of one thread; this one is only
// ever used through its locked members.
class TSharedCookieStore : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> CookiesFor(const QUrl& AUrl) const
    {
        QMutexLocker lock(&FMutex);
        return QNetworkCookieJar::cookiesForUrl(AUrl);
    }
    bool SetCookies(const QList<QNetworkCookie>& ACookies, const QUrl& AUrl)
    {
        QMutexLocker lock(&FMutex);
        return QNetworkCookieJar::setCookiesFromUrl(ACookies, AUrl);
    }
    QList<QNetworkCookie> All() const
    {
        QMutexLocker lock(&FMutex);
        return allCookies();
    }
    void Clear()
    {
        QMutexLocker lock(&FMutex);
        setAllCookies({});
    }

private:
    mutable QMutex FMutex;
};

TSharedCookieStore& SharedCookies()
{
    static TSharedCookieStore store;
    return store;
}

// A thread's manager sees the shared store through this jar.
class TSharedCookieView : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl& AUrl) const override
    {
        return SharedCookies().CookiesFor(AUrl);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie>& ACookies, const QUrl& AUrl) override
    {
        return SharedCookies().SetCookies(ACookies, AUrl);
    }
};

// Errors that Qt raises for an HTTP status while the answer itself arrived complete.
bool IsHttpStatusError(QNetworkReply::NetworkError AError)
{
    const int code = static_cast<int>(AError);
    return (code >= QNetworkReply::ContentAccessDenied &&
            code <= QNetworkReply::UnknownContentError) ||
           AError == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= QNetworkReply::InternalServerError &&
            code <= QNetworkReply::UnknownServerError);
}

} // namespace

const QByteArray TRESTClient::Accept =
    QByteArrayLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,");
const QByteArray TRESTClient::AcceptCharset = QByteArrayLiteral("UTF-8, *;q=0.8");

QString TRESTClient::BaseUrl()
{
    QString base = TAppConfig::ApiBaseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl TRESTClient::ResourceUrl(const QString& AResource)
{
    return QUrl(BaseUrl() + QLatin1Char('/') + AResource);
}

int TRESTClient::TransferTimeout()
{
    return gTransferTimeoutMs.load();
}

void TRESTClient::SetTransferTimeout(int AMs)
{
    gTransferTimeoutMs.store(AMs > 0 ? AMs : DefaultTransferTimeoutMs);
}

void TRESTClient::ApplyDefaults(QNetworkRequest& ARequest)
{
    ARequest.setRawHeader(QByteArrayLiteral("Accept"), Accept);
    ARequest.setRawHeader(QByteArrayLiteral("Accept-Charset"), AcceptCharset);
    // Redirects are followed, but never from https down to http (Run follows them itself, so
    // that the token stays with the service).
    ARequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::NoLessSafeRedirectPolicy);
    ARequest.setTransferTimeout(TransferTimeout());
}

TRESTClient::TThreadScope::TThreadScope() : FOuter(tScope)
{
    tScope = this;
}

TRESTClient::TThreadScope::~TThreadScope()
{
    tScope = FOuter;
}

std::unique_ptr<QNetworkAccessManager> TRESTClient::CreateManager(bool AShareCookies)
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    if (AShareCookies)
        manager->setCookieJar(new TSharedCookieView(manager.get()));
    return manager;
}

bool TRESTClient::Run(const QNetworkRequest& ARequest, const QByteArray& AVerb,
                      const QByteArray& ABody, TRESTResponse& AResponse, QString* AError,
                      bool AShareCookies)
{
    AResponse.Clear();
    const auto fail = [AError](const QString& AText) {
        if (AError)
            *AError = AText;
        return false;
    };
    if (TJobThread::Stopping())
        return fail(QStringLiteral("Operation canceled"));

    // The thread's kept manager when it has one; one with cookies of its own starts each request
    // with none, as a manager made for the request would.
    std::unique_ptr<QNetworkAccessManager> ownManager;
    QNetworkAccessManager* manager = nullptr;
    if (tScope) {
        std::unique_ptr<QNetworkAccessManager>& kept =
            AShareCookies ? tScope->FShared : tScope->FOwn;
        if (!kept)
            kept = CreateManager(AShareCookies);
        else if (!AShareCookies)
            kept->setCookieJar(new QNetworkCookieJar(kept.get())); // the old one goes
        manager = kept.get();
    } else {
        ownManager = CreateManager(AShareCookies);
        manager = ownManager.get();
    }
    QNetworkRequest request(ARequest);
    TServiceOrigin::Prepare(request);
    QByteArray verb = AVerb;
    QByteArray body = ABody;
    int hops = 0;
    for (;;) {
        std::unique_ptr<QNetworkReply> reply(body.isEmpty() && verb == "GET"
                                                 ? manager->get(request)
                                                 : manager->sendCustomRequest(request, verb, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Shutdown aborts the transfer; polled because the flag is set from another thread.
        bool stopped = false;
        QTimer stopPoll;
        stopPoll.setInterval(50);
        QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&]() {
            if (TJobThread::Stopping() && !reply->isFinished()) {
                stopped = true;
                reply->abort();
            }
        });
        stopPoll.start();
        if (!reply->isFinished())
            loop.exec();
        stopPoll.stop();

        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        bool ok = error == QNetworkReply::NoError || (status.isValid() && IsHttpStatusError(error));
        if (ok && !stopped) {
            QString refused;
            switch (TServiceOrigin::NextHop(*reply, request, hops, &verb, &body, &refused)) {
            case TServiceOrigin::THop::Follow:
                continue;
            case TServiceOrigin::THop::Refused:
                return fail(refused);
            case TServiceOrigin::THop::None:
                break;
            }
        }
        if (!ok) {
            if (stopped)
                return fail(QStringLiteral("Operation canceled"));
            if (error == QNetworkReply::OperationCanceledError)
                return fail(QStringLiteral("Connection timed out (no data for %1 s)")
                                .arg(request.transferTimeout() / 1000.0));
            return fail(reply->errorString());
        }
        AResponse.StatusCode = status.toInt();
        // Spare room after the body lets a JSON reader that reads ahead take it in place
        // rather than copy it (a large catalogue answer is hundreds of megabytes).
        constexpr qsizetype kReadAhead = 64;
        const qint64 size = reply->bytesAvailable();
        QByteArray content;
        content.reserve(qsizetype(size) + kReadAhead);
        content.resize(qsizetype(size));
        if (size > 0 && reply->read(content.data(), size) != size)
            return fail(QStringLiteral("The answer could not be read"));
        AResponse.Content = std::move(content);
        return true;
    }
}

QList<QNetworkCookie> TRESTClient::Cookies()
{
    return SharedCookies().All();
}

void TRESTClient::ClearCookies()
{
    SharedCookies().Clear();
}
