#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick::JsonFields {

// Readers for the account records' wire forms. The `require…` readers throw ApiDecodeError when the key
// is missing or has the wrong type, which the calling convention turns into the operation's failure.
QString requireString(const QJsonObject& json, const QString& key);
bool requireBool(const QJsonObject& json, const QString& key);
double requireNumber(const QJsonObject& json, const QString& key);
// A number truncated toward zero; ApiDecodeError also when it does not fit an int.
int requireInt(const QJsonObject& json, const QString& key);
QJsonObject requireObject(const QJsonObject& json, const QString& key);
// Absent or null: none; present with another type: ApiDecodeError.
std::optional<QString> optionalString(const QJsonObject& json, const QString& key);
bool boolOrFalse(const QJsonObject& json, const QString& key);
// An ISO 8601 date-time text; none when absent, null or unparsable.
std::optional<QDateTime> optionalDateTime(const QJsonObject& json, const QString& key);

// For log lines: the first four characters and "…", so a token is recognisable but not usable.
QString redacted(const QString& secret);

} // namespace tarnwick::JsonFields
