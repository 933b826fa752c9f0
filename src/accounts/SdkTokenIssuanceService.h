#pragma once

#include "accounts/AuthApiService.h"
#include "accounts/SdkTokenStore.h"
#include "core/Clock.h"

namespace tarnwick {

// Hands out an assistant's SDK token pair: the stored one while it is not expired, otherwise (or when
// forced) a new one from the server, which is then stored. A failed request leaves the stored pair.
class SdkTokenIssuanceService {
public:
    SdkTokenIssuanceService(AuthApiService& api, SdkTokenStore& store, const Clock& clock = Clock::system());
    virtual ~SdkTokenIssuanceService() = default;

    virtual QCoro::Task<Result<SdkTokenData>> getOrCreate(QString assistantId, bool force = false);

private:
    AuthApiService& m_api;
    SdkTokenStore& m_store;
    const Clock& m_clock;
};

} // namespace tarnwick
