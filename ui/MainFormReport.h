// What the test probe reports about the main window: the library view (count, filter, search,
// category, rows, the display state of the tiles in view), the sign-in buttons, the open reader
// windows and the search of the publications' text. Read-only; used only when the program runs with
// a test probe.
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
    // The search of the publications' text: its state, texts and rows.
    static QJsonObject TextSearch(TfrmMain* AForm);
};
