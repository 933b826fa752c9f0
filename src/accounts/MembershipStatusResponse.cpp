/*
 * Decodes a membership record whose fields come under alternative names and types. Each value is
 * taken from the first usable source, while the lower-ranked ones are still type-checked where
 * they are read up front.
 */
#include "accounts/MembershipStatusResponse.h"

#include "accounts/JsonFields.h"
#include "core/JsonReaders.h"
#include "net/ApiResponse.h"

#include <QDateTime>
#include <cmath>

namespace tarnwick {

namespace {
// None means "no usable flag, try the next key", which differs from false. The string "no" is a
// definite false and ends the search, while a number such as 1 gives none.
std::optional<bool> readFlag(const QJsonValue& v) {
    if (v.isBool())
        return v.toBool();
    if (v.isString())
        return v.toString() == QLatin1String("true") || v.toString() == QLatin1String("active");
    return std::nullopt;
}
} // namespace

MembershipStatusResponse MembershipStatusResponse::fromJson(const QJsonObject& json) {
    using namespace JsonFields;
    MembershipStatusResponse r;

    // Read before the flags, so a status of the wrong type throws even when "is_active" decides.
    const auto status = optionalString(json, QStringLiteral("status"));
    if (const auto active = readFlag(json.value(QStringLiteral("is_active"))))
        r.isMember = *active;
    else if (const auto member = readFlag(json.value(QStringLiteral("is_member"))))
        r.isMember = *member;
    else
        r.isMember = status == QStringLiteral("active");

    const auto type = optionalString(json, QStringLiteral("type"));
    const auto membershipType = optionalString(json, QStringLiteral("membership_type"));
    // An empty "type" text still wins, as only an absent or null one falls back.
    r.membershipType = type ? type : membershipType;

    const QJsonValue expires = json.value(QStringLiteral("expires_at"));
    std::optional<qint64> expiresNumber;
    if (!expires.isUndefined() && !expires.isNull()) {
        const double d = expires.toDouble();
        if (!expires.isDouble() || d != std::trunc(d))
            throw ApiDecodeError(QStringLiteral("字段 \"expires_at\" 不是整数"));
        expiresNumber = boundedInteger(expires, true);
        if (!expiresNumber)
            throw ApiDecodeError(QStringLiteral("字段 \"expires_at\" 超出范围"));
    }
    // "expires_at" was checked above, so a malformed one throws even when "end_date" is used. As
    // an example, 1700000000 is taken as seconds and becomes 1700000000000, while 1700000000000 is
    // kept.
    if (const auto end = optionalDateTime(json, QStringLiteral("end_date")))
        r.expiresAt = end->toMSecsSinceEpoch();
    else if (expiresNumber)
        r.expiresAt = *expiresNumber > 999999999999LL ? *expiresNumber : *expiresNumber * 1000;

    const QJsonValue days = json.value(QStringLiteral("remaining_days"));
    if (!days.isUndefined() && !days.isNull()) {
        if (!days.isDouble())
            throw ApiDecodeError(QStringLiteral("字段 \"remaining_days\" 不是数字"));
        r.remainingDays = boundedInteger(days);
        if (!r.remainingDays)
            throw ApiDecodeError(QStringLiteral("字段 \"remaining_days\" 超出范围"));
    }

    r.autoRenew = readFlag(json.value(QStringLiteral("auto_renew"))).value_or(false);
    return r;
}

} // namespace tarnwick
