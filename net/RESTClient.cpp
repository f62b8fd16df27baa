#include "net/RESTClient.h"

#include "net/JobThread.h"
#include "net/RESTResponse.h"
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
    // Redirects are followed, but never from https down to http.
    ARequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::NoLessSafeRedirectPolicy);
    ARequest.setTransferTimeout(TransferTimeout());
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

    auto manager = CreateManager(AShareCookies);
    QNetworkReply* reply = ABody.isEmpty() && AVerb == "GET"
                               ? manager->get(ARequest)
                               : manager->sendCustomRequest(ARequest, AVerb, ABody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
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
    QString text;
    if (!ok) {
        if (stopped)
            text = QStringLiteral("Operation canceled");
        else if (error == QNetworkReply::OperationCanceledError)
            text = QStringLiteral("Connection timed out (no data for %1 s)")
                       .arg(ARequest.transferTimeout() / 1000.0);
        else
            text = reply->errorString();
    } else {
        AResponse.StatusCode = status.toInt();
        AResponse.Content = reply->readAll();
    }
    delete reply;
    return ok ? true : fail(text);
}

QList<QNetworkCookie> TRESTClient::Cookies()
{
    return SharedCookies().All();
}

void TRESTClient::ClearCookies()
{
    SharedCookies().Clear();
}
