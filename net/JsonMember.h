// Forgiving reading of one member of a service answer. A number sent as text, or text sent as
// a number, is taken when it converts cleanly (the whole text, no rounding); anything else,
// a missing member and null included, gives no value, and the caller uses the member's empty
// value. Kept apart from any one answer so that every reader of the service can use it.
#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace TJsonMember {

// A whole number: a JSON number without fraction (exact, at most 2^53) or such a number as text.
std::optional<qint64> Integer(const QJsonValue& AValue);
// Integer() within the range of a 32-bit integer.
std::optional<int> Int32(const QJsonValue& AValue);
// Any finite number, or a finite number as text.
std::optional<double> Number(const QJsonValue& AValue);
// true/false; the numbers 1/0; the texts "true"/"false"/"1"/"0".
std::optional<bool> Boolean(const QJsonValue& AValue);
// A text as it is; a number as its shortest digits; true/false as words.
std::optional<QString> Text(const QJsonValue& AValue);

inline qint64 IntegerOr(const QJsonValue& AValue, qint64 AEmpty = 0)
{
    return Integer(AValue).value_or(AEmpty);
}
inline bool BooleanOr(const QJsonValue& AValue, bool AEmpty = false)
{
    return Boolean(AValue).value_or(AEmpty);
}
inline QString TextOr(const QJsonValue& AValue, const QString& AEmpty = QString())
{
    return Text(AValue).value_or(AEmpty);
}

} // namespace TJsonMember
