#include "net/JsonMember.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

constexpr double kMaxExact = 9007199254740992.0; // 2^53

std::optional<qint64> WholeNumber(double AValue)
{
    if (!std::isfinite(AValue) || std::floor(AValue) != AValue || std::abs(AValue) > kMaxExact)
        return std::nullopt;
    return static_cast<qint64>(AValue);
}

} // namespace

namespace TJsonMember {

std::optional<qint64> Integer(const QJsonValue& AValue)
{
    if (AValue.isDouble())
        return WholeNumber(AValue.toDouble());
    if (AValue.isString()) {
        bool ok = false;
        const qint64 v = AValue.toString().toLongLong(&ok);
        if (ok && std::abs(static_cast<double>(v)) <= kMaxExact)
            return v;
    }
    return std::nullopt;
}

std::optional<int> Int32(const QJsonValue& AValue)
{
    const std::optional<qint64> v = Integer(AValue);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<double> Number(const QJsonValue& AValue)
{
    double d = 0;
    if (AValue.isDouble()) {
        d = AValue.toDouble();
    } else if (AValue.isString()) {
        bool ok = false;
        d = AValue.toString().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<bool> Boolean(const QJsonValue& AValue)
{
    switch (AValue.type()) {
    case QJsonValue::Bool:
        return AValue.toBool();
    case QJsonValue::Double:
        if (AValue.toDouble() == 0)
            return false;
        if (AValue.toDouble() == 1)
            return true;
        return std::nullopt;
    case QJsonValue::String: {
        const QString t = AValue.toString();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> Text(const QJsonValue& AValue)
{
    switch (AValue.type()) {
    case QJsonValue::String:
        return AValue.toString();
    case QJsonValue::Double: {
        const double d = AValue.toDouble();
        if (const std::optional<qint64> whole = WholeNumber(d))
            return QString::number(*whole);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

} // namespace TJsonMember
