#pragma once

#include "link/WSMessageFormatException.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

enum class WSMessageType { Command, Status, Heartbeat, Error, Token, Unknown };

// Upper-case wire name; "UNKNOWN" for Unknown.
QString wsMessageTypeName(WSMessageType type);

struct EnvelopeDecodeResult;

// "error" and "error_code" of an ERROR frame, read leniently.
struct LinkErrorPayload {
    QString error;
    std::optional<int> errorCode;
};

// One frame of the local link, both directions: {"type", "timestamp", "seq"?, "assistant_id"?, "payload"?}.
class WSMessageEnvelope {
public:
    // Deeper values than this make a frame invalid (the top object is depth 0).
    static constexpr int kMaxDepth = 10;

    WSMessageType type = WSMessageType::Unknown;
    qint64 timestamp = 0;
    std::optional<qint64> seq;
    std::optional<QString> assistantId;
    std::optional<QJsonObject> payload;

    friend bool operator==(const WSMessageEnvelope&, const WSMessageEnvelope&) = default;

    // Decodes a received text frame; no frame (std::nullopt) is the "消息为空" error.
    static EnvelopeDecodeResult fromWebSocketMessage(const std::optional<QString>& frame);
    // An already decoded object goes through the same checks as a text frame.
    static EnvelopeDecodeResult fromWebSocketMessage(const QJsonObject& frame);
    // A binary frame is never a valid envelope.
    static EnvelopeDecodeResult fromBinaryMessage(const QByteArray& frame);
    // Field checks only (type, timestamp, optional members); `raw` is kept for the error text.
    static EnvelopeDecodeResult fromJson(const QJsonObject& object, const QString& raw = {});

    // Keys in wire order; "seq", "assistant_id" and "payload" only when present; type in upper case.
    QJsonObject toJson() const;
    QString toJsonText() const;

    // A STOP command stamped `nowMs`.
    static WSMessageEnvelope createCommand(const QString& assistantId, const QString& reason, qint64 seq,
                                           const QString& source, qint64 nowMs);
    // A TOKEN frame stamped `nowMs`; `expiresAtMs` is epoch milliseconds.
    static WSMessageEnvelope createToken(const QString& assistantId, qint64 expiresAtMs,
                                         const QString& refreshToken, qint64 seq, const QString& accessToken,
                                         qint64 nowMs);
    // The client's own heartbeat frame: lower-case "heartbeat", no seq, payload {"state": "running"}.
    static QString clientHeartbeatText(const QString& assistantId, qint64 nowMs);

    // The "validate_result" object of a STATUS frame's payload, if it has one.
    std::optional<QJsonObject> extractValidateResult() const;
    // The ERROR payload with its lenient fallbacks ("未知错误" when "error" is missing).
    LinkErrorPayload errorPayload() const;
};

// Outcome of decoding a frame: exactly one of the two is set.
struct EnvelopeDecodeResult {
    std::optional<WSMessageEnvelope> envelope;
    std::optional<WSMessageFormatException> error;

    bool ok() const { return envelope.has_value(); }
};

} // namespace tarnwick
