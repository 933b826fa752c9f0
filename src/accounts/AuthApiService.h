#pragma once

#include "accounts/LoginResponseData.h"
#include "accounts/RegisterResponseData.h"
#include "accounts/SdkTokenData.h"
#include "accounts/UserModel.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The account endpoints. Passwords are sent only as the MD5 hex of their UTF-8 bytes.
class AuthApiService : public BaseApiService {
public:
    static inline const QString kTag = QStringLiteral("[AuthAPI]");

    explicit AuthApiService(ApiClient& client);

    QCoro::Task<Result<LoginResponseData>> login(QString username, QString password, QString deviceId,
                                                 QString deviceName, QString deviceType);
    // A success without "data" is ServerFailure "注册响应数据为空".
    QCoro::Task<Result<RegisterResponseData>> registerUser(QString username, QString password);
    QCoro::Task<VoidResult> logout();
    QCoro::Task<Result<UserModel>> getCurrentUser();
    // At least one of e-mail and phone (phone with "+86") must be given.
    QCoro::Task<VoidResult> sendResetCode(QString captchaCode, QString captchaId, QString email,
                                          QString phone);
    QCoro::Task<VoidResult> resetPassword(QString code, QString email, QString newPassword, QString phone);
    QCoro::Task<Result<SdkTokenData>> issueSdkToken(QString assistantId);

    // The account service's code converter: the envelope's message, or the table text when it is empty.
    static Failure convertToFailure(qint64 code, const QString& message);
};

} // namespace tarnwick
