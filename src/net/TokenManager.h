#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// The access token, the refresh token and the access token's expiry, kept in encrypted storage.
class TokenManager {
public:
    static constexpr int kDefaultLifetimeSeconds = 7200;
    static constexpr int kExpiryMarginSeconds = 300;

    explicit TokenManager(SecureDataService& storage, const Clock& clock = Clock::system());

    QCoro::Task<VoidResult> saveTokens(QString accessToken, std::optional<QString> expiresAt,
                                       QString refreshToken);
    QCoro::Task<VoidResult> updateAccessToken(QString accessToken, std::optional<QString> expiresAt);
    QCoro::Task<VoidResult> saveRefreshToken(QString refreshToken);

    QCoro::Task<Result<std::optional<QString>>> getAccessToken();
    QCoro::Task<Result<std::optional<QString>>> getRefreshToken();
    QCoro::Task<Result<std::optional<QString>>> getTokenExpiresAt();

    QCoro::Task<VoidResult> clearTokens();

    // Expired when no expiry is stored, it does not parse, it cannot be read, or now is past the expiry
    // minus five minutes (so a refresh happens while the old token still works).
    QCoro::Task<bool> isTokenExpired();
    // The same test, but a storage read error is a failure instead of "expired": a keychain that cannot
    // be read says nothing about the session.
    QCoro::Task<Result<bool>> checkTokenExpired();
    QCoro::Task<bool> hasValidToken();

private:
    QString defaultExpiresAt() const;

    SecureDataService& m_storage;
    const Clock& m_clock;
};

} // namespace tarnwick
