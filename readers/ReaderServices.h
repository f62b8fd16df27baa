// The few application services the readers use: translation of texts built in code and opening
// an address with the system's handler. They call straight into Qt until the application's
// translation table and platform services are wired in here.
#pragma once

#include <QString>
#include <QUrl>

class TReaderServices
{
public:
    static QString TranslateText(const QString& AText);
    static void OSExecute(const QUrl& AUrl);
};
