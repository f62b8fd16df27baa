#include "PdfPageState.h"

TPdfPageState TPdfPageState::Compute(bool AActive, int APage, int APageCount)
{
    TPdfPageState state;
    if (!AActive)
        return state;
    state.ZoomListEnabled = true;
    state.FirstPreviousEnabled = APage > 1;
    state.NextLastEnabled = APage < APageCount;
    state.CounterEnabled = APageCount > 1;
    state.CounterText =
        QString::number(APage) + QStringLiteral(" z ") + QString::number(APageCount);
    return state;
}
