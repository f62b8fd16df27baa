/*
 * Fills the toolbar state from the page and page count; an inactive reader gets the defaults,
 * everything disabled and no counter text.
 */
#include "PdfPageState.h"

TPdfPageState TPdfPageState::Compute(bool AActive, int APage, int APageCount,
                                     const QString& ACounterFormat)
{
    TPdfPageState state;
    if (!AActive)
        return state;
    state.ZoomListEnabled = true;
    state.FirstPreviousEnabled = APage > 1;
    state.NextLastEnabled = APage < APageCount;
    state.CounterEnabled = APageCount > 1;
    QString text = ACounterFormat;
    const qsizetype first = text.indexOf(QLatin1String("%d"));
    if (first >= 0)
        text.replace(first, 2, QString::number(APage));
    // Searched from where the page number now stands: "%d z %d" with page 3 of 12 gives "3 z 12".
    const qsizetype second = text.indexOf(QLatin1String("%d"), first < 0 ? 0 : first);
    if (second >= 0)
        text.replace(second, 2, QString::number(APageCount));
    state.CounterText = text;
    return state;
}
