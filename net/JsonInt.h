// Reading a JSON number as an int without silent truncation: the service sends ids and
// version numbers as numbers, and a fraction, an overflow or a non-number is not an id.
#pragma once

#include <QJsonValue>

#include <cmath>
#include <limits>

inline bool JsonToInt(const QJsonValue& AValue, int& AOut)
{
    if (!AValue.isDouble())
        return false;
    const double d = AValue.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return false;
    AOut = static_cast<int>(d);
    return true;
}
