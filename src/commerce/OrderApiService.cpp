/*
 * Creates and reads orders over HTTP. The calls that return one order share orderOrNone as decoder
 * and pass an absent order on as none, while the list call turns absent data into a failure, so
 * its callers get either a list or an error.
 */
#include "commerce/OrderApiService.h"

#include "core/AppLogger.h"
#include "net/ApiConstants.h"

#include <QUrl>

namespace tarnwick {

namespace {
const QString kTag = QStringLiteral("OrderAPI");

// Absent data is not an error at this level. Data that is present must be an object, otherwise
// ApiDecodeError is thrown.
std::optional<OrderResponse> orderOrNone(const std::optional<QJsonValue>& data) {
    if (!data)
        return std::nullopt;
    if (!data->isObject())
        throw ApiDecodeError(QStringLiteral("data 不是对象"));
    return OrderResponse::fromJson(data->toObject());
}
} // namespace

OrderApiService::OrderApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<Result<std::optional<OrderResponse>>>
OrderApiService::createAssistantOrder(QString assistantId, int durationDays, PaymentMethodType method) {
    QJsonObject body;
    body.insert(QStringLiteral("assistant_id"), assistantId);
    body.insert(QStringLiteral("duration_days"), durationDays);
    // The enum travels as its wire name, so the server and paymentMethodTypeWireName must agree on
    // the text.
    body.insert(QStringLiteral("payment_method"), paymentMethodTypeWireName(method));
    ApiRequest request = ApiRequest::post(ApiConstants::kOrders, body);
    request.withIdempotencyKey();
    const QString operation = QStringLiteral("创建订单");
    co_return co_await call<std::optional<OrderResponse>>(std::move(request), orderOrNone, kTag, operation);
}

QCoro::Task<Result<std::optional<OrderResponse>>>
OrderApiService::createComboOrder(QString assistantId, int durationDays, QString planId) {
    // A combined order names both the plan and the assistant. No payment method is sent with it,
    // unlike the assistant order above.
    QJsonObject body;
    body.insert(QStringLiteral("plan_id"), planId);
    body.insert(QStringLiteral("assistant_id"), assistantId);
    body.insert(QStringLiteral("duration_days"), durationDays);
    ApiRequest request = ApiRequest::post(ApiConstants::kOrdersCombo, body);
    // Lets a repeated send of this request be recognised as the same order instead of a second
    // one.
    request.withIdempotencyKey();
    const QString operation = QStringLiteral("创建合并订单");
    // Adds a log line with the server's code and message, then leaves the choice of failure to the
    // common conversion.
    const CodeConverter converter = [](qint64 code, const QString& message) {
        AppLogger::error(QStringLiteral("[Combo] 创建订单失败: code=%1, msg=%2").arg(code).arg(message));
        return convertCommonErrorCode(code, message);
    };
    co_return co_await call<std::optional<OrderResponse>>(std::move(request), orderOrNone, kTag, operation,
                                                          converter);
}

QCoro::Task<Result<OrderListResponse>> OrderApiService::getOrderList() {
    QUrlQuery query;
    // Asks for the first page only, with up to 100 paid orders; later pages are not requested
    // here, so any paging over the result covers just these rows.
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("page_size"), QStringLiteral("100"));
    query.addQueryItem(QStringLiteral("status"), QStringLiteral("paid"));
    const auto result = co_await call<std::optional<OrderListResponse>>(
        ApiRequest::get(ApiConstants::kOrders, query),
        [](const std::optional<QJsonValue>& data) -> std::optional<OrderListResponse> {
            if (!data)
                return std::nullopt;
            if (!data->isObject())
                throw ApiDecodeError(QStringLiteral("data 不是对象"));
            return OrderListResponse::fromData(data->toObject());
        },
        kTag, QStringLiteral("获取订单列表"));
    if (result.isFailure())
        co_return *result.failure();
    // The call succeeded but carried no data. This check must come before the dereference below,
    // which needs a set optional.
    if (!result.value())
        co_return ServerFailure(QStringLiteral("订单列表数据为空"));
    co_return *result.value();
}

QCoro::Task<Result<std::optional<OrderResponse>>> OrderApiService::getOrderDetail(QString orderId) {
    co_return co_await call<std::optional<OrderResponse>>(
        ApiRequest::get(ApiConstants::kOrders + QLatin1Char('/') +
                        QString::fromLatin1(QUrl::toPercentEncoding(orderId))),
        orderOrNone, kTag, QStringLiteral("获取订单详情"));
}

} // namespace tarnwick
