/*
 * Holds a received body and status. The JSON helpers parse Content afresh on each call.
 */
#include "net/RESTResponse.h"

#include <QJsonDocument>
#include <QJsonValue>

void TRESTResponse::Clear()
{
    StatusCode = 0;
    Content.clear();
}

bool TRESTResponse::JSONObject(QJsonObject& AObject) const
{
    const QJsonDocument doc = QJsonDocument::fromJson(Content);
    if (!doc.isObject())
        return false;
    AObject = doc.object();
    return true;
}

QString TRESTResponse::Status(const QJsonObject& AObject)
{
    const QJsonValue status = AObject.value(QLatin1String("status"));
    return status.isString() ? status.toString() : QString();
}

bool TRESTResponse::IsOk() const
{
    QJsonObject object;
    // IsOk needs both an object body and a "status" string equal to "ok"; a numeric status counts
    // as none.
    return JSONObject(object) && Status(object) == QLatin1String("ok");
}
