/*
 * Sends the user service's requests: verification codes, contact bindings and the user's assistant
 * list. Each request method packs its arguments into a JSON body, a query or a path, then hands
 * the request to callVoid or call together with a tag, an action name and convertToFailure. That
 * converter maps a numeric service code to a failure type and text. The methods keep no state
 * between calls, so the order, such as requesting a code before binding with it, is up to the
 * caller.
 */
#include "accounts/UserApiService.h"

#include "core/Md5.h"
#include "net/ApiConstants.h"

namespace tarnwick {

UserApiService::UserApiService(ApiClient& client)
    : BaseApiService(client) {}

// Picks the failure type by code and takes the text from one of three sources: the ApiErrorMessage
// table, a fixed sentence, or the server's message with a fixed sentence in reserve when it is
// empty. A code without a case here ends up as a ServerFailure. The comparisons use the full
// qint64; only the code stored in the failure is narrowed to int.
Failure UserApiService::convertToFailure(qint64 code, const QString& message) {
    const int c = static_cast<int>(code);
    const QString table = ApiErrorMessage::getMessage(code);
    const auto serverOr = [&message](const char* fallback) {
        return message.isEmpty() ? QString::fromUtf8(fallback) : message;
    };
    // This block of codes shares one result, so it is tested as a range before the switch. 42901
    // with an empty message gives the fixed sentence; with a server message, that message is used
    // unchanged.
    if (code >= 42900 && code <= 42999)
        return ValidationFailure(serverOr("请求过于频繁，请稍后再试"), c);
    switch (code) {
    case 2001:
    case 2002:
    case 2003:
        return AuthFailure(table, c);
    case 3001:
        return NotFoundFailure(table, c);
    case 3003:
        return ValidationFailure(table, c);
    case 4101:
        return ValidationFailure(QStringLiteral("验证码错误或已过期"), c);
    case 4102:
        return ValidationFailure(QStringLiteral("该手机号已被其他账号绑定"), c);
    case 4103:
        return ValidationFailure(QStringLiteral("该邮箱已被其他账号绑定"), c);
    case 4201:
        return ValidationFailure(QStringLiteral("发送频率过高，请稍后再试"), c);
    case 4301:
        return ValidationFailure(QStringLiteral("图形验证码错误或已失效"), c);
    case 4302:
        return ValidationFailure(QStringLiteral("请求过于频繁，请稍后再试"), c);
    case 4303:
        return ValidationFailure(QStringLiteral("该手机号发送过于频繁，请稍后再试"), c);
    case 4304:
        return ValidationFailure(QStringLiteral("该手机号今日发送次数已达上限"), c);
    // For 9001 to 9003 the server's own text wins over the fixed sentence, whereas the 41xx to
    // 43xx cases above ignore `message`.
    case 9001:
        return ServerFailure(serverOr("服务端内部错误，请稍后再试"), c);
    case 9002:
        return ServerFailure(serverOr("数据库错误，请联系管理员"), c);
    case 9003:
        return ServerFailure(serverOr("服务暂时不可用，请稍后再试"), c);
    default:
        // Keeps an unlisted code visible: 5555 gives the table's text followed by " (5555)".
        return ServerFailure(QStringLiteral("%1 (%2)").arg(table).arg(code), c);
    }
}

// All three arguments are QStrings, so a swapped order compiles unnoticed.
// VerificationCodeFlow::SendCode passes target, captcha identifier, captcha text, the reverse of
// this order, so code joining the two must reorder them. Taking the strings by value keeps them
// alive in the coroutine across co_await.
QCoro::Task<VoidResult> UserApiService::sendEmailCode(QString captchaCode, QString captchaId, QString email) {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("captcha_id"), captchaId},
                           {QStringLiteral("captcha_code"), captchaCode}};
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kUserSendEmailCode, body), kTag,
                                QStringLiteral("发送邮箱验证码"), &UserApiService::convertToFailure);
}

QCoro::Task<VoidResult> UserApiService::bindEmail(QString email, QString code) {
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("verify_code"), code}};
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kUserBindEmail, body), kTag,
                                QStringLiteral("绑定邮箱"), &UserApiService::convertToFailure);
}

QCoro::Task<VoidResult> UserApiService::sendPhoneCode(QString captchaCode, QString captchaId, QString phone) {
    // The scene is fixed to "bind", a field the email request does not have.
    const QJsonObject body{{QStringLiteral("phone"), phone},
                           {QStringLiteral("captcha_id"), captchaId},
                           {QStringLiteral("captcha_code"), captchaCode},
                           {QStringLiteral("scene"), QStringLiteral("bind")}};
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kUserSendPhoneCode, body), kTag,
                                QStringLiteral("发送手机验证码"), &UserApiService::convertToFailure);
}

QCoro::Task<VoidResult> UserApiService::bindPhone(QString phone, QString code) {
    const QJsonObject body{{QStringLiteral("phone"), phone}, {QStringLiteral("verify_code"), code}};
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kUserBindPhone, body), kTag,
                                QStringLiteral("绑定手机号"), &UserApiService::convertToFailure);
}

QCoro::Task<VoidResult> UserApiService::unbindEmail(QString password) {
    // Trimming comes before hashing, so " abc " and "abc" send the same hash; blanks inside the
    // password still count.
    const QJsonObject body{{QStringLiteral("password"), md5Hash(password.trimmed())}};
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kUserUnbindEmail, body), kTag,
                                QStringLiteral("解绑邮箱"), &UserApiService::convertToFailure);
}

// `page` is sent as given, without a range check; page 3 asks for page=3&page_size=20.
QCoro::Task<Result<QJsonObject>> UserApiService::getMyAssistants(int page) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("page_size"), QString::number(kPageSize));
    co_return co_await call<QJsonObject>(
        ApiRequest::get(ApiConstants::kUserAssistants, query),
        // An answer without a data object is an empty page: the paged fetch ends with what it gathered.
        [](const std::optional<QJsonValue>& data) {
            return data && data->isObject() ? data->toObject() : QJsonObject{};
        },
        kTag, QStringLiteral("获取我的辅助"), &UserApiService::convertToFailure);
}

QCoro::Task<VoidResult> UserApiService::addToMyAssistants(QString assistantId, QString userId) {
    const QJsonObject body{{QStringLiteral("user_id"), userId},
                           {QStringLiteral("assistant_id"), assistantId}};
    co_return co_await callVoid(ApiRequest::post(ApiConstants::kUserAssistants, body), kTag,
                                QStringLiteral("添加到我的辅助"), &UserApiService::convertToFailure);
}

QCoro::Task<VoidResult> UserApiService::removeFromMyAssistants(QString assistantId) {
    // The path is built from the identifier and can fail; that failure is then returned as it is
    // and no request is sent.
    const auto path = ApiConstants::userAssistantDelete(assistantId);
    if (path.isFailure())
        co_return *path.failure();
    co_return co_await callVoid(ApiRequest::del(path.value()), kTag, QStringLiteral("从我的辅助移除"),
                                &UserApiService::convertToFailure);
}

} // namespace tarnwick
