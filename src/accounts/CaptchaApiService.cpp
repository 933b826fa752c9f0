/*
 * Fetches an image captcha and checks the reply in stages before building a CaptchaData:
 * transport, body, JSON kind, envelope code and then the fields. A stage that fails ends the call
 * with its own failure, so each later stage can rely on the ones before it.
 */
#include "accounts/CaptchaApiService.h"

#include "core/AppLogger.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace tarnwick {

namespace {
QString jsonTypeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("num");
    default:
        return QStringLiteral("Object");
    }
}
} // namespace

CaptchaApiService::CaptchaApiService(ApiClient& client)
    : BaseApiService(client) {}

// The pattern is anchored, so it removes one prefix at the front, and the loop then removes at
// most one more. "data:image/png;base64,data:image/png;base64,AAAA" becomes "AAAA", and text
// without a prefix is unchanged.
QString CaptchaApiService::stripDataUrlPrefix(const QString& image) {
    static const QRegularExpression prefix(
        QStringLiteral("^data:image/[^;]+;base64,|^data:image/[a-z]+;base64,"));
    QString rest = image;
    rest.remove(prefix);
    for (const QLatin1String again :
         {QLatin1String("data:image/png;base64,"), QLatin1String("data:image/jpeg;base64,")}) {
        if (rest.startsWith(again)) {
            rest.remove(0, again.size());
            break;
        }
    }
    return rest;
}

QCoro::Task<Result<CaptchaData>> CaptchaApiService::getCaptcha() {
    const TransportResult result = co_await transport().get(ApiConstants::kCaptcha);
    if (result.isError())
        co_return ApiErrorHandler::handleTransportError(result.error());
    const HttpReply& reply = result.reply();
    // Tested first, so a blank body is reported as empty data whatever its parsed JSON value is.
    if (reply.body.trimmed().isEmpty() || reply.json.isNull())
        co_return ServerFailure(QStringLiteral("验证码接口返回数据为空"));
    if (reply.json.isUndefined() || reply.json.isString())
        co_return ServerFailure(QStringLiteral("验证码接口暂未实现，请联系管理员"));
    if (!reply.isJsonObject())
        co_return ServerFailure(QStringLiteral("验证码接口返回格式错误: %1").arg(jsonTypeName(reply.json)));

    const QJsonObject envelope = reply.object();
    const auto response = ApiResponse<QJsonValue>::fromJson(envelope, [](const QJsonValue& v) { return v; });
    if (response.code != 0)
        co_return convertCommonErrorCode(response.code, response.message);

    // toObject gives an empty object when data is of another type, so that case ends as incomplete
    // data just below.
    const QJsonObject data = response.data ? response.data->toObject() : QJsonObject();
    const QJsonValue id = data.value(QStringLiteral("captcha_id"));
    const QJsonValue image = data.value(QStringLiteral("image"));
    if (id.isUndefined() || id.isNull() || image.isUndefined() || image.isNull())
        co_return ServerFailure(QStringLiteral("验证码数据不完整，接口可能未正确实现"));
    // Fields that are present but not strings get a different failure from missing ones, and a log
    // entry.
    if (!id.isString() || !image.isString()) {
        AppLogger::error(QStringLiteral("[CaptchaAPI] 获取验证码失败异常"), QStringLiteral("字段类型错误"));
        co_return NetworkFailure(QStringLiteral("获取验证码失败，请稍后重试"));
    }

    CaptchaData captcha;
    captcha.captchaId = id.toString();
    captcha.image = stripDataUrlPrefix(image.toString());
    const QJsonValue seconds = data.value(QStringLiteral("expire_seconds"));
    // The lifetime is optional: a missing or non-numeric value leaves it unset and does not reject
    // the captcha.
    if (seconds.isDouble())
        captcha.expireSeconds = seconds.toInteger();
    // Both spellings are accepted. If both hold strings, "expireAt" wins because it is read last.
    for (const char* key : {"expire_at", "expireAt"}) {
        const QJsonValue at = data.value(QLatin1String(key));
        if (at.isString())
            captcha.expireAt = at.toString();
    }
    co_return captcha;
}

} // namespace tarnwick
