/*
 * Holds the two handlers the application installs, each in a function-local static, and calls
 * them. Without a handler, the yes/no question answers no and a database error is only logged.
 */
#include "net/NetAlerts.h"

#include <QtGlobal>

namespace {
TNetAlerts::TYesNo& Handler()
{
    static TNetAlerts::TYesNo handler;
    return handler;
}
} // namespace

void TNetAlerts::SetAlertYesNo(TYesNo AHandler)
{
    Handler() = std::move(AHandler);
}

bool TNetAlerts::AlertYesNo(const QString& ACaption, const QString& AText)
{
    // The copy keeps the handler alive even if it replaces itself while running.
    const TYesNo handler = Handler();
    return handler ? handler(ACaption, AText) : false;
}

namespace {
TNetAlerts::TDatabaseError& DatabaseHandler()
{
    static TNetAlerts::TDatabaseError handler;
    return handler;
}
} // namespace

void TNetAlerts::SetDatabaseError(TDatabaseError AHandler)
{
    DatabaseHandler() = std::move(AHandler);
}

void TNetAlerts::DatabaseError(const QString& AError)
{
    const TDatabaseError handler = DatabaseHandler();
    if (handler)
        handler(AError);
    else
        qWarning("database error: %s", qPrintable(AError));
}
