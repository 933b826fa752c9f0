#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// One assistant's SDK token pair, as issued by the server for the signed-in user and that assistant.
struct SdkTokenData {
    static constexpr int kExpiryMarginSeconds = 300;

    QString assistantId;
    QString accessToken;
    QString refreshToken;
    // ISO 8601 date-time as the server sent it.
    QString expiresAt;

    // Expired from five minutes before the stated expiry on; an unparsable expiry counts as expired.
    bool isExpired(qint64 nowMs) const;
    // The expiry in epoch milliseconds, or none when it does not parse.
    std::optional<qint64> expiresAtMs() const;

    // Full form with the tokens (tests and the link hand-over only; never log it).
    QJsonObject toJson() const;
    // For logs: the tokens shortened to their first four characters.
    QString toString() const;

    friend bool operator==(const SdkTokenData&, const SdkTokenData&) = default;
};

} // namespace tarnwick
