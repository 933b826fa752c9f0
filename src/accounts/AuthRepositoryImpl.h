/*
 * Declares the repository that joins the account services and the local stores behind the
 * AuthRepository interface. It owns only its CredentialManager; the other collaborators are
 * references, which must outlive it and its running coroutines. Of the private helpers,
 * storeSession serves login and registration, supplementMembershipStatus completes a fetched user,
 * and the other two read and write the stored record.
 */
#pragma once

#include "accounts/AuthApiService.h"
#include "accounts/AuthRepository.h"
#include "accounts/MembershipApiService.h"
#include "accounts/SdkTokenStore.h"
#include "core/Clock.h"
#include "net/CredentialManager.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

namespace tarnwick {

// Account operations on the server, the session tokens, the stored user record ("user_profile" in
// encrypted storage, moved there from the legacy preferences text "user") and remembered credentials.
class AuthRepositoryImpl final : public AuthRepository {
public:
    static inline const QString kUserProfileKey = QStringLiteral("user_profile");
    static inline const QString kLegacyUserKey = QStringLiteral("user");
    // Counts failed moves of the legacy record. It lives in preferences beside that record and is
    // removed once a move succeeds.
    static inline const QString kMigrationAttemptsKey = QStringLiteral("user_json_migration_attempts");
    static constexpr int kMaxMigrationAttempts = 3;

    AuthRepositoryImpl(AuthApiService& api, MembershipApiService& membershipApi, Preferences& preferences,
                       SdkTokenStore& sdkTokenStore, SecureDataService& storage, TokenManager& tokenManager,
                       const Clock& clock = Clock::system());

    // The strings are passed by value because the coroutine keeps its own copies across
    // suspension; references could dangle once the caller has moved on.
    QCoro::Task<Result<UserModel>> login(QString username, QString password, QString deviceId,
                                         QString deviceName, QString deviceType) override;
    QCoro::Task<Result<UserModel>> registerUser(QString username, QString password) override;
    QCoro::Task<VoidResult> logout() override;
    QCoro::Task<Result<UserModel>> fetchCurrentUser() override;
    QCoro::Task<Result<std::optional<UserModel>>> getStoredUser() override;
    QCoro::Task<VoidResult> clearUser() override;

    QCoro::Task<VoidResult> saveCredentials(Credentials credentials) override;
    QCoro::Task<std::optional<Credentials>> getSavedCredentials() override;
    QCoro::Task<VoidResult> clearAutoLogin() override;

    QCoro::Task<VoidResult> sendResetCode(QString captchaCode, QString captchaId, QString email,
                                          QString phone) override;
    QCoro::Task<VoidResult> resetPassword(QString code, QString email, QString newPassword,
                                          QString phone) override;

    // Hands out the repository's own member, so the reference is valid only while the repository
    // lives.
    CredentialManager& credentialManager() { return m_credentials; }

private:
    QCoro::Task<VoidResult> storeSession(LoginResponseData data);
    QCoro::Task<VoidResult> saveUserToLocal(UserModel user);
    QCoro::Task<UserModel> supplementMembershipStatus(UserModel user);
    // Returns none only when neither store holds text; a failed move still yields the legacy text.
    QCoro::Task<std::optional<QString>> migrateAndReadUserJson();

    AuthApiService& m_api;
    MembershipApiService& m_membershipApi;
    Preferences& m_preferences;
    SdkTokenStore& m_sdkTokenStore;
    SecureDataService& m_storage;
    TokenManager& m_tokenManager;
    CredentialManager m_credentials;
};

} // namespace tarnwick
