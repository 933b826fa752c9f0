#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

enum class MembershipPlanType { monthly, quarterly, yearly };

QString membershipPlanTypeName(MembershipPlanType type);
// "月", "季" or "年": written after a price.
QString membershipPeriodSuffix(MembershipPlanType type);

// One membership plan as the server publishes it; prices in yuan.
struct MembershipPlan {
    QString id;
    QString name;
    MembershipPlanType type = MembershipPlanType::monthly;
    int durationDays = 0;
    double price = 0;
    std::optional<double> originalPrice;
    std::optional<QString> discount;
    QStringList features;
    bool isRecommend = false;

    // Throws ApiDecodeError for a missing required key or an unknown type.
    static MembershipPlan fromJson(const QJsonObject& json);

    // A whole price without decimals (19), otherwise one decimal, rounded (19.9; 19.99 → 20.0).
    QString priceDisplay() const;

    friend bool operator==(const MembershipPlan&, const MembershipPlan&) = default;
};

struct MembershipPlansState {
    QList<MembershipPlan> plans;
    bool isLoading = true;
    std::optional<QString> error;

    friend bool operator==(const MembershipPlansState&, const MembershipPlansState&) = default;
};

} // namespace tarnwick
