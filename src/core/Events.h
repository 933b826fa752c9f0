/*
 * Defines the event types that the bus carries: small value objects with public fields and a text
 * form for logs. Listeners are keyed by the exact class, so subscribing to the AppEvent base does
 * not deliver the derived events.
 */
#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// EventBus passes events as a reference to this base and casts back to the concrete type.
class AppEvent {
public:
    virtual ~AppEvent() = default;
    virtual QString toString() const = 0;
};

// The session cannot be saved: the stored tokens are already cleared. reason: "no_refresh_token" or
// "refresh_failed".
class TokenExpiredEvent final : public AppEvent {
public:
    explicit TokenExpiredEvent(QString reason)
        : reason(std::move(reason)) {}
    QString toString() const override { return QStringLiteral("TokenExpiredEvent(reason: %1)").arg(reason); }

    QString reason;
};

class SdkErrorEvent final : public AppEvent {
public:
    SdkErrorEvent(QString assistantId, std::optional<int> errorCode, QString errorMessage)
        : assistantId(std::move(assistantId))
        , errorCode(errorCode)
        , errorMessage(std::move(errorMessage)) {}
    QString toString() const override {
        // The three-argument arg() fills all places in one pass, so a "%1" inside a value is left
        // as it is. A missing code prints as "null".
        return QStringLiteral("SdkErrorEvent(assistantId: %1, errorCode: %2, errorMessage: %3)")
            .arg(assistantId, errorCode ? QString::number(*errorCode) : QStringLiteral("null"), errorMessage);
    }

    QString assistantId;
    std::optional<int> errorCode;
    QString errorMessage;
};

} // namespace tarnwick
