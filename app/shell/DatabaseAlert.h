// A database failure met on the UI thread (a full disk, an I/O error, a lock another writer held
// too long): the user reads why in an alert, and the program goes on with what was committed
// before. Shown through the alerts, so tests answer it like any other.
#pragma once

#include <QString>

#include <functional>

class QWidget;

class TDatabaseAlert
{
public:
    // Runs AWork; a database failure in it is shown over AOwner and false returned.
    static bool Guard(QWidget* AOwner, const std::function<void()>& AWork);
    // "Chyba databáze (<the database's message>)". While one such alert is open, further
    // failures are only logged: one full disk must not stack an alert per tile.
    static void Show(QWidget* AOwner, const QString& AError);
};
