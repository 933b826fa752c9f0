/*
 * Requests the membership status through the base class's call and decodes the reply in a lambda.
 */
#include "accounts/MembershipApiService.h"

#include "net/ApiConstants.h"

namespace tarnwick {

MembershipApiService::MembershipApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<Result<MembershipStatusResponse>> MembershipApiService::getMembershipStatus() {
    co_return co_await call<MembershipStatusResponse>(
        ApiRequest::get(ApiConstants::kMembershipStatus),
        [](const std::optional<QJsonValue>& data) {
            // Only a present value of another type throws; for an absent one the decoder's own
            // defaults give the result.
            if (data && !data->isObject())
                throw ApiDecodeError(QStringLiteral("data 不是对象"));
            return MembershipStatusResponse::fromJson(data ? data->toObject() : QJsonObject());
        },
        kTag, QStringLiteral("获取会员状态"));
}

} // namespace tarnwick
