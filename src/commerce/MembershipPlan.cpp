/*
 * Parses one membership plan from JSON and supplies the texts shown with it. The parser admits
 * only the three known types, and the two switch functions map those back to the wire name and to
 * the suffix written after a price.
 */
#include "commerce/MembershipPlan.h"

#include "accounts/JsonFields.h"
#include "net/ApiResponse.h"

#include <QJsonArray>
#include <cmath>

namespace tarnwick {

QString membershipPlanTypeName(MembershipPlanType type) {
    switch (type) {
    case MembershipPlanType::monthly:
        return QStringLiteral("monthly");
    case MembershipPlanType::quarterly:
        return QStringLiteral("quarterly");
    case MembershipPlanType::yearly:
        return QStringLiteral("yearly");
    }
    // Reached only by a value outside the enumeration, which gives an empty string.
    return {};
}

QString membershipPeriodSuffix(MembershipPlanType type) {
    switch (type) {
    case MembershipPlanType::monthly:
        return QStringLiteral("月");
    case MembershipPlanType::quarterly:
        return QStringLiteral("季");
    case MembershipPlanType::yearly:
        return QStringLiteral("年");
    }
    return {};
}

MembershipPlan MembershipPlan::fromJson(const QJsonObject& json) {
    MembershipPlan plan;
    plan.id = JsonFields::requireString(json, QStringLiteral("id"));
    plan.name = JsonFields::requireString(json, QStringLiteral("name"));
    const QString type = JsonFields::requireString(json, QStringLiteral("type"));
    if (type == QLatin1String("monthly"))
        plan.type = MembershipPlanType::monthly;
    else if (type == QLatin1String("quarterly"))
        plan.type = MembershipPlanType::quarterly;
    else if (type == QLatin1String("yearly"))
        plan.type = MembershipPlanType::yearly;
    else
        throw ApiDecodeError(QStringLiteral("未知的套餐类型: %1").arg(type));
    plan.durationDays = JsonFields::requireInt(json, QStringLiteral("duration_days"));
    plan.price = JsonFields::requireNumber(json, QStringLiteral("price"));
    // Only a JSON number counts; a string, null or missing key leaves originalPrice unset, which
    // differs from a price of 0.
    if (json.value(QStringLiteral("original_price")).isDouble())
        plan.originalPrice = json.value(QStringLiteral("original_price")).toDouble();
    plan.discount = JsonFields::optionalString(json, QStringLiteral("discount"));
    // A missing or non-array "features" gives no entries, and an entry that is not a string is
    // kept as an empty one.
    for (const QJsonValue& f : json.value(QStringLiteral("features")).toArray())
        plan.features << f.toString();
    plan.isRecommend = json.value(QStringLiteral("is_recommend")).toBool(false);
    return plan;
}

QString MembershipPlan::priceDisplay() const {
    if (price == std::floor(price))
        return QString::number(qint64(price));
    // Rounds to tenths before formatting: 19.25 becomes 192.5, rounds to 193 and is shown as 19.3.
    return QString::number(std::round(price * 10.0) / 10.0, 'f', 1);
}

} // namespace tarnwick
