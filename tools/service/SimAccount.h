// A reader's account on the simulated service.
#pragma once

#include <QList>
#include <QString>

class TSimAccount
{
public:
    int Id = 0;
    QString Email;
    QString Password;
    QString Token;     // issued at sign-in; made up when left empty
    QList<int> Access; // publications this account may read besides the free ones
    bool AccessAll = false;
    int DeviceLimit = 2; // devices on which one publication may be used at a time
};
