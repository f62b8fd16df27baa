// A mouse selection between two character indices, in whichever order they were dragged.
#pragma once

#include <cstdlib>

struct TPdfSelectionRange
{
    int From = -1;
    int Count = 0;

    static TPdfSelectionRange FromIndices(int AStart, int AEnd)
    {
        TPdfSelectionRange r;
        if (AStart < 0 || AEnd < 0)
            return r;
        r.From = AStart < AEnd ? AStart : AEnd;
        r.Count = std::abs(AEnd - AStart) + 1;
        return r;
    }
    bool IsEmpty() const { return From < 0 || Count <= 0; }
};
