// One request as the simulator received it, kept in its request log.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TSimRequest
{
public:
    int Index = -1; // position in the log, from 0
    QByteArray Method;
    QString Path;                                 // decoded path, e.g. "/api/user/login"
    QByteArray RawTarget;                         // request target exactly as sent, with the query
    QByteArray RawQuery;                          // the part after "?", as sent
    QList<QPair<QByteArray, QByteArray>> Headers; // in the order received, bytes as sent
    QList<QPair<QString, QString>> Query;         // decoded query fields, in order
    QList<QPair<QString, QString>> Form;          // decoded form fields of the body, in order
    QByteArray Body;
    bool Tls = true;
    quint64 Connection = 0; // which connection carried it, numbered from 1 as accepted
    QDateTime Received;

    // Header lookups compare names without case, after percent-decoding them.
    bool HasHeader(const QByteArray& AName) const;
    QByteArray RawHeader(const QByteArray& AName) const; // first value, as sent
    QString Header(const QByteArray& AName) const;       // first value, percent-decoded UTF-8
    QList<QByteArray> HeaderNames() const;               // as sent, in order
    QString FormValue(const QString& AName) const;
    QStringList FormValues(const QString& AName) const;
    QString QueryValue(const QString& AName) const;

    static QString PercentDecode(const QByteArray& AText);
    // application/x-www-form-urlencoded: "+" is a space, fields keep their order.
    static QList<QPair<QString, QString>> ParseForm(const QByteArray& AText);
};
