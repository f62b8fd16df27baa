/*
 * Decides where the sign-in token may go and follows redirects by hand. MayCarryToken compares a
 * URL's scheme, host and effective port with the API base URL. Prepare strips Authorization for
 * other URLs and stops Qt from following redirects, so the 3xx reply reaches the caller. NextHop,
 * using the caller's AHops counter, rewrites the request for the target or refuses it.
 */
#include "net/ServiceOrigin.h"

#include "net/RESTClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const QByteArray AuthorizationHeader = QByteArrayLiteral("Authorization");

int DefaultPort(const QUrl& AUrl)
{
    return AUrl.port(AUrl.scheme() == QLatin1String("https") ? 443 : 80);
}

bool IsHttp(const QUrl& AUrl)
{
    return AUrl.scheme() == QLatin1String("https") || AUrl.scheme() == QLatin1String("http");
}

} // namespace

bool TServiceOrigin::MayCarryToken(const QUrl& AUrl)
{
    const QUrl base(TRESTClient::BaseUrl());
    if (!AUrl.isValid() || !base.isValid() || AUrl.scheme() != QLatin1String("https") ||
        base.scheme() != QLatin1String("https") || AUrl.host().isEmpty())
        return false;
    // QUrl keeps host names in lower case and IP addresses in their canonical form.
    return AUrl.host() == base.host() && DefaultPort(AUrl) == DefaultPort(base);
}

void TServiceOrigin::Prepare(QNetworkRequest& ARequest)
{
    if (!MayCarryToken(ARequest.url()))
        ARequest.setRawHeader(AuthorizationHeader, QByteArray()); // a null value removes it
    ARequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
}

bool TServiceOrigin::IsRedirect(const QNetworkReply& AReply)
{
    // A reply without a status, such as a failed connection, gives 0 and is not a redirect.
    const int status = AReply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
           AReply.attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

TServiceOrigin::THop TServiceOrigin::NextHop(const QNetworkReply& AReply, QNetworkRequest& ARequest,
                                             int& AHops, QByteArray* AVerb, QByteArray* ABody,
                                             QString* AError)
{
    if (!IsRedirect(AReply))
        return THop::None;
    const int status = AReply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = AReply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const auto refuse = [AError](const QString& AText) {
        if (AError)
            *AError = AText;
        return THop::Refused;
    };
    const QUrl from = AReply.url();
    // Resolving against the reply's URL turns a relative target such as "/f/1" into an absolute
    // URL on the same host.
    const QUrl to = from.resolved(target);
    // The counter rises before the test, so from 0 hops 1 to 20 are followed and the 21st is
    // refused.
    if (++AHops > MaxRedirects)
        return refuse(QStringLiteral("Too many redirects"));
    if (!to.isValid() || !IsHttp(to) || to.host().isEmpty())
        return refuse(QStringLiteral("Redirect to an unsupported address"));
    // Only https to http is refused; http to https goes on.
    if (from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"))
        return refuse(QStringLiteral("Insecure redirect"));

    ARequest.setUrl(to);
    if (!MayCarryToken(to))
        ARequest.setRawHeader(AuthorizationHeader, QByteArray());
    const bool post = AVerb && *AVerb == "POST";
    // Example: a PUT answered by 302 is resent as a PUT with its body, while any non-GET/HEAD verb
    // answered by 303 becomes a GET.
    if (AVerb && *AVerb != "GET" && *AVerb != "HEAD" &&
        (status == 303 || ((status == 301 || status == 302) && post))) {
        *AVerb = QByteArrayLiteral("GET");
        if (ABody)
            ABody->clear();
        // Once the body is gone, its Content-Type must go too.
        ARequest.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    return THop::Follow;
}
