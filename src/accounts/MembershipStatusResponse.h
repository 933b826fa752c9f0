#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The user's membership as account information ("data" of "/api/v1/memberships/status").
struct MembershipStatusResponse {
    bool isMember = false;
    std::optional<QString> membershipType;
    // Unix epoch milliseconds.
    std::optional<qint64> expiresAt;
    std::optional<qint64> remainingDays;
    bool autoRenew = false;

    // Flags are JSON booleans or the strings "true"/"active". "is_active" wins over "is_member", which
    // wins over "status" == "active". A parseable "end_date" wins over "expires_at", which is taken as
    // milliseconds above 999999999999 and as seconds otherwise. Throws ApiDecodeError when "expires_at"
    // is not an integer, "remaining_days" not a number, or "status"/"type"/"membership_type" not text.
    static MembershipStatusResponse fromJson(const QJsonObject& json);

    friend bool operator==(const MembershipStatusResponse&, const MembershipStatusResponse&) = default;
};

} // namespace tarnwick
