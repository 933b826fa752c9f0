#pragma once

#include "accounts/UserModel.h"
#include "core/Result.h"
#include "net/Credentials.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// The account operations the session and the screens use: server calls combined with token, user
// record and remembered-credential storage.
class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    virtual QCoro::Task<Result<UserModel>> login(QString username, QString password, QString deviceId,
                                                 QString deviceName, QString deviceType) = 0;
    // The new user, already signed in.
    virtual QCoro::Task<Result<UserModel>> registerUser(QString username, QString password) = 0;
    virtual QCoro::Task<VoidResult> logout() = 0;
    // Fresh from the server, with the membership filled in.
    virtual QCoro::Task<Result<UserModel>> fetchCurrentUser() = 0;
    virtual QCoro::Task<Result<std::optional<UserModel>>> getStoredUser() = 0;
    virtual QCoro::Task<VoidResult> clearUser() = 0;

    virtual QCoro::Task<VoidResult> saveCredentials(Credentials credentials) = 0;
    // None unless remembered credentials are still valid and complete.
    virtual QCoro::Task<std::optional<Credentials>> getSavedCredentials() = 0;
    virtual QCoro::Task<VoidResult> clearAutoLogin() = 0;

    virtual QCoro::Task<VoidResult> sendResetCode(QString captchaCode, QString captchaId, QString email,
                                                  QString phone) = 0;
    virtual QCoro::Task<VoidResult> resetPassword(QString code, QString email, QString newPassword,
                                                  QString phone) = 0;
};

} // namespace tarnwick
