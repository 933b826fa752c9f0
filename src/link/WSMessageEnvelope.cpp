/*
 * Decodes link frames into envelopes and writes envelopes back as JSON. Text and object frames
 * first pass a depth check, then meet in fromJson, which checks the fields one by one and stops at
 * the first bad one. Failures come back as values inside the result, each with a code, the raw
 * frame and the expected and actual format. The factory methods fill in envelopes for outgoing
 * frames, and the two payload readers interpret the parts that fromJson leaves unchecked.
 */
#include "link/WSMessageEnvelope.h"

#include "link/LinkJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tarnwick {

namespace {

const QString kInvalidJsonMessage = QStringLiteral("消息 JSON 解析失败");

WSMessageFormatException invalidJson(const QString& raw, const QString& details) {
    return {QStringLiteral("WS_MSG_001"),
            kInvalidJsonMessage,
            raw,
            QStringLiteral("Valid JSON"),
            QStringLiteral("Invalid JSON"),
            details};
}

// Shared by the members that are present but have the wrong type; the actual format is the name of
// the JSON type, not the value itself.
WSMessageFormatException fieldFormat(const QString& raw, const QString& field, const QString& expected,
                                     const QJsonValue& actual) {
    return {QStringLiteral("WS_MSG_004"), QStringLiteral("消息字段格式错误: ") + field, raw, expected,
            linkjson::typeName(actual)};
}

// Leaves envelope unset, which is what makes ok() false for the caller.
EnvelopeDecodeResult failed(WSMessageFormatException error) {
    EnvelopeDecodeResult result;
    result.error = std::move(error);
    return result;
}

// Matching ignores case, so the client's own lower-case "heartbeat" decodes to Heartbeat. Unlisted
// text gives Unknown rather than an error, so such a frame still decodes and the caller has to
// handle that type.
WSMessageType typeFromText(const QString& text) {
    const QString upper = text.toUpper();
    if (upper == QLatin1String("COMMAND"))
        return WSMessageType::Command;
    if (upper == QLatin1String("STATUS"))
        return WSMessageType::Status;
    if (upper == QLatin1String("HEARTBEAT"))
        return WSMessageType::Heartbeat;
    if (upper == QLatin1String("ERROR"))
        return WSMessageType::Error;
    if (upper == QLatin1String("TOKEN"))
        return WSMessageType::Token;
    return WSMessageType::Unknown;
}

bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

} // namespace

QString wsMessageTypeName(WSMessageType type) {
    switch (type) {
    case WSMessageType::Command:
        return QStringLiteral("COMMAND");
    case WSMessageType::Status:
        return QStringLiteral("STATUS");
    case WSMessageType::Heartbeat:
        return QStringLiteral("HEARTBEAT");
    case WSMessageType::Error:
        return QStringLiteral("ERROR");
    case WSMessageType::Token:
        return QStringLiteral("TOKEN");
    case WSMessageType::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

EnvelopeDecodeResult WSMessageEnvelope::fromWebSocketMessage(const std::optional<QString>& frame) {
    if (!frame)
        return failed(invalidJson(QStringLiteral("null"), QStringLiteral("消息为空")));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(frame->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(invalidJson(*frame, parseError.errorString()));
    // Valid JSON can still be an array at the top level, which has no members to read, so it is
    // refused with the invalid-JSON code.
    if (!document.isObject())
        return failed(invalidJson(*frame, QStringLiteral("不支持的消息类型")));
    const QJsonObject object = document.object();
    if (linkjson::deeperThan(object, kMaxDepth))
        return failed(invalidJson(*frame, QStringLiteral("JSON 嵌套深度超过限制 (%1)").arg(kMaxDepth)));
    return fromJson(object, *frame);
}

EnvelopeDecodeResult WSMessageEnvelope::fromWebSocketMessage(const QJsonObject& frame) {
    // There is no received text on this path, so compact JSON of the object stands in as the raw
    // frame in error results.
    const QString raw = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    if (linkjson::deeperThan(frame, kMaxDepth))
        return failed(invalidJson(raw, QStringLiteral("JSON 嵌套深度超过限制 (%1)").arg(kMaxDepth)));
    return fromJson(frame, raw);
}

EnvelopeDecodeResult WSMessageEnvelope::fromBinaryMessage(const QByteArray& frame) {
    // Keeps at most the first 100 bytes, shown as up to 200 hex digits, so a large binary frame
    // does not end up whole in the error.
    return failed(
        invalidJson(QString::fromLatin1(frame.left(100).toHex()), QStringLiteral("不支持的消息类型")));
}

EnvelopeDecodeResult WSMessageEnvelope::fromJson(const QJsonObject& object, const QString& raw) {
    const QJsonValue type = object.value(QLatin1String("type"));
    const QJsonValue timestamp = object.value(QLatin1String("timestamp"));
    // The order of checks decides which error a frame with several faults gets. {} reports the
    // missing type with WS_MSG_002, {"type": 5} reports the missing timestamp with WS_MSG_004, and
    // {"type": 5, "timestamp": 1} reaches the string check and gives WS_MSG_003 with "5" as the
    // actual value.
    if (type.isUndefined()) {
        return failed({QStringLiteral("WS_MSG_002"), QStringLiteral("消息缺少 type 字段"), raw,
                       QStringLiteral("{\"type\": \"...\", ...}"), QStringLiteral("Missing type field")});
    }
    // Catches only a missing key. A null timestamp passes here and fails in the integer conversion
    // further down, with the same code.
    if (timestamp.isUndefined()) {
        return failed({QStringLiteral("WS_MSG_004"), QStringLiteral("消息字段格式错误: timestamp"), raw,
                       QStringLiteral("integer (毫秒时间戳)"), linkjson::typeName(timestamp)});
    }
    if (!type.isString()) {
        const QString value = linkjson::text(type);
        return failed({QStringLiteral("WS_MSG_003"), QStringLiteral("未知的消息类型: ") + value, raw,
                       QStringLiteral("COMMAND/STATUS/HEARTBEAT/ERROR"), value});
    }

    WSMessageEnvelope envelope;
    envelope.type = typeFromText(type.toString());

    const auto ts = linkjson::integer(timestamp);
    if (!ts)
        return failed(
            fieldFormat(raw, QStringLiteral("timestamp"), QStringLiteral("integer (毫秒时间戳)"), timestamp));
    envelope.timestamp = *ts;

    const QJsonValue seq = object.value(QLatin1String("seq"));
    // For the optional members null counts as absent, so {"seq": null} leaves seq unset, while a
    // value of the wrong type rejects the whole frame.
    if (!absent(seq)) {
        const auto value = linkjson::integer(seq);
        if (!value)
            return failed(fieldFormat(raw, QStringLiteral("seq"), QStringLiteral("integer"), seq));
        envelope.seq = *value;
    }
    const QJsonValue assistantId = object.value(QLatin1String("assistant_id"));
    if (!absent(assistantId)) {
        if (!assistantId.isString())
            return failed(
                fieldFormat(raw, QStringLiteral("assistant_id"), QStringLiteral("string"), assistantId));
        envelope.assistantId = assistantId.toString();
    }
    const QJsonValue payload = object.value(QLatin1String("payload"));
    if (!absent(payload)) {
        if (!payload.isObject())
            return failed(fieldFormat(raw, QStringLiteral("payload"), QStringLiteral("object"), payload));
        // The content is taken over as it is; only the fact that it is an object has been checked.
        envelope.payload = payload.toObject();
    }
    EnvelopeDecodeResult result;
    result.envelope = std::move(envelope);
    return result;
}

QJsonObject WSMessageEnvelope::toJson() const {
    QJsonObject object{{QStringLiteral("type"), wsMessageTypeName(type)},
                       {QStringLiteral("timestamp"), timestamp}};
    if (seq)
        object.insert(QStringLiteral("seq"), *seq);
    if (assistantId)
        object.insert(QStringLiteral("assistant_id"), *assistantId);
    if (payload)
        object.insert(QStringLiteral("payload"), *payload);
    return object;
}

// QJsonObject does not keep insertion order, so the members are collected in a vector and written
// in that sequence. A member added to toJson has to be added here too, or the two forms will
// differ.
QString WSMessageEnvelope::toJsonText() const {
    std::vector<std::pair<QString, QJsonValue>> members{{QStringLiteral("type"), wsMessageTypeName(type)},
                                                        {QStringLiteral("timestamp"), timestamp}};
    if (seq)
        members.emplace_back(QStringLiteral("seq"), *seq);
    if (assistantId)
        members.emplace_back(QStringLiteral("assistant_id"), *assistantId);
    if (payload)
        members.emplace_back(QStringLiteral("payload"), *payload);
    return linkjson::writeOrdered(members);
}

// The command is fixed to STOP. reason and source are both strings on either side of seq, so
// swapping them would compile and only show up in the payload.
WSMessageEnvelope WSMessageEnvelope::createCommand(const QString& assistantId, const QString& reason,
                                                   qint64 seq, const QString& source, qint64 nowMs) {
    WSMessageEnvelope envelope;
    envelope.type = WSMessageType::Command;
    envelope.timestamp = nowMs;
    envelope.seq = seq;
    envelope.assistantId = assistantId;
    envelope.payload = QJsonObject{{QStringLiteral("command"), QStringLiteral("STOP")},
                                   {QStringLiteral("source"), source},
                                   {QStringLiteral("reason"), reason}};
    return envelope;
}

// refreshToken comes before accessToken in the parameters, although the payload lists the access
// token first under "token". Both are strings, and expiresAtMs and seq are both integers, so the
// compiler will not notice a mix-up.
WSMessageEnvelope WSMessageEnvelope::createToken(const QString& assistantId, qint64 expiresAtMs,
                                                 const QString& refreshToken, qint64 seq,
                                                 const QString& accessToken, qint64 nowMs) {
    WSMessageEnvelope envelope;
    envelope.type = WSMessageType::Token;
    envelope.timestamp = nowMs;
    envelope.seq = seq;
    envelope.assistantId = assistantId;
    envelope.payload = QJsonObject{{QStringLiteral("token"), accessToken},
                                   {QStringLiteral("expires_at"), expiresAtMs},
                                   {QStringLiteral("refresh_token"), refreshToken}};
    return envelope;
}

// Written directly instead of through an envelope, because toJsonText would put the type in upper
// case.
QString WSMessageEnvelope::clientHeartbeatText(const QString& assistantId, qint64 nowMs) {
    return linkjson::writeOrdered(
        {{QStringLiteral("type"), QStringLiteral("heartbeat")},
         {QStringLiteral("timestamp"), nowMs},
         {QStringLiteral("assistant_id"), assistantId},
         {QStringLiteral("payload"), QJsonObject{{QStringLiteral("state"), QStringLiteral("running")}}}});
}

std::optional<QJsonObject> WSMessageEnvelope::extractValidateResult() const {
    if (type != WSMessageType::Status || !payload)
        return std::nullopt;
    const QJsonValue value = payload->value(QLatin1String("validate_result"));
    // Covers a missing, null or non-object value in one test, since none of them is an object.
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

LinkErrorPayload WSMessageEnvelope::errorPayload() const {
    // The frame's type is not checked here, and a missing payload is read as an empty object,
    // which gives the fallback text and no code.
    const QJsonObject body = payload.value_or(QJsonObject{});
    LinkErrorPayload result;
    const QJsonValue error = body.value(QLatin1String("error"));
    result.error = absent(error) ? QStringLiteral("未知错误") : linkjson::text(error);

    const QJsonValue code = body.value(QLatin1String("error_code"));
    if (!absent(code)) {
        // Accepts the code as a number or as text: 2001 and " 2001 " both give 2001. Text that
        // does not parse, such as "abc", leaves the code unset without failing.
        std::optional<qint64> value = linkjson::integer(code);
        if (!value) {
            bool ok = false;
            const qint64 parsed = linkjson::text(code).trimmed().toLongLong(&ok);
            if (ok)
                value = parsed;
        }
        // The range check protects the cast to int, so 3000000000 leaves errorCode empty instead
        // of storing a different number.
        if (value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max())
            result.errorCode = static_cast<int>(*value);
    }
    return result;
}

} // namespace tarnwick
