/*
 * Turns a STATUS payload into a report and back. Small readers fetch one member each, treat
 * missing and null alike as absent, and signal a wrong JSON type with a false return plus an error
 * text. Decoding checks id and state first, then the state's name, then the timestamp window, and
 * reads the remaining members only once those pass. Encoding writes the plain fields even at their
 * defaults, while reason, process id and validation code are left out when unset.
 */
#include "link/StatusReportMessage.h"

#include "core/AppLogger.h"
#include "link/LinkJson.h"

namespace tarnwick {

namespace {

// Reads one optional member; false when it holds a value of the wrong JSON type.
bool readString(const QJsonObject& json, const char* key, std::optional<QString>& out, QString& error) {
    const QJsonValue value = json.value(QLatin1String(key));
    // Success with out untouched means absent; only a value of the wrong type returns false.
    // Callers tell the two apart by looking at the optional.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        error =
            QStringLiteral("%1 应为 string，实际为 %2").arg(QLatin1String(key), linkjson::typeName(value));
        return false;
    }
    out = value.toString();
    return true;
}

bool readInteger(const QJsonObject& json, const char* key, std::optional<qint64>& out, QString& error) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    // The helper accepts any number with an integer value, so 1e3 is read as 1000, while 1.5 or
    // the string "5" leaves out empty and fails below.
    out = linkjson::integer(value);
    if (!out) {
        error =
            QStringLiteral("%1 应为 integer，实际为 %2").arg(QLatin1String(key), linkjson::typeName(value));
        return false;
    }
    return true;
}

// Walks from validate_result to error to code and stops with success at the first absent level, so
// {"validate_result": {}} leaves out empty. A level of the wrong type fails, which rejects the
// whole report.
bool readValidateCode(const QJsonObject& json, std::optional<int>& out, QString& error) {
    const QJsonValue validate = json.value(QLatin1String("validate_result"));
    if (validate.isUndefined() || validate.isNull())
        return true;
    if (!validate.isObject()) {
        error = QStringLiteral("validate_result 应为 object，实际为 %1").arg(linkjson::typeName(validate));
        return false;
    }
    const QJsonValue inner = validate.toObject().value(QLatin1String("error"));
    if (inner.isUndefined() || inner.isNull())
        return true;
    if (!inner.isObject()) {
        error = QStringLiteral("validate_result.error 应为 object，实际为 %1").arg(linkjson::typeName(inner));
        return false;
    }
    std::optional<qint64> code;
    if (!readInteger(inner.toObject(), "code", code, error))
        return false;
    if (code) {
        // The wire value has 64 bits but the field is an int, so the range is checked before the
        // cast; 3000000000 is refused here rather than altered by narrowing.
        if (*code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max()) {
            error = QStringLiteral("validate_result.error.code 超出范围");
            return false;
        }
        out = static_cast<int>(*code);
    }
    return true;
}

} // namespace

std::optional<StatusReportMessage> StatusReportMessage::fromWebSocketJson(const QJsonObject& json,
                                                                          qint64 nowMs) {
    QString error;
    std::optional<QString> assistantId;
    std::optional<QString> stateText;
    if (!readString(json, "assistant_id", assistantId, error) ||
        !readString(json, "state", stateText, error)) {
        AppLogger::error(QStringLiteral("StatusReportMessage: 解析异常 - %1").arg(error));
        return std::nullopt;
    }
    // The readers let missing and null members through as empty optionals, so the required ones
    // are enforced here, along with non-empty text.
    if (!assistantId || assistantId->isEmpty() || !stateText || stateText->isEmpty())
        return std::nullopt;

    const auto state = purpleStateFromJson(*stateText);
    if (!state) {
        AppLogger::warning(
            QStringLiteral("StatusReportMessage: 非法状态枚举值: %1，拒绝该帧").arg(*stateText));
        return std::nullopt;
    }

    std::optional<qint64> timestamp;
    if (!readInteger(json, "timestamp", timestamp, error)) {
        AppLogger::error(QStringLiteral("StatusReportMessage: 解析异常 - %1").arg(error));
        return std::nullopt;
    }
    // An absent timestamp becomes 0 and so fails the age check for any present-day clock. With
    // nowMs = 1700000000000 the accepted range runs from 1699913600000 to 1700000300000.
    const qint64 ts = timestamp.value_or(0);
    const qint64 oldest = nowMs - kMaxAgeMs;
    const qint64 newest = nowMs + kMaxAheadMs;
    if (ts < oldest) {
        AppLogger::warning(
            QStringLiteral("StatusReportMessage: timestamp 陈旧（%1 < %2），拒绝该帧").arg(ts).arg(oldest));
        return std::nullopt;
    }
    if (ts > newest) {
        AppLogger::warning(
            QStringLiteral("StatusReportMessage: timestamp 未来值（%1 > %2），拒绝该帧").arg(ts).arg(newest));
        return std::nullopt;
    }

    StatusReportMessage report;
    report.assistantId = *assistantId;
    report.state = *state;
    report.timestamp = ts;
    std::optional<QString> sessionId;
    std::optional<qint64> startTime;
    std::optional<qint64> duration;
    std::optional<qint64> remaining;
    // The chain stops at the first failing member, so error describes that one. Members already
    // copied into report do not matter then, because the whole report is dropped.
    const bool ok = readString(json, "session_id", sessionId, error) &&
                    readInteger(json, "start_time", startTime, error) &&
                    readInteger(json, "duration", duration, error) &&
                    readInteger(json, "remaining_time", remaining, error) &&
                    readString(json, "reason", report.reason, error) &&
                    readInteger(json, "process_id", report.processId, error) &&
                    readValidateCode(json, report.validateErrorCode, error);
    if (!ok) {
        AppLogger::error(QStringLiteral("StatusReportMessage: 解析异常 - %1").arg(error));
        return std::nullopt;
    }
    // These fields are not optional, so absent members collapse to an empty string or 0 and can no
    // longer be told from ones sent with that value.
    report.sessionId = sessionId.value_or(QString());
    report.startTime = startTime.value_or(0);
    report.duration = duration.value_or(0);
    report.remainingTime = remaining.value_or(0);
    return report;
}

QJsonObject StatusReportMessage::toJson() const {
    QJsonObject json{
        {QStringLiteral("assistant_id"), assistantId}, {QStringLiteral("state"), purpleStateToJson(state)},
        {QStringLiteral("session_id"), sessionId},     {QStringLiteral("start_time"), startTime},
        {QStringLiteral("duration"), duration},        {QStringLiteral("remaining_time"), remainingTime},
        {QStringLiteral("timestamp"), timestamp}};
    if (reason)
        json.insert(QStringLiteral("reason"), *reason);
    if (processId)
        json.insert(QStringLiteral("process_id"), *processId);
    if (validateErrorCode) {
        // Rebuilds the nesting that readValidateCode walks, so a code written here is read back
        // unchanged.
        json.insert(QStringLiteral("validate_result"),
                    QJsonObject{{QStringLiteral("error"),
                                 QJsonObject{{QStringLiteral("code"), *validateErrorCode}}}});
    }
    return json;
}

} // namespace tarnwick
