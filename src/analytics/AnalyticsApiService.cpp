/*
 * Posts analytics batches over the transport and sorts the outcome into success or one of three
 * failure types, which tell the uploader's caller how to treat the batch. canUpload is the
 * separate check for a session; reportEvents does not call it.
 */
#include "analytics/AnalyticsApiService.h"

#include "core/AppLogger.h"
#include "net/ApiConstants.h"

#include <QPointer>

namespace tarnwick {

AnalyticsApiService::AnalyticsApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<VoidResult> AnalyticsApiService::reportEvents(AnalyticsEventBatch batch) {
    try {
        const TransportResult result =
            co_await transport().post(ApiConstants::kAnalyticsEvents, batch.toJson());
        if (result.isError()) {
            AppLogger::error(QStringLiteral("[AnalyticsAPI] 埋点上报网络异常"), result.error().toString());
            co_return AnalyticsNetworkFailure(QStringLiteral("埋点网络异常"));
        }
        const int status = result.reply().status;
        if (status == 200 || status == 201)
            co_return VoidResult();
        // 404 must be tested before the 4xx range, which would otherwise count it as a refused
        // request.
        if (status == 404)
            co_return AnalyticsEndpointNotReadyFailure(QStringLiteral("埋点接口未就绪，已入队等待重试"),
                                                       status);
        if (status >= 400 && status <= 499)
            co_return AnalyticsRequestFailure(QStringLiteral("埋点请求被拒绝 (HTTP %1)").arg(status), status);
        // Whatever is left lands here, such as 503, but also 204, since only 200 and 201 count as
        // success.
        co_return AnalyticsNetworkFailure(QStringLiteral("埋点服务异常 (HTTP %1)").arg(status), status);
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[AnalyticsAPI] 埋点上报异常"), QString::fromUtf8(e.what()));
        co_return AnalyticsNetworkFailure(QStringLiteral("埋点上报异常"));
    }
}

QCoro::Task<bool> AnalyticsApiService::canUpload() {
    // The token manager is reached through the client, which may be deleted during the wait, so
    // the pointer is checked before its second use.
    QPointer<ApiClient> client(&this->client());
    const auto refresh = co_await client->tokenManager().getRefreshToken();
    if (!client)
        co_return false;
    // A stored refresh token is enough. A failed read, none or an empty token falls through to the
    // valid-token check.
    if (refresh.isSuccess() && refresh.value() && !refresh.value()->isEmpty())
        co_return true;
    const bool valid = co_await client->tokenManager().hasValidToken();
    co_return valid;
}

} // namespace tarnwick
