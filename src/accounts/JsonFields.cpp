/*
 * Reads typed fields out of JSON objects for model decoding. The require functions throw
 * ApiDecodeError when a field is missing or of the wrong type, while boolOrFalse and
 * optionalDateTime fall back quietly. optionalString sits between the two.
 */
#include "accounts/JsonFields.h"

#include "net/ApiResponse.h"

#include <cmath>
#include <limits>

namespace tarnwick::JsonFields {

namespace {
// Does not return, so callers may use the value right after their check.
[[noreturn]] void fail(const QString& key, const char* expected) {
    throw ApiDecodeError(QStringLiteral("字段 \"%1\" 缺失或不是%2").arg(key, QString::fromUtf8(expected)));
}
} // namespace

QString requireString(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (!v.isString())
        fail(key, "字符串");
    return v.toString();
}

bool requireBool(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (!v.isBool())
        fail(key, "布尔值");
    return v.toBool();
}

double requireNumber(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (!v.isDouble())
        fail(key, "数字");
    return v.toDouble();
}

int requireInt(const QJsonObject& json, const QString& key) {
    // Fractions are cut towards zero: 3.9 gives 3 and -3.9 gives -3.
    const double value = std::trunc(requireNumber(json, key));
    // The range is checked before the cast, since converting an out-of-range double to int is
    // undefined. The negated form also rejects NaN.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        fail(key, "整数");
    return static_cast<int>(value);
}

QJsonObject requireObject(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (!v.isObject())
        fail(key, "对象");
    return v.toObject();
}

std::optional<QString> optionalString(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Only an absent or null field counts as none; another type is still an error.
    if (!v.isString())
        fail(key, "字符串");
    return v.toString();
}

bool boolOrFalse(const QJsonObject& json, const QString& key) {
    return json.value(key).toBool(false);
}

// A wrong type or unreadable date gives none and does not throw, so a bad date does not fail the
// whole record.
std::optional<QDateTime> optionalDateTime(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (!v.isString())
        return std::nullopt;
    const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

// An empty secret stays empty and can be told from a present one: "abcdef" becomes "abcd…".
QString redacted(const QString& secret) {
    if (secret.isEmpty())
        return QString();
    return secret.left(4) + QStringLiteral("…");
}

} // namespace tarnwick::JsonFields
