#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Small JSON helpers shared by the link's frame readers and writers.
namespace tarnwick::linkjson {

// The value as an integer when the JSON number is one (1, -5, 1e3), else nothing.
std::optional<qint64> integer(const QJsonValue& value);
// A short name of the value's JSON type, for error texts ("string", "integer", "object", …).
QString typeName(const QJsonValue& value);
// The value as text: strings as they are, everything else in its JSON form.
QString text(const QJsonValue& value);
// True when some value lies deeper than `limit` (the object itself is depth 0).
bool deeperThan(const QJsonObject& object, int limit);
// Compact JSON of an object whose keys are written in the given order.
QString writeOrdered(const std::vector<std::pair<QString, QJsonValue>>& members);

} // namespace tarnwick::linkjson
