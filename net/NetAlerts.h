// The questions that background jobs put to the user. The modal alerts live with the widgets,
// which this library does not link, so the application wires them in here at start.
#pragma once

#include <QString>

#include <functional>

class TNetAlerts
{
public:
    // Returns true for the confirming button ("Ano").
    using TYesNo = std::function<bool(const QString& ACaption, const QString& AText)>;

    static void SetAlertYesNo(TYesNo AHandler); // UI thread
    // UI thread; false (nothing confirmed) when no handler was set.
    static bool AlertYesNo(const QString& ACaption, const QString& AText);

    // A database failure in a job's step on the UI thread, with the database's message.
    using TDatabaseError = std::function<void(const QString& AError)>;
    static void SetDatabaseError(TDatabaseError AHandler); // UI thread
    // UI thread; only logged when no handler was set.
    static void DatabaseError(const QString& AError);
};
