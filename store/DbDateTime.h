// How dates and date-times are kept in the database: text, so that the file stays readable by
// any SQLite tool and sorts correctly. DATE columns hold "yyyy-MM-dd" (a day, read back at
// 00:00:00 local time); DATETIME columns hold "yyyy-MM-dd HH:mm:ss.zzz" in UTC.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

class TDbDateTime
{
public:
    static QString DateToDb(const QDate& ADate);
    static QString DateTimeToDb(const QDateTime& ADateTime);
    // A stored day at 00:00:00 local time; invalid for NULL or unreadable text.
    static QDateTime DateFromDb(const QVariant& AValue);
    // A stored date-time (UTC); invalid for NULL or unreadable text. Numbers are taken as days
    // since 30 December 1899 with the time as fraction.
    static QDateTime DateTimeFromDb(const QVariant& AValue);
};
