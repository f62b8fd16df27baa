// One entry of the search result list: a page (position and length -1) or a hit on it.
#pragma once

class TFound
{
public:
    TFound(int APage, int APosition, int ALength)
        : FPage(APage), FPosition(APosition), FLength(ALength)
    {
    }
    int Page() const { return FPage; }
    int Position() const { return FPosition; }
    int Length() const { return FLength; }

private:
    int FPage;
    int FPosition;
    int FLength;
};
