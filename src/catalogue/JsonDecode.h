#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tarnwick::json {

// Thrown by the record decoders when a required key is missing or a value has the wrong JSON type.
// It never leaves the catalogue services: they turn it into their failure.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// Required values: a missing key, null or a wrong type throws DecodeError.
QString reqString(const QJsonObject& o, const QString& key);
qint64 reqInt(const QJsonObject& o, const QString& key);
// Like reqInt, but only whole numbers are accepted (a fractional value throws).
qint64 reqWholeInt(const QJsonObject& o, const QString& key);
double reqDouble(const QJsonObject& o, const QString& key);
bool reqBool(const QJsonObject& o, const QString& key);
QJsonObject reqObject(const QJsonObject& o, const QString& key);
QJsonArray reqArray(const QJsonObject& o, const QString& key);

// Optional values: absent or null gives nullopt; a wrong type still throws.
std::optional<QString> optString(const QJsonObject& o, const QString& key);
std::optional<qint64> optInt(const QJsonObject& o, const QString& key);
std::optional<qint64> optWholeInt(const QJsonObject& o, const QString& key);
std::optional<double> optDouble(const QJsonObject& o, const QString& key);
std::optional<bool> optBool(const QJsonObject& o, const QString& key);
std::optional<QJsonArray> optArray(const QJsonObject& o, const QString& key);
std::optional<QStringList> optStringList(const QJsonObject& o, const QString& key);

QJsonObject asObject(const QJsonValue& v, const QString& what);

template <typename T>
QList<T> decodeList(const QJsonArray& array, const std::function<T(const QJsonObject&)>& decode) {
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        out.append(decode(asObject(v, QStringLiteral("list element"))));
    return out;
}

template <typename T> QJsonArray encodeList(const QList<T>& items) {
    QJsonArray out;
    for (const T& item : items)
        out.append(item.toJson());
    return out;
}

// Writes the value when present and nothing otherwise.
template <typename T> void putOptional(QJsonObject& o, const QString& key, const std::optional<T>& value) {
    if (value)
        o.insert(key, QJsonValue(*value));
}

} // namespace tarnwick::json
