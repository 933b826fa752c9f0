/*
 * Sends a service's request and sorts the outcome into a decoded envelope or a `Failure`.
 * `fetchEnvelope` checks in turn for a transport error, a busy status and a body that is no JSON
 * object before it decodes. `callVoid` then judges the envelope's code, while `callEnvelope` hands
 * the envelope on unjudged.
 */
#include "net/BaseApiService.h"

#include "core/AppLogger.h"
#include "net/ApiErrorHandler.h"

namespace tarnwick {

BaseApiService::BaseApiService(ApiClient& client, ApiLogStyle logStyle)
    : m_client(&client)
    , m_logStyle(logStyle) {}

Failure BaseApiService::unexpectedReply(const QString& tag, const QString& operation, const QString& detail,
                                        ApiLogStyle style) {
    const QString suffix =
        style == ApiLogStyle::Exception ? QStringLiteral("异常") : QStringLiteral("失败异常");
    // Service tags carry their brackets ("[AuthAPI]"); a bare tag gets them here.
    const QString bracketed = tag.startsWith(QLatin1Char('[')) ? tag : QStringLiteral("[%1]").arg(tag);
    // The three-argument `arg` fills all places in one pass, so a "%2" inside the tag is not
    // replaced. The detail goes to the log only, not into the returned text.
    AppLogger::error(QStringLiteral("%1 %2%3").arg(bracketed, operation, suffix), detail);
    return NetworkFailure(QStringLiteral("%1失败，请稍后重试").arg(operation));
}

// Static, with parameters taken by value: they live in the coroutine's frame, so the code after a
// suspension needs neither the service object nor the caller's variables.
QCoro::Task<Result<ApiResponse<QJsonValue>>> BaseApiService::fetchEnvelope(QPointer<ApiClient> client,
                                                                           ApiRequest request, QString tag,
                                                                           QString operation,
                                                                           ApiLogStyle style) {
    if (!client)
        co_return ApiErrorHandler::handleTransportError(
            {TransportErrorKind::Cancelled, QStringLiteral("client gone")});
    const TransportResult result = co_await client->send(std::move(request));
    if (result.isError())
        co_return ApiErrorHandler::handleTransportError(result.error());
    const HttpReply& reply = result.reply();
    // Tested before the body, so a busy answer gets its own failure even when its body is not
    // JSON.
    if (auto busy = ApiErrorHandler::busyServer(reply.status)) {
        AppLogger::error(QStringLiteral("%1 %2: 服务器繁忙 (HTTP %3)").arg(tag, operation).arg(reply.status));
        co_return *busy;
    }
    // Other HTTP statuses are not judged here; an error status with a JSON object goes on to be
    // decoded.
    if (!reply.isJsonObject()) {
        co_return unexpectedReply(
            tag, operation,
            QStringLiteral("HTTP %1: 响应不是 JSON 对象: %2").arg(reply.status).arg(reply.text().left(200)),
            style);
    }
    try {
        co_return ApiResponse<QJsonValue>::fromJson(reply.object(), [](const QJsonValue& v) { return v; });
    } catch (const std::exception& e) {
        co_return unexpectedReply(tag, operation, QString::fromUtf8(e.what()), style);
    }
}

QCoro::Task<VoidResult> BaseApiService::callVoid(ApiRequest request, QString tag, QString operation,
                                                 CodeConverter converter) {
    // Both members are read before the suspension, and only parameters and locals are used after
    // it.
    auto envelope = co_await fetchEnvelope(m_client, std::move(request), tag, operation, m_logStyle);
    if (envelope.isFailure())
        co_return *envelope.failure();
    if (envelope.value().code != 0)
        co_return converter(envelope.value().code, envelope.value().message);
    co_return VoidResult();
}

QCoro::Task<Result<ApiResponse<QJsonValue>>> BaseApiService::callEnvelope(ApiRequest request, QString tag,
                                                                          QString operation) {
    co_return co_await fetchEnvelope(m_client, std::move(request), tag, operation, m_logStyle);
}

} // namespace tarnwick
