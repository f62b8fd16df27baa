/*
 * Turns a TScalar, built from a QJsonValue by TScalar::Of, into a whole number, an int, a double,
 * a bool or a text. A number sent as text, or text sent as a number, is taken only when it
 * converts exactly. WholeNumber is shared by Integer and Text, so both hold integers to the range
 * a double stores exactly.
 */
#include "net/JsonMember.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Up to 2^53 every integer is exact as a double; above it a value may already have been rounded.
constexpr double kMaxExact = 9007199254740992.0; // 2^53

std::optional<qint64> WholeNumber(double AValue)
{
    // For example, 3.0 gives 3, while 3.5, NaN, infinity and anything beyond 2^53 give nothing.
    if (!std::isfinite(AValue) || std::floor(AValue) != AValue || std::abs(AValue) > kMaxExact)
        return std::nullopt;
    return static_cast<qint64>(AValue);
}

} // namespace

namespace TJsonMember {

TScalar TScalar::Of(const QJsonValue& AValue)
{
    switch (AValue.type()) {
    case QJsonValue::Bool:
        return OfBool(AValue.toBool());
    case QJsonValue::Double:
        return OfNumber(AValue.toDouble());
    case QJsonValue::String:
        return OfText(AValue.toString());
    default:
        // Null, arrays, objects and undefined become None, so every conversion below gives no
        // value.
        return {};
    }
}

std::optional<qint64> Integer(const TScalar& AValue)
{
    if (AValue.Kind == TScalar::Number)
        return WholeNumber(AValue.Value);
    if (AValue.Kind == TScalar::Text) {
        bool ok = false;
        // The whole text must be an integer: "12abc" and "1.0" fail.
        const qint64 v = AValue.String.toLongLong(&ok);
        // Text is held to the same 2^53 bound as a number, so a value reads the same either way.
        if (ok && std::abs(static_cast<double>(v)) <= kMaxExact)
            return v;
    }
    return std::nullopt;
}

std::optional<int> Int32(const TScalar& AValue)
{
    const std::optional<qint64> v = Integer(AValue);
    // 3000000000 passes Integer but not this range check.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<double> Number(const TScalar& AValue)
{
    double d = 0;
    if (AValue.Kind == TScalar::Number) {
        d = AValue.Value;
    } else if (AValue.Kind == TScalar::Text) {
        bool ok = false;
        d = AValue.String.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // A text that parses to infinity or NaN is refused like such a number.
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<bool> Boolean(const TScalar& AValue)
{
    switch (AValue.Kind) {
    case TScalar::Bool:
        return AValue.Boolean;
    case TScalar::Number:
        // Only exactly 0 and 1 count; 2 or 0.5 give no value.
        if (AValue.Value == 0)
            return false;
        if (AValue.Value == 1)
            return true;
        return std::nullopt;
    case TScalar::Text: {
        const QString& t = AValue.String;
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

std::optional<QString> Text(const TScalar& AValue)
{
    switch (AValue.Kind) {
    case TScalar::Text:
        return AValue.String;
    case TScalar::Number: {
        const double d = AValue.Value;
        // Whole numbers print as plain digits: 1e6 becomes "1000000", not "1e+06".
        if (const std::optional<qint64> whole = WholeNumber(d))
            return QString::number(*whole);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case TScalar::Bool:
        return AValue.Boolean ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

} // namespace TJsonMember
