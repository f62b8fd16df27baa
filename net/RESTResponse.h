// The answer to one API request: the body as received and its HTTP status. The API logic reads
// only the body (a JSON envelope whose "status" is "ok" on success); the HTTP status is kept for
// diagnostics.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class TRESTResponse
{
public:
    void Clear();

    int StatusCode = 0; // 0 when no HTTP answer arrived
    QByteArray Content;

    // The body as a JSON object; false when it is not one (parsed on every call).
    bool JSONObject(QJsonObject& AObject) const;
    // The envelope's "status" text; empty when there is none.
    static QString Status(const QJsonObject& AObject);
    // A JSON object whose "status" is "ok".
    bool IsOk() const;
};
