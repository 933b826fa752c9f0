/*
 * Looks in the store first, asks the server if that yields nothing usable, and saves before
 * returning.
 */
#include "accounts/SdkTokenIssuanceService.h"

namespace tarnwick {

SdkTokenIssuanceService::SdkTokenIssuanceService(AuthApiService& api, SdkTokenStore& store,
                                                 const Clock& clock)
    : m_api(api)
    , m_store(store)
    , m_clock(clock) {}

QCoro::Task<Result<SdkTokenData>> SdkTokenIssuanceService::getOrCreate(QString assistantId, bool force) {
    if (!force) {
        const auto stored = co_await m_store.get(assistantId);
        // A failed read is not reported; it leads to a new request just as a missing or expired
        // pair does.
        if (stored.isSuccess() && stored.value() && !stored.value()->isExpired(m_clock.nowMs()))
            co_return *stored.value();
    }
    const auto issued = co_await m_api.issueSdkToken(assistantId);
    if (issued.isFailure())
        co_return *issued.failure();
    // A failed save is returned in place of the new pair, so a caller never holds a pair that was
    // not stored.
    if (auto saved = co_await m_store.save(issued.value()); saved.isFailure())
        co_return *saved.failure();
    co_return issued.value();
}

} // namespace tarnwick
