#pragma once

#include <QJsonValue>
#include <QtGlobal>
#include <optional>

namespace tarnwick {

// Lenient readers for server values that arrive either as numbers or as text.

// The largest magnitude a server integer may have: every integer a JSON double holds exactly. Milliseconds
// made from seconds (× 1000) still fit in 64 bits.
inline constexpr qint64 kMaxServerInteger = (qint64(1) << 53) - 1;

// A JSON number as an integer (fractional values truncated toward zero, or refused when `wholeOnly`);
// nothing for other JSON types, non-finite values and magnitudes above kMaxServerInteger.
std::optional<qint64> boundedInteger(const QJsonValue& value, bool wholeOnly = false);

// A number as is; text parsed as a real number; 0 for anything else or text that does not parse.
double stringToDouble(const QJsonValue& value);

// An integral number as is, a fractional one truncated toward zero; text parsed as an integer; 0 otherwise
// (also for magnitudes above kMaxServerInteger).
qint64 stringToInt(const QJsonValue& value);

// Seconds since the Unix epoch: a number as is (truncated, no unit conversion); text holding an integer
// as that integer, otherwise an ISO 8601 date-time (local time when it has no zone); 0 otherwise (also
// for magnitudes above kMaxServerInteger).
qint64 parseTimestamp(const QJsonValue& value);

} // namespace tarnwick
