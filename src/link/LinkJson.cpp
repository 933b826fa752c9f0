/*
 * Helpers for inspecting JSON values and turning them into text. Scalars and containers alike are
 * serialised through compact(), which text() and writeOrdered() share, while deeperThan() walks
 * nested values and stops at the first one past the limit.
 */
#include "link/LinkJson.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>

namespace tarnwick::linkjson {

std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // The CBOR conversion yields an integer only for a whole number that fits 64 bits, so 2.5
    // gives nothing.
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (!cbor.isInteger())
        return std::nullopt;
    return cbor.toInteger();
}

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Double:
        return integer(value) ? QStringLiteral("integer") : QStringLiteral("double");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

namespace {
QString compact(const QJsonValue& value) {
    // QJsonDocument only writes containers: wrap the value in an array and strip the brackets.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

bool deeper(const QJsonValue& value, int depth, int limit) {
    // Checking before descending also bounds the recursion. The outer object is depth 0 and
    // scalars count as a level: with limit 1, {"a":1} passes but {"a":{"b":1}} is too deep.
    if (depth > limit)
        return true;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (deeper(it.value(), depth + 1, limit))
                return true;
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (deeper(element, depth + 1, limit))
                return true;
        }
    }
    return false;
}
} // namespace

QString text(const QJsonValue& value) {
    // Strings come back without the quotes and escapes compact() would add.
    if (value.isString())
        return value.toString();
    return compact(value);
}

bool deeperThan(const QJsonObject& object, int limit) {
    return deeper(QJsonValue(object), 0, limit);
}

// Members keep the caller's order, which a QJsonObject would replace with sorted keys: b=1, a=2
// gives {"b":1,"a":2}.
QString writeOrdered(const std::vector<std::pair<QString, QJsonValue>>& members) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        // Writing the key as a JSON string adds its quotes and escapes special characters.
        out += compact(QJsonValue(key));
        out += QLatin1Char(':');
        out += compact(value);
    }
    out += QLatin1Char('}');
    return out;
}

} // namespace tarnwick::linkjson
