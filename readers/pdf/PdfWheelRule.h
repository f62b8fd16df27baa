// Page turning by the mouse wheel: one page per notch at most every 0.864 s; between turns and
// for small deltas the wheel scrolls as usual.
#pragma once

#include <QtGlobal>

class TPdfWheelRule
{
public:
    enum TAction
    {
        None,
        NextPage,
        PreviousPage
    };
    static constexpr qint64 QuietMs = 864;

    explicit TPdfWheelRule(qint64 ANowMs) : FLastWheelMs(ANowMs) {}
    // ADelta: positive away from the user. A result other than None means the event is handled
    // (the area does not scroll) and the turn is recorded, even when no page could be turned.
    TAction Wheel(qint64 ANowMs, int ADelta);

private:
    qint64 FLastWheelMs;
};
