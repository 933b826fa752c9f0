#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tarnwick {

// Thrown by data decoders when a required key is missing or has the wrong type. The calling
// convention catches it, logs it and returns the service's generic failure.
class ApiDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit ApiDecodeError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// Lenient readers of the envelope's fields, shared by every instantiation.
namespace ApiEnvelope {
// An integer, or a string of decimal digits; 0 otherwise (also when the string does not parse).
qint64 readCode(const QJsonValue& value);
// An ISO-8601 string turned into whole seconds since the epoch, or an integer taken as is; 0 otherwise.
qint64 readTimestamp(const QJsonValue& value);
} // namespace ApiEnvelope

// The server's reply envelope {"code", "message", "data", "trace_id", "timestamp"}. A success exactly
// when `code` is 0, whatever the HTTP status was.
template <typename T> struct ApiResponse {
    qint64 code = 0;
    QString message;
    std::optional<T> data;
    std::optional<QString> traceId;
    qint64 timestamp = 0;

    bool isSuccess() const { return code == 0; }

    // `fromData` turns a present, non-null "data" value into T; it may throw ApiDecodeError.
    static ApiResponse fromJson(const QJsonObject& json,
                                const std::function<T(const QJsonValue&)>& fromData) {
        ApiResponse r;
        r.code = ApiEnvelope::readCode(json.value(QStringLiteral("code")));
        r.message = json.value(QStringLiteral("message")).toString();
        const QJsonValue data = json.value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull())
            r.data = fromData(data);
        const QJsonValue trace = json.value(QStringLiteral("trace_id"));
        if (trace.isString())
            r.traceId = trace.toString();
        r.timestamp = ApiEnvelope::readTimestamp(json.value(QStringLiteral("timestamp")));
        return r;
    }
};

} // namespace tarnwick
