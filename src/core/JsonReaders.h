#pragma once

#include <QJsonValue>
#include <QtGlobal>

namespace tarnwick {

// Lenient readers for server values that arrive either as numbers or as text.

// A number as is; text parsed as a real number; 0 for anything else or text that does not parse.
double stringToDouble(const QJsonValue& value);

// An integral number as is, a fractional one truncated toward zero; text parsed as an integer; 0 otherwise.
qint64 stringToInt(const QJsonValue& value);

// Seconds since the Unix epoch: a number as is (truncated, no unit conversion); text holding an integer
// as that integer, otherwise an ISO 8601 date-time (local time when it has no zone); 0 otherwise.
qint64 parseTimestamp(const QJsonValue& value);

} // namespace tarnwick
