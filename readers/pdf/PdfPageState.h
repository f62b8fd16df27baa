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

    // ACounterFormat: the counter's text with %d for the page and %d for the page count, in the
    // user's language ("%d z %d" in Czech).
    static TPdfPageState Compute(bool AActive, int APage, int APageCount,
                                 const QString& ACounterFormat = QStringLiteral("%d z %d"));
    static bool IsValidPage(int APage, int APageCount) { return APage >= 1 && APage <= APageCount; }
};
