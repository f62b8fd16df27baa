// Forgiving reading of one member of a service answer. A number sent as text, or text sent as
// a number, is taken when it converts cleanly (the whole text, no rounding); anything else,
// a missing member and null included, gives no value, and the caller uses the member's empty
// value. Kept apart from any one answer so that every reader of the service can use it.
#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace TJsonMember {

// A member's value as far as the conversions look at it: a number is a double, as
// QJsonValue::toDouble gives it; objects, arrays, null and a missing member are all None.
// Cheaper to make than a QJsonValue, which a large answer makes millions of.
struct TScalar
{
    enum TKind : unsigned char
    {
        None,
        Bool,
        Number,
        Text
    };
    TKind Kind = None;
    bool Boolean = false;
    double Value = 0;
    QString String;

    static TScalar Of(const QJsonValue& AValue);
    static TScalar OfBool(bool AValue) { return {Bool, AValue, 0, {}}; }
    static TScalar OfNumber(double AValue) { return {Number, false, AValue, {}}; }
    static TScalar OfText(QString AValue) { return {Text, false, 0, std::move(AValue)}; }
};

// A whole number: a JSON number without fraction (exact, at most 2^53) or such a number as text.
std::optional<qint64> Integer(const TScalar& AValue);
// Integer() within the range of a 32-bit integer.
std::optional<int> Int32(const TScalar& AValue);
// Any finite number, or a finite number as text.
std::optional<double> Number(const TScalar& AValue);
// true/false; the numbers 1/0; the texts "true"/"false"/"1"/"0".
std::optional<bool> Boolean(const TScalar& AValue);
// A text as it is; a number as its shortest digits; true/false as words.
std::optional<QString> Text(const TScalar& AValue);

inline qint64 IntegerOr(const TScalar& AValue, qint64 AEmpty = 0)
{
    return Integer(AValue).value_or(AEmpty);
}
inline bool BooleanOr(const TScalar& AValue, bool AEmpty = false)
{
    return Boolean(AValue).value_or(AEmpty);
}
inline QString TextOr(const TScalar& AValue, const QString& AEmpty = QString())
{
    return Text(AValue).value_or(AEmpty);
}

} // namespace TJsonMember
