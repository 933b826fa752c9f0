#pragma once

#include "accounts/MembershipStatusResponse.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The membership endpoints as account information: the user's membership status.
class MembershipApiService : public BaseApiService {
public:
    static inline const QString kTag = QStringLiteral("[MembershipAPI]");

    explicit MembershipApiService(ApiClient& client);

    // An absent "data" reads as an empty object (not a member).
    QCoro::Task<Result<MembershipStatusResponse>> getMembershipStatus();
};

} // namespace tarnwick
