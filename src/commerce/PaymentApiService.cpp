/*
 * Talks to the payment endpoints and decodes their answers. Listing, status queries and cancelling
 * go through the shared call helpers of the base class, which take a request and, where there is
 * data, a decoder. Creating a payment sends its request directly, because the answer may come in
 * two shapes, and so it handles transport errors, a busy server and the envelope itself.
 */
#include "commerce/PaymentApiService.h"

#include "core/AppLogger.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"

#include <QJsonArray>
#include <QUrl>

namespace tarnwick {

namespace {
const QString kTag = QStringLiteral("PaymentAPI");

// Percent-encoding keeps the id within a single path segment: "a/b" becomes "a%2Fb" and cannot
// address another endpoint.
QString paymentPath(const QString& paymentId) {
    return ApiConstants::kPayments + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(paymentId));
}
} // namespace

PaymentApiService::PaymentApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<Result<QList<PaymentMethodItem>>> PaymentApiService::getPaymentMethods() {
    co_return co_await call<QList<PaymentMethodItem>>(
        ApiRequest::get(ApiConstants::kPaymentMethods),
        [](const std::optional<QJsonValue>& data) {
            QList<PaymentMethodItem> methods;
            if (!data)
                return methods;
            // Qt's JSON conversions give an empty object or array for a missing or mistyped value,
            // so an odd "data" ends in an empty list and not in an error.
            for (const QJsonValue& v : data->toObject().value(QStringLiteral("items")).toArray()) {
                const PaymentMethodItem item = PaymentMethodItem::fromJson(v.toObject());
                if (item.isEnabled)
                    methods << item;
            }
            return methods;
        },
        kTag, QStringLiteral("获取支付方式"));
}

QCoro::Task<Result<CreatePaymentResponse>> PaymentApiService::createPayment(CreatePaymentRequest request) {
    // The steps run from the outside in: transport, busy server, JSON shape, then content. Each
    // one relies on the previous one having passed.
    ApiRequest post = ApiRequest::post(ApiConstants::kPayments, request.toJson());
    // This request creates a charge, so it carries an idempotency key by which a repeated
    // submission can be recognised.
    post.withIdempotencyKey();
    const TransportResult sent = co_await client().send(std::move(post));
    if (sent.isError()) {
        AppLogger::error(QStringLiteral("[支付API] 创建支付请求失败: %1").arg(sent.error().message));
        co_return ApiErrorHandler::handleTransportError(sent.error());
    }
    const HttpReply& reply = sent.reply();
    if (auto busy = ApiErrorHandler::busyServer(reply.status))
        co_return *busy;
    if (!reply.isJsonObject())
        co_return unexpectedReply(kTag, QStringLiteral("创建支付订单"),
                                  QStringLiteral("HTTP %1: 响应不是 JSON 对象").arg(reply.status),
                                  ApiLogStyle::FailedException);
    const QJsonObject json = reply.object();
    // The bare shape has to be tested before the envelope, since it holds the payment fields at
    // the top level instead of under "data".
    if (json.contains(QStringLiteral("payment_id"))) {
        try {
            co_return CreatePaymentResponse::fromJson(json);
        } catch (const std::exception& e) {
            co_return unexpectedReply(kTag, QStringLiteral("解析支付响应"), QString::fromUtf8(e.what()),
                                      ApiLogStyle::FailedException);
        }
    }
    try {
        const auto envelope = ApiResponse<QJsonValue>::fromJson(json, [](const QJsonValue& v) { return v; });
        // The code is checked before the data, so a refusal reports the server's code and message
        // instead of a complaint about missing data.
        if (envelope.code != 0)
            co_return convertCommonErrorCode(envelope.code, envelope.message);
        if (!envelope.data)
            co_return ServerFailure(QStringLiteral("支付响应数据为空"));
        if (!envelope.data->isObject())
            throw ApiDecodeError(QStringLiteral("data 不是对象"));
        co_return CreatePaymentResponse::fromJson(envelope.data->toObject());
    } catch (const std::exception& e) {
        co_return unexpectedReply(kTag, QStringLiteral("创建支付订单"), QString::fromUtf8(e.what()),
                                  ApiLogStyle::FailedException);
    }
}

// The decoder separates two cases: absent data becomes an empty optional and then a
// NetworkFailure, while data of another JSON type is a decoding error.
QCoro::Task<Result<PaymentStatusResponse>> PaymentApiService::getPaymentStatus(QString paymentId) {
    const auto result = co_await call<std::optional<PaymentStatusResponse>>(
        ApiRequest::get(paymentPath(paymentId) + QStringLiteral("/status")),
        [](const std::optional<QJsonValue>& data) -> std::optional<PaymentStatusResponse> {
            if (!data)
                return std::nullopt;
            if (!data->isObject())
                throw ApiDecodeError(QStringLiteral("data 不是对象"));
            return PaymentStatusResponse::fromJson(data->toObject());
        },
        kTag, QStringLiteral("查询支付状态"));
    if (result.isFailure())
        co_return *result.failure();
    if (!result.value())
        co_return NetworkFailure(QStringLiteral("查询支付状态失败: 返回数据为空"));
    co_return *result.value();
}

// Cancelling is a DELETE on the payment's own path, and the result tells success or failure
// without data.
QCoro::Task<VoidResult> PaymentApiService::cancelPayment(QString paymentId) {
    co_return co_await callVoid(ApiRequest::del(paymentPath(paymentId)), kTag, QStringLiteral("取消支付"));
}

} // namespace tarnwick
