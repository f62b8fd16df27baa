// A scripted answer or fault for the requests of one route. Fields combine: a script may delay,
// then stall, then answer with a replaced status, headers or body, framed as chosen and cut short.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class TSimScript
{
public:
    enum class TFraming
    {
        ContentLength, // the usual answer
        Chunked,       // Transfer-Encoding: chunked, no Content-Length
        CloseDelimited // neither: the body ends when the connection closes
    };

    QByteArray Method; // empty: any method
    QString Path;      // exact path; a trailing "*" makes it a prefix ("/download/*")
    int Times = -1;    // requests it applies to; -1 without end

    int DelayMs = 0;
    // Stall: hold the request until ReleaseStalls(), the simulator stops, or StallMaxMs passes
    // (0: no bound). At -1 the stall comes before the answer; at N >= 0 after the headers and
    // N bytes of the body. A released stall goes on with the answer; at the bound or at stop the
    // connection is dropped.
    bool Stall = false;
    qint64 StallAfterBytes = -1;
    int StallMaxMs = 0;
    bool Drop = false; // close the connection without any answer

    std::optional<int> Status;
    QList<QPair<QByteArray, QByteArray>> Headers; // replace headers of the same name
    std::optional<QByteArray> Body;
    QByteArray ContentType; // with Body; empty keeps the route's type
    TFraming Framing = TFraming::ContentLength;
    qint64 TruncateAt = -1; // send only this many body bytes, announcing the full length
    // A slow line: the body goes out TrickleBytes at a time, one block every TrickleMs.
    qint64 TrickleBytes = 0;
    int TrickleMs = 0;

    // Route helpers.
    static TSimScript Reply(const QString& APath, int AStatus, const QByteArray& ABody,
                            const QByteArray& AContentType = "application/json");
    static TSimScript Json(const QString& APath, const QJsonObject& AObject, int AStatus = 200);
    // An envelope whose "status" is AStatus ("failed", "error", ...).
    static TSimScript OtherStatus(const QString& APath, const QString& AStatus = "error",
                                  const QString& ADescription = {});
    static TSimScript HtmlError(const QString& APath, int AStatus = 500);
    static TSimScript Delay(const QString& APath, int AMs);
    static TSimScript StallRoute(const QString& APath, qint64 AAfterBytes = -1, int AMaxMs = 0);
    static TSimScript Truncate(const QString& APath, qint64 AAtBytes);
    static TSimScript Trickle(const QString& APath, qint64 ABytes, int AEveryMs);
    static TSimScript NoLength(const QString& APath, TFraming AFraming = TFraming::Chunked);
    static TSimScript Redirect(const QString& APath, const QString& ATarget, int AStatus = 302);
    static TSimScript DropConnection(const QString& APath);

    bool Matches(const QByteArray& AMethod, const QString& APath) const;
};
