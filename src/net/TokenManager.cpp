/*
 * Keeps the tokens as three separate entries of the secure storage and judges from the stored
 * expiry whether the access token is still usable. Saving and clearing go entry by entry and stop
 * at the first failure, with the steps already done left in place. The expiry is text, written by
 * the save and update methods and parsed again by checkTokenExpired(), on which isTokenExpired()
 * and hasValidToken() build.
 */
#include "net/TokenManager.h"

namespace tarnwick {

namespace {
const QString kAccessToken = QStringLiteral("access_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
const QString kExpiresAt = QStringLiteral("token_expires_at");
} // namespace

TokenManager::TokenManager(SecureDataService& storage, const Clock& clock)
    : m_storage(storage)
    , m_clock(clock) {}

// With 7200 seconds, 10:00:00.000 local time gives a text ending in "T12:00:00.000"; 23 characters
// are exactly the date, the "T" and the time with milliseconds.
QString TokenManager::defaultExpiresAt() const {
    // Local time without a zone suffix, like the rest of the locally generated ISO texts.
    return m_clock.now().toLocalTime().addSecs(kDefaultLifetimeSeconds).toString(Qt::ISODateWithMs).left(23);
}

QCoro::Task<VoidResult> TokenManager::saveTokens(QString accessToken, std::optional<QString> expiresAt,
                                                 QString refreshToken) {
    if (auto r = co_await m_storage.write(kAccessToken, accessToken); r.isFailure())
        co_return r;
    if (auto r = co_await m_storage.write(kRefreshToken, refreshToken); r.isFailure())
        co_return r;
    // Only a missing expiry gets the default. An empty text is passed on as given, and an empty
    // text does not parse as a date.
    const QString expiry = expiresAt.value_or(defaultExpiresAt());
    co_return co_await m_storage.write(kExpiresAt, expiry);
}

QCoro::Task<VoidResult> TokenManager::updateAccessToken(QString accessToken,
                                                        std::optional<QString> expiresAt) {
    if (auto r = co_await m_storage.write(kAccessToken, accessToken); r.isFailure())
        co_return r;
    const QString expiry = expiresAt.value_or(defaultExpiresAt());
    co_return co_await m_storage.write(kExpiresAt, expiry);
}

QCoro::Task<VoidResult> TokenManager::saveRefreshToken(QString refreshToken) {
    co_return co_await m_storage.write(kRefreshToken, refreshToken);
}

QCoro::Task<Result<std::optional<QString>>> TokenManager::getAccessToken() {
    co_return co_await m_storage.read(kAccessToken);
}

QCoro::Task<Result<std::optional<QString>>> TokenManager::getRefreshToken() {
    co_return co_await m_storage.read(kRefreshToken);
}

QCoro::Task<Result<std::optional<QString>>> TokenManager::getTokenExpiresAt() {
    co_return co_await m_storage.read(kExpiresAt);
}

QCoro::Task<VoidResult> TokenManager::clearTokens() {
    // The access token goes first: once it is gone, hasValidToken() is false even if a later
    // removal fails.
    if (auto r = co_await m_storage.remove(kAccessToken); r.isFailure())
        co_return r;
    if (auto r = co_await m_storage.remove(kRefreshToken); r.isFailure())
        co_return r;
    co_return co_await m_storage.remove(kExpiresAt);
}

QCoro::Task<bool> TokenManager::isTokenExpired() {
    const Result<bool> expired = co_await checkTokenExpired();
    co_return expired.isFailure() || expired.value();
}

QCoro::Task<Result<bool>> TokenManager::checkTokenExpired() {
    const auto stored = co_await m_storage.read(kExpiresAt);
    if (stored.isFailure())
        co_return *stored.failure();
    if (!stored.value())
        co_return true;
    // A text without a zone is read as local time, which matches what defaultExpiresAt() writes.
    const QDateTime expiry = QDateTime::fromString(*stored.value(), Qt::ISODateWithMs);
    if (!expiry.isValid())
        co_return true;
    // For an expiry of 12:00:00.000 the limit is 11:55:00.000: at that very millisecond the token
    // still counts as valid, one millisecond later as expired.
    co_return m_clock.nowMs() > expiry.toMSecsSinceEpoch() - qint64(kExpiryMarginSeconds) * 1000;
}

QCoro::Task<bool> TokenManager::hasValidToken() {
    const auto token = co_await m_storage.read(kAccessToken);
    if (token.isFailure() || !token.value() || token.value()->isEmpty())
        co_return false;
    co_return !(co_await isTokenExpired());
}

} // namespace tarnwick
