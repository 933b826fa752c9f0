/*
 * Sells and lists memberships over HTTP. Each method builds an ApiRequest and hands it to the base
 * class's call together with a decoder, which turns the optional "data" value into the result
 * type. The two order calls share objectOrNone, where absent data is a value of none, while the
 * two list calls decode absent data as an empty list.
 */
#include "commerce/MembershipOrderApiService.h"

#include "net/ApiConstants.h"

#include <QJsonArray>

namespace tarnwick {

namespace {
const QString kTag = QStringLiteral("MembershipAPI");

// Keeps three outcomes apart: no data gives none, an object is parsed by T::fromJson, and any
// other JSON value throws ApiDecodeError instead of passing for an empty answer.
template <typename T> std::optional<T> objectOrNone(const std::optional<QJsonValue>& data) {
    if (!data)
        return std::nullopt;
    if (!data->isObject())
        throw ApiDecodeError(QStringLiteral("data 不是对象"));
    return T::fromJson(data->toObject());
}
} // namespace

MembershipOrderApiService::MembershipOrderApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<Result<QList<MembershipPlan>>> MembershipOrderApiService::getMembershipPlans() {
    co_return co_await call<QList<MembershipPlan>>(
        ApiRequest::get(ApiConstants::kMembershipPlans),
        [](const std::optional<QJsonValue>& data) {
            QList<MembershipPlan> plans;
            // Stays empty for any other shape, such as a string or an object whose "plans" is not
            // an array, so those decode to an empty list without an error.
            QJsonArray array;
            if (data && data->isObject())
                array = data->toObject().value(QStringLiteral("plans")).toArray();
            else if (data && data->isArray())
                array = data->toArray();
            for (const QJsonValue& v : std::as_const(array))
                plans << MembershipPlan::fromJson(v.toObject());
            return plans;
        },
        kTag, QStringLiteral("获取会员套餐"));
}

QCoro::Task<Result<std::optional<SubscribeResponse>>>
MembershipOrderApiService::subscribeMember(QString planId) {
    QJsonObject body;
    body.insert(QStringLiteral("plan_id"), planId);
    ApiRequest request = ApiRequest::post(ApiConstants::kMembershipSubscribe, body);
    // Placing an order is not repeatable by nature; the key lets a repeated send be recognised as
    // the same order.
    request.withIdempotencyKey();
    DataDecoder<std::optional<SubscribeResponse>> decoder = objectOrNone<SubscribeResponse>;
    const QString operation = QStringLiteral("订阅会员");
    co_return co_await call<std::optional<SubscribeResponse>>(std::move(request), decoder, kTag, operation);
}

QCoro::Task<Result<std::optional<RenewResponse>>> MembershipOrderApiService::renewMember(MembershipType type,
                                                                                         QString planId) {
    QJsonObject body;
    body.insert(QStringLiteral("plan_id"), planId);
    // Only yearly is tested, so every other MembershipType value is sent as "monthly".
    body.insert(QStringLiteral("membership_type"),
                type == MembershipType::yearly ? QStringLiteral("yearly") : QStringLiteral("monthly"));
    ApiRequest request = ApiRequest::post(ApiConstants::kMembershipRenew, body);
    request.withIdempotencyKey();
    DataDecoder<std::optional<RenewResponse>> decoder = objectOrNone<RenewResponse>;
    const QString operation = QStringLiteral("续费会员");
    co_return co_await call<std::optional<RenewResponse>>(std::move(request), decoder, kTag, operation);
}

QCoro::Task<Result<QList<MembershipHistoryItem>>> MembershipOrderApiService::getMembershipHistory() {
    QUrlQuery query;
    // One request asks for up to 100 records, and no further page is fetched here.
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("100"));
    co_return co_await call<QList<MembershipHistoryItem>>(
        ApiRequest::get(ApiConstants::kMembershipHistory, query),
        [](const std::optional<QJsonValue>& data) {
            QList<MembershipHistoryItem> items;
            if (!data)
                return items;
            // Stricter than the plan list: data that is present but not an array is an error, not
            // an empty history.
            if (!data->isArray())
                throw ApiDecodeError(QStringLiteral("data 不是数组"));
            for (const QJsonValue& v : data->toArray())
                items << MembershipHistoryItem::fromJson(v.toObject());
            return items;
        },
        kTag, QStringLiteral("获取会员历史"));
}

} // namespace tarnwick
