#pragma once

#include "commerce/MembershipPlan.h"
#include "commerce/OrderModels.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The membership endpoints that sell: the plan list, subscribing, renewing and the membership history.
// (The membership status is account information and stays with the accounts' membership service.)
class MembershipOrderApiService : public BaseApiService {
public:
    explicit MembershipOrderApiService(ApiClient& client);

    // "data" as {"plans": […]}, as a bare array, or absent (an empty list); one unreadable plan fails
    // the whole call.
    QCoro::Task<Result<QList<MembershipPlan>>> getMembershipPlans();
    QCoro::Task<Result<std::optional<SubscribeResponse>>> subscribeMember(QString planId);
    QCoro::Task<Result<std::optional<RenewResponse>>> renewMember(MembershipType type, QString planId);
    QCoro::Task<Result<QList<MembershipHistoryItem>>> getMembershipHistory();
};

} // namespace tarnwick
