// What the test probe reports about the main window: the library view (count, filter, search,
// category, rows, the display state of the tiles in view), the sign-in buttons and the open
// reader windows. Read-only; used only when the program runs with a test probe.
#pragma once

#include <QJsonObject>

class TTestProbe;
class TfrmMain;

class TMainFormReport
{
public:
    // Registers the report "library" for AForm (a window that may be destroyed later).
    static void Register(TTestProbe& AProbe, TfrmMain* AForm);
    // ALimit bounds the number of row ids listed.
    static QJsonObject Library(TfrmMain* AForm, int ALimit);
};
