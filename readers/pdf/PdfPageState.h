// What the toolbar shows for a page of a document (or for no open document).
#pragma once

#include <QString>

struct TPdfPageState
{
    bool ZoomListEnabled = false;
    bool FirstPreviousEnabled = false;
    bool NextLastEnabled = false;
    bool CounterEnabled = false;
    QString CounterText;

    static TPdfPageState Compute(bool AActive, int APage, int APageCount);
    static bool IsValidPage(int APage, int APageCount) { return APage >= 1 && APage <= APageCount; }
};
