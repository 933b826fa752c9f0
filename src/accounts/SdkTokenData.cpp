/*
 * Works out the expiry of a token pair from its stored text and writes the pair out in full or
 * shortened form. The text is parsed anew on each call, so there is no cached time to keep in
 * step.
 */
#include "accounts/SdkTokenData.h"

#include "accounts/JsonFields.h"

#include <QDateTime>

namespace tarnwick {

std::optional<qint64> SdkTokenData::expiresAtMs() const {
    const QDateTime dt = QDateTime::fromString(expiresAt, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toMSecsSinceEpoch();
}

bool SdkTokenData::isExpired(qint64 nowMs) const {
    const auto expiry = expiresAtMs();
    // With an expiry of 1000000 ms the margin takes off 300000: 700000 still counts as valid,
    // 700001 as expired.
    return !expiry || nowMs > *expiry - qint64(kExpiryMarginSeconds) * 1000;
}

QJsonObject SdkTokenData::toJson() const {
    return QJsonObject{{QStringLiteral("assistantId"), assistantId},
                       {QStringLiteral("accessToken"), accessToken},
                       {QStringLiteral("refreshToken"), refreshToken},
                       {QStringLiteral("expiresAt"), expiresAt}};
}

QString SdkTokenData::toString() const {
    return QStringLiteral("SdkTokenData(assistantId: %1, accessToken: %2, refreshToken: %3, expiresAt: %4)")
        .arg(assistantId, JsonFields::redacted(accessToken), JsonFields::redacted(refreshToken), expiresAt);
}

} // namespace tarnwick
