// Who may receive the sign-in token. It travels only to the service's own origin (the scheme,
// host and port of the API's base URL), only over https, and never after a redirect has left
// that origin. Qt would copy the request's headers to whatever host a redirect names, so the
// requests of the program follow redirects themselves, hop by hop, through NextHop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

class TServiceOrigin
{
public:
    // Redirects followed for one request before it fails.
    static constexpr int MaxRedirects = 20;

    // True when AUrl is https with the scheme, host and port of the API's base URL, and that
    // base URL is https itself.
    static bool MayCarryToken(const QUrl& AUrl);

    // Removes Authorization unless the request's URL may carry it, and makes redirects come
    // back to the caller (NextHop) instead of being followed by Qt.
    static void Prepare(QNetworkRequest& ARequest);

    // A reply (its head is enough) that redirects: 301, 302, 303, 307 or 308 with a target.
    static bool IsRedirect(const QNetworkReply& AReply);

    enum class THop
    {
        None,   // not a redirect: the reply is the answer
        Follow, // ARequest (and AVerb, ABody) now describe the next request
        Refused // a redirect that must not be followed; AError says why
    };

    // Looks at a finished reply of a prepared request. For a redirect that may be followed,
    // ARequest becomes the request for its target: the same headers, without Authorization once
    // the target is not the service's https origin (and for the rest of the chain); 303, and
    // 301/302 after a POST, continue as a GET without a body. Refused: more than MaxRedirects
    // hops, https to http, or a target that is not http(s).
    static THop NextHop(const QNetworkReply& AReply, QNetworkRequest& ARequest, int& AHops,
                        QByteArray* AVerb = nullptr, QByteArray* ABody = nullptr,
                        QString* AError = nullptr);
};
