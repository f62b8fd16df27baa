/*
 * Looks up fields in one logged request by scanning its ordered header, query and form lists from
 * the start, so the first match wins and duplicates stay reachable through FormValues. Header
 * names match after percent-decoding and without case, while header values come back as sent or
 * decoded by Header. ParseForm turns a urlencoded body into the decoded pairs these lookups scan.
 */
#include "SimRequest.h"

#include <QUrl>

namespace {

// Only the sent name is decoded; AName is read as UTF-8 and compared as it is, so "Content%2DType"
// matches "content-type".
bool SameName(const QByteArray& ASent, const QByteArray& AName)
{
    return TSimRequest::PercentDecode(ASent).compare(QString::fromUtf8(AName),
                                                     Qt::CaseInsensitive) == 0;
}

} // namespace

bool TSimRequest::HasHeader(const QByteArray& AName) const
{
    for (const auto& h : Headers)
        if (SameName(h.first, AName))
            return true;
    return false;
}

QByteArray TSimRequest::RawHeader(const QByteArray& AName) const
{
    for (const auto& h : Headers)
        if (SameName(h.first, AName))
            return h.second;
    return {};
}

QString TSimRequest::Header(const QByteArray& AName) const
{
    return PercentDecode(RawHeader(AName));
}

QList<QByteArray> TSimRequest::HeaderNames() const
{
    QList<QByteArray> out;
    for (const auto& h : Headers)
        out << h.first;
    return out;
}

// Form and query names compare exactly and with case, unlike headers; an absent field and an empty
// one both give an empty string.
QString TSimRequest::FormValue(const QString& AName) const
{
    for (const auto& f : Form)
        if (f.first == AName)
            return f.second;
    return {};
}

QStringList TSimRequest::FormValues(const QString& AName) const
{
    QStringList out;
    for (const auto& f : Form)
        if (f.first == AName)
            out << f.second;
    return out;
}

QString TSimRequest::QueryValue(const QString& AName) const
{
    for (const auto& q : Query)
        if (q.first == AName)
            return q.second;
    return {};
}

QString TSimRequest::PercentDecode(const QByteArray& AText)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(AText));
}

QList<QPair<QString, QString>> TSimRequest::ParseForm(const QByteArray& AText)
{
    QList<QPair<QString, QString>> out;
    // "a=1&&b" gives ("a","1") and ("b",""): empty parts are skipped and a part without "=" gets
    // an empty value.
    for (QByteArray part : AText.split('&')) {
        if (part.isEmpty())
            continue;
        // Done before decoding, so an encoded "%2B" still ends up as a literal plus.
        part.replace('+', ' ');
        const int eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({PercentDecode(name), PercentDecode(value)});
    }
    return out;
}
