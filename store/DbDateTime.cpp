/*
 * Converts dates and times to and from the text the database stores: dates as "yyyy-MM-dd", and
 * date-times as UTC with milliseconds. Reading accepts a day count or ISO text and returns UTC or
 * an invalid QDateTime. DateFromDb reads through DateTimeFromDb and keeps only the day.
 */
#include "store/DbDateTime.h"

#include <QTimeZone>

#include <cmath>

QString TDbDateTime::DateToDb(const QDate& ADate)
{
    return ADate.toString(QStringLiteral("yyyy-MM-dd"));
}

QString TDbDateTime::DateTimeToDb(const QDateTime& ADateTime)
{
    // Local times are shifted to UTC before formatting, so the stored text carries no zone.
    return ADateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QDateTime TDbDateTime::DateFromDb(const QVariant& AValue)
{
    const QDateTime t = DateTimeFromDb(AValue);
    if (!t.isValid())
        return {};
    // A DATE column keeps the day it was given: take the stored day itself, not its UTC shift.
    return QDateTime(t.date(), QTime(0, 0), Qt::LocalTime);
}

QDateTime TDbDateTime::DateTimeFromDb(const QVariant& AValue)
{
    if (!AValue.isValid() || AValue.isNull())
        return {};
    const int type = AValue.typeId();
    if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int) {
        // A number is a count of days from 1899-12-30 at midnight UTC, and its fraction is the
        // time of day: 1.5 gives 1899-12-31 12:00 UTC. Non-finite values and counts beyond
        // 3,000,000 days either way give an invalid result.
        const double days = AValue.toDouble();
        if (!std::isfinite(days) || std::fabs(days) > 3000000.0)
            return {};
        const qint64 ms = std::llround(days * 86400000.0);
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
    }
    const QString text = AValue.toString().trimmed();
    // Exactly ten characters are read as a bare date at midnight UTC.
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? QDateTime(d, QTime(0, 0), Qt::UTC) : QDateTime();
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The character at index 10 is replaced by 'T' and the text parsed again, so "yyyy-MM-dd
    // HH:mm:ss" text is accepted.
    if (!t.isValid() && text.size() > 10) {
        QString iso = text;
        iso.replace(10, 1, QLatin1Char('T'));
        t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    if (!t.isValid())
        return {};
    // Text with no zone is taken as UTC, not local time. Text with an offset is converted to UTC.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    return t.toUTC();
}
