/*
 * Decides from the wheel delta and the time since the last turn whether a wheel event turns a
 * page.
 */
#include "PdfWheelRule.h"

TPdfWheelRule::TAction TPdfWheelRule::Wheel(qint64 ANowMs, int ADelta)
{
    // Example: after a turn at 1000 ms, a notch at 1864 is ignored and one at 1865 turns.
    if (ANowMs - FLastWheelMs <= QuietMs)
        return None;
    TAction action = None;
    if (ADelta <= -2)
        action = NextPage;
    else if (ADelta >= 2)
        action = PreviousPage;
    if (action != None)
        FLastWheelMs = ANowMs;
    return action;
}
