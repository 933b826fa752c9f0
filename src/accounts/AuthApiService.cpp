/*
 * Turns account operations into HTTP requests and their answers into typed results. Each method
 * builds a request, with a JSON body where one is needed, and hands it to call() or callVoid() of
 * the base class together with a log tag, an operation name and convertToFailure(). Calls that
 * return data also pass a decoder, which goes through requireDataObject() before reading fields.
 * The two password reset methods check their contact arguments first and can fail without sending
 * anything.
 */
#include "accounts/AuthApiService.h"

#include "accounts/JsonFields.h"
#include "core/Md5.h"
#include "net/ApiConstants.h"

namespace tarnwick {

namespace {
QJsonObject requireDataObject(const std::optional<QJsonValue>& data) {
    if (!data || !data->isObject())
        throw ApiDecodeError(QStringLiteral("响应缺少 data 对象"));
    return data->toObject();
}

// Keys in the order the server documents; e-mail and phone only when given.
QJsonObject withContact(QJsonObject body, const QString& email, const QString& phone) {
    // An empty string counts as not given, and its key is left out instead of being sent empty. If
    // both contacts are filled in, both are sent.
    if (!email.isEmpty())
        body.insert(QStringLiteral("email"), email);
    if (!phone.isEmpty())
        body.insert(QStringLiteral("phone"), phone);
    return body;
}
// All four fields are read with requireString and none has a default here. The expiry time stays
// the server's text; it is not parsed.
SdkTokenData decodeSdkToken(const std::optional<QJsonValue>& data) {
    using namespace JsonFields;
    const QJsonObject json = requireDataObject(data);
    SdkTokenData record;
    record.assistantId = requireString(json, QStringLiteral("assistant_id"));
    record.accessToken = requireString(json, QStringLiteral("access_token"));
    record.refreshToken = requireString(json, QStringLiteral("refresh_token"));
    record.expiresAt = requireString(json, QStringLiteral("expires_at"));
    return record;
}
} // namespace

AuthApiService::AuthApiService(ApiClient& client)
    : BaseApiService(client, ApiLogStyle::Exception) {}

// Static, so it can be passed as a plain function pointer that does not depend on this object
// while a request is pending.
Failure AuthApiService::convertToFailure(qint64 code, const QString& message) {
    const QString text = message.isEmpty() ? ApiErrorMessage::getMessage(code) : message;
    // Only the stored code is narrowed; the switch compares the full 64 bits. For example,
    // 4294968297 (2^32 + 1001) reaches the default branch and is not taken for 1001.
    const int c = static_cast<int>(code);
    // The codes are listed singly because the groups are not ranges: 3002 is a validation failure
    // while its neighbours 3001 and 3003 are authentication failures. An unlisted code becomes a
    // ServerFailure.
    switch (code) {
    case 1001:
    case 1002:
    case 1003:
    case 3002:
        return ValidationFailure(text, c);
    case 2001:
    case 2002:
    case 2003:
    case 3001:
    case 3003:
        return AuthFailure(text, c);
    default:
        return ServerFailure(text, c);
    }
}

QCoro::Task<Result<LoginResponseData>> AuthApiService::login(QString username, QString password,
                                                             QString deviceId, QString deviceName,
                                                             QString deviceType) {
    // The password is hashed here, so callers pass it as typed; hashing it beforehand would hash
    // it twice. The device fields are sent even when empty.
    QJsonObject body{{QStringLiteral("username"), username},
                     {QStringLiteral("password"), md5Hash(password)},
                     {QStringLiteral("device_name"), deviceName},
                     {QStringLiteral("device_id"), deviceId},
                     {QStringLiteral("device_type"), deviceType}};
    co_return co_await call<LoginResponseData>(
        ApiRequest::post(ApiConstants::kAuthLogin, body),
        [](const std::optional<QJsonValue>& data) {
            return LoginResponseData::fromJson(requireDataObject(data));
        },
        kTag, QStringLiteral("登录"), &AuthApiService::convertToFailure);
}

QCoro::Task<Result<RegisterResponseData>> AuthApiService::registerUser(QString username, QString password) {
    QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), md5Hash(password)}};
    // Decoding to an optional keeps a missing "data" apart from a malformed one: missing gives
    // nullopt and gets its own message below, while a value that is not an object throws
    // ApiDecodeError.
    const auto result = co_await call<std::optional<RegisterResponseData>>(
        ApiRequest::post(ApiConstants::kAuthRegister, body),
        [](const std::optional<QJsonValue>& data) -> std::optional<RegisterResponseData> {
            if (!data)
                return std::nullopt;
            return RegisterResponseData::fromJson(requireDataObject(data));
        },
        kTag, QStringLiteral("注册"), &AuthApiService::convertToFailure);
    // The failure must be ruled out before value() is read; only then does the optional inside
    // tell whether there was any data.
    if (result.isFailure())
        co_return *result.failure();
    if (!result.value())
        co_return ServerFailure(QStringLiteral("注册响应数据为空"));
    // Unwraps the inner optional, which the check above has shown to be filled.
    co_return *result.value();
}

QCoro::Task<VoidResult> AuthApiService::logout() {
    // No decoder is passed, so the caller learns only success or failure.
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kAuthLogout), kTag, QStringLiteral("登出"),
                                &AuthApiService::convertToFailure);
}

QCoro::Task<Result<UserModel>> AuthApiService::getCurrentUser() {
    co_return co_await call<UserModel>(
        ApiRequest::get(ApiConstants::kAuthMe),
        [](const std::optional<QJsonValue>& data) {
            return UserModel::fromServerJson(requireDataObject(data));
        },
        kTag, QStringLiteral("获取用户信息"), &AuthApiService::convertToFailure);
}

QCoro::Task<VoidResult> AuthApiService::sendResetCode(QString captchaCode, QString captchaId, QString email,
                                                      QString phone) {
    // Returns before any request is built when both contacts are empty; one of them is enough. The
    // format of the contact is not checked here.
    if (email.isEmpty() && phone.isEmpty())
        co_return ValidationFailure(QStringLiteral("请提供邮箱或手机号"));
    const QJsonObject body = withContact(
        QJsonObject{{QStringLiteral("captcha_id"), captchaId}, {QStringLiteral("captcha_code"), captchaCode}},
        email, phone);
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kAuthSendResetCode, body), kTag,
                                QStringLiteral("发送重置验证码"), &AuthApiService::convertToFailure);
}

QCoro::Task<VoidResult> AuthApiService::resetPassword(QString code, QString email, QString newPassword,
                                                      QString phone) {
    if (email.isEmpty() && phone.isEmpty())
        co_return ValidationFailure(QStringLiteral("请提供邮箱或手机号"));
    // The reset code goes out as given, while the new password gets the same md5Hash as in login()
    // and registerUser(). The three must stay alike, or a password set here would not match at the
    // next sign-in.
    const QJsonObject body = withContact(
        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("new_password"), md5Hash(newPassword)}},
        email, phone);
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kAuthResetPassword, body), kTag,
                                QStringLiteral("重置密码"), &AuthApiService::convertToFailure);
}

QCoro::Task<Result<SdkTokenData>> AuthApiService::issueSdkToken(QString assistantId) {
    // The id is sent as given, without a check for an empty one.
    const QJsonObject body{{QStringLiteral("assistant_id"), assistantId}};
    // The trailing space keeps the product's wording: "[AuthAPI] 签发 SDK token 异常".
    co_return co_await call<SdkTokenData>(ApiRequest::post(ApiConstants::kAuthSdkToken, body),
                                          &decodeSdkToken, kTag, QStringLiteral("签发 SDK token "),
                                          &AuthApiService::convertToFailure);
}

} // namespace tarnwick
