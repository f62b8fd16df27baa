// One opened-publication report the simulator accepted.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class TSimOpenedReport
{
public:
    int AccountId = 0; // 0: sent without a valid sign-in
    int Publication = 0;
    QStringList Dates; // the dates[] fields, in order, as sent
    QString DeviceUuid;
    QDateTime Received;
};
