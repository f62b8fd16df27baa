/*
 * Builds route scripts from presets and decides which requests a script applies to. Each preset
 * starts from a default TSimScript and sets only the fields of its one answer or fault, so every
 * other field keeps its no-change default; a caller can set more fields on the result to combine
 * effects. Json and OtherStatus are layered on Reply, and HtmlError feeds Reply a fixed page.
 */
#include "SimScript.h"

#include <QJsonDocument>

TSimScript TSimScript::Reply(const QString& APath, int AStatus, const QByteArray& ABody,
                             const QByteArray& AContentType)
{
    TSimScript s;
    s.Path = APath;
    s.Status = AStatus;
    s.Body = ABody;
    s.ContentType = AContentType;
    return s;
}

TSimScript TSimScript::Json(const QString& APath, const QJsonObject& AObject, int AStatus)
{
    return Reply(APath, AStatus, QJsonDocument(AObject).toJson(QJsonDocument::Compact));
}

TSimScript TSimScript::OtherStatus(const QString& APath, const QString& AStatus,
                                   const QString& ADescription)
{
    // "error-description" is added only for a non-empty text, so OtherStatus(p) sends just
    // {"status":"error"} with status 200.
    QJsonObject o{{"status", AStatus}};
    if (!ADescription.isEmpty())
        o.insert("error-description", ADescription);
    return Json(APath, o);
}

TSimScript TSimScript::HtmlError(const QString& APath, int AStatus)
{
    const QByteArray page = "<!DOCTYPE html>\n<html><head><title>" + QByteArray::number(AStatus) +
                            " Server Error</title></head>\n<body><h1>Server Error</h1>"
                            "<p>The server could not complete your request.</p></body></html>\n";
    return Reply(APath, AStatus, page, "text/html; charset=utf-8");
}

TSimScript TSimScript::Delay(const QString& APath, int AMs)
{
    TSimScript s;
    s.Path = APath;
    s.DelayMs = AMs;
    return s;
}

TSimScript TSimScript::StallRoute(const QString& APath, qint64 AAfterBytes, int AMaxMs)
{
    TSimScript s;
    s.Path = APath;
    s.Stall = true;
    s.StallAfterBytes = AAfterBytes;
    s.StallMaxMs = AMaxMs;
    return s;
}

TSimScript TSimScript::Truncate(const QString& APath, qint64 AAtBytes)
{
    TSimScript s;
    s.Path = APath;
    s.TruncateAt = AAtBytes;
    return s;
}

TSimScript TSimScript::Trickle(const QString& APath, qint64 ABytes, int AEveryMs)
{
    TSimScript s;
    s.Path = APath;
    s.TrickleBytes = ABytes;
    s.TrickleMs = AEveryMs;
    return s;
}

TSimScript TSimScript::NoLength(const QString& APath, TFraming AFraming)
{
    TSimScript s;
    s.Path = APath;
    s.Framing = AFraming;
    return s;
}

TSimScript TSimScript::Redirect(const QString& APath, const QString& ATarget, int AStatus)
{
    TSimScript s;
    s.Path = APath;
    s.Status = AStatus;
    s.Headers.append({"Location", ATarget.toUtf8()});
    // A set but empty Body, so the redirect goes out with no content instead of the route's own
    // body.
    s.Body = QByteArray();
    s.ContentType = "text/html; charset=utf-8";
    return s;
}

TSimScript TSimScript::DropConnection(const QString& APath)
{
    TSimScript s;
    s.Path = APath;
    s.Drop = true;
    return s;
}

bool TSimScript::Matches(const QByteArray& AMethod, const QString& APath) const
{
    // An empty Method accepts any request and the comparison ignores case; a GET script also
    // matches HEAD, so a HEAD request meets the same answer or fault.
    if (!Method.isEmpty() && Method.compare(AMethod, Qt::CaseInsensitive) != 0 &&
        !(Method == "GET" && AMethod == "HEAD"))
        return false;
    if (Path.endsWith('*'))
        return APath.startsWith(QStringView(Path).chopped(1));
    return APath == Path;
}
