/*
 * Reads typed values from JSON objects for the catalogue records and throws DecodeError with the
 * offending key when a value does not fit. The required readers fetch through present, check the
 * JSON type and then convert. The optional ones first test for absence and otherwise rely on their
 * required twin, so both families share one set of type rules. Integers take one common path,
 * which also enforces the permitted range.
 */
#include "catalogue/JsonDecode.h"

#include "core/JsonReaders.h"

#include <cmath>

namespace tarnwick::json {

namespace {

// Null is treated like a missing key, and absent applies the same test, so the required and
// optional readers agree on what counts as missing.
QJsonValue present(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        throw DecodeError(QStringLiteral("缺少字段 %1").arg(key));
    return v;
}

// Marked noreturn because callers go on to use the value right after it, without a return of their
// own.
[[noreturn]] void wrongType(const QString& key) {
    throw DecodeError(QStringLiteral("字段类型错误 %1").arg(key));
}

qint64 toInt(const QJsonValue& v, const QString& key, bool wholeOnly) {
    if (!v.isDouble())
        wrongType(key);
    const auto n = boundedInteger(v, wholeOnly);
    if (!n) {
        // An empty result can have two causes. 1e300 is finite and beyond the limit, so it is
        // reported as out of range; 2.5 under wholeOnly falls through and is reported as a wrong
        // type.
        if (std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) > double(kMaxServerInteger))
            throw DecodeError(QStringLiteral("字段数值超出范围 %1").arg(key));
        wrongType(key);
    }
    return *n;
}

bool absent(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull();
}

} // namespace

QString reqString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isString())
        wrongType(key);
    return v.toString();
}

qint64 reqInt(const QJsonObject& o, const QString& key) {
    return toInt(present(o, key), key, false);
}

qint64 reqWholeInt(const QJsonObject& o, const QString& key) {
    return toInt(present(o, key), key, true);
}

double reqDouble(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isDouble())
        wrongType(key);
    return v.toDouble();
}

bool reqBool(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isBool())
        wrongType(key);
    return v.toBool();
}

QJsonObject reqObject(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isObject())
        wrongType(key);
    return v.toObject();
}

QJsonArray reqArray(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isArray())
        wrongType(key);
    return v.toArray();
}

std::optional<QString> optString(const QJsonObject& o, const QString& key) {
    if (absent(o, key))
        return std::nullopt;
    return reqString(o, key);
}

std::optional<qint64> optInt(const QJsonObject& o, const QString& key) {
    if (absent(o, key))
        return std::nullopt;
    return reqInt(o, key);
}

std::optional<qint64> optWholeInt(const QJsonObject& o, const QString& key) {
    if (absent(o, key))
        return std::nullopt;
    return reqWholeInt(o, key);
}

std::optional<double> optDouble(const QJsonObject& o, const QString& key) {
    if (absent(o, key))
        return std::nullopt;
    return reqDouble(o, key);
}

std::optional<bool> optBool(const QJsonObject& o, const QString& key) {
    if (absent(o, key))
        return std::nullopt;
    return reqBool(o, key);
}

std::optional<QJsonArray> optArray(const QJsonObject& o, const QString& key) {
    if (absent(o, key))
        return std::nullopt;
    return reqArray(o, key);
}

std::optional<QStringList> optStringList(const QJsonObject& o, const QString& key) {
    const auto array = optArray(o, key);
    if (!array)
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : *array) {
        // One non-text element rejects the whole list; nothing is skipped or converted.
        if (!v.isString())
            wrongType(key);
        out.append(v.toString());
    }
    return out;
}

// The second argument goes only into the error text, as list elements have no key; decodeList
// passes a fixed label.
QJsonObject asObject(const QJsonValue& v, const QString& what) {
    if (!v.isObject())
        wrongType(what);
    return v.toObject();
}

} // namespace tarnwick::json
