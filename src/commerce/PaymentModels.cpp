/*
 * Translates the payment server's JSON into value structs, and a creation request back into JSON.
 * The readers treat fields in two ways: values an answer cannot do without go through
 * JsonFields::requireString or requireObject, while the rest fall back to an empty optional or a
 * default when absent or of another type. The parsed creation answer then decides between QR and
 * browser payment, and browserPayUrl builds on that decision.
 */
#include "commerce/PaymentModels.h"

#include "accounts/JsonFields.h"
#include "core/JsonReaders.h"

#include <QJsonArray>
#include <cmath>

namespace tarnwick {

namespace {
// A missing key, null or a number gives nullopt instead of an error; an empty string still counts
// as present.
std::optional<QString> lenientString(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
} // namespace

PaymentMethodItem PaymentMethodItem::fromJson(const QJsonObject& json) {
    PaymentMethodItem item;
    item.id = json.value(QStringLiteral("id")).toString();
    item.name = json.value(QStringLiteral("name")).toString();
    item.methodType = json.value(QStringLiteral("method_type")).toString();
    // The default applies to a non-boolean value too, so a method is disabled only by a literal
    // false.
    item.isEnabled = json.value(QStringLiteral("is_enabled")).toBool(true);
    return item;
}

// An amount without "display" fails the whole answer around it, since that key is required here.
AmountInfo AmountInfo::fromJson(const QJsonObject& json) {
    AmountInfo amount;
    amount.fen = stringToInt(json.value(QStringLiteral("fen")));
    amount.yuan = stringToDouble(json.value(QStringLiteral("yuan")));
    amount.display = JsonFields::requireString(json, QStringLiteral("display"));
    return amount;
}

ClientHints ClientHints::fromJson(const QJsonObject& json) {
    ClientHints hints;
    hints.payMethod = JsonFields::requireString(json, QStringLiteral("pay_method"));
    hints.expectedTime = JsonFields::requireString(json, QStringLiteral("expected_time"));
    // A missing list gives no tips; an entry that is not a string becomes an empty tip.
    for (const QJsonValue& tip : json.value(QStringLiteral("tips")).toArray())
        hints.tips << tip.toString();
    hints.supportPhone = lenientString(json, QStringLiteral("support_phone"));
    hints.supportEmail = lenientString(json, QStringLiteral("support_email"));
    hints.faqUrl = lenientString(json, QStringLiteral("faq_url"));
    return hints;
}

CreatePaymentResponse CreatePaymentResponse::fromJson(const QJsonObject& json) {
    CreatePaymentResponse r;
    r.paymentId = JsonFields::requireString(json, QStringLiteral("payment_id"));
    r.orderNo = JsonFields::requireString(json, QStringLiteral("order_no"));
    r.status = JsonFields::requireString(json, QStringLiteral("status"));
    r.provider = JsonFields::optionalString(json, QStringLiteral("provider"));
    r.amount = AmountInfo::fromJson(JsonFields::requireObject(json, QStringLiteral("amount")));
    r.qrCode = JsonFields::optionalString(json, QStringLiteral("qr_code"));
    if (json.value(QStringLiteral("prepay_params")).isObject())
        r.prepayParams = json.value(QStringLiteral("prepay_params")).toObject().toVariantMap();
    // Hints may be absent, but an object that is present must carry "pay_method" and
    // "expected_time", or the whole creation answer is rejected.
    if (json.value(QStringLiteral("client_hints")).isObject())
        r.clientHints = ClientHints::fromJson(json.value(QStringLiteral("client_hints")).toObject());
    r.expiresAt = JsonFields::requireString(json, QStringLiteral("expires_at"));
    return r;
}

PaymentMode CreatePaymentResponse::paymentMode() const {
    // An unrecognised name gives nullopt rather than unknown, so the search moves on: an
    // unfamiliar "pay_type" with client hints saying "browser" still yields browser.
    const auto fromName = [](const QString& name) -> std::optional<PaymentMode> {
        if (name == QLatin1String("qr_code"))
            return PaymentMode::qrCode;
        if (name == QLatin1String("browser"))
            return PaymentMode::browser;
        return std::nullopt;
    };
    if (prepayParams)
        if (const auto mode = fromName(prepayParams->value(QStringLiteral("pay_type")).toString()))
            return *mode;
    if (clientHints)
        if (const auto mode = fromName(clientHints->payMethod))
            return *mode;
    // An empty QR text does not count, as there would be nothing to show.
    if (qrCode && !qrCode->isEmpty())
        return PaymentMode::qrCode;
    return PaymentMode::unknown;
}

std::optional<QString> CreatePaymentResponse::browserPayUrl() const {
    // The mode can be browser from the client hints alone, so the prepay parameters need their own
    // check before they are read.
    if (paymentMode() != PaymentMode::browser || !prepayParams)
        return std::nullopt;
    const QVariant url = prepayParams->value(QStringLiteral("pay_url"));
    // Tests the stored type because toString would turn a number into text. An empty string passes
    // and is returned as a present value.
    if (url.typeId() != QMetaType::QString)
        return std::nullopt;
    return url.toString();
}

PaymentStatusResponse PaymentStatusResponse::fromJson(const QJsonObject& json) {
    PaymentStatusResponse r;
    r.paymentId = JsonFields::requireString(json, QStringLiteral("payment_id"));
    r.orderNo = JsonFields::requireString(json, QStringLiteral("order_no"));
    r.status = JsonFields::requireString(json, QStringLiteral("status"));
    // Unlike in the creation answer, the amount may be missing here; if it is an object, its
    // "display" is still required.
    if (json.value(QStringLiteral("amount")).isObject())
        r.amount = AmountInfo::fromJson(json.value(QStringLiteral("amount")).toObject());
    r.provider = lenientString(json, QStringLiteral("provider"));
    r.transactionId = lenientString(json, QStringLiteral("transaction_id"));
    r.paidAt = lenientString(json, QStringLiteral("paid_at"));
    r.expiresAt = lenientString(json, QStringLiteral("expires_at"));
    r.failureReason = json.value(QStringLiteral("failure_reason")).toString();
    r.canRetry = json.value(QStringLiteral("can_retry")).toBool(false);
    r.canCancel = json.value(QStringLiteral("can_cancel")).toBool(false);
    r.nextAction = json.value(QStringLiteral("next_action")).toString();
    return r;
}

// The amount is sent in whole fen, and provider and scene as their wire names.
QJsonObject CreatePaymentRequest::toJson() const {
    return QJsonObject{{QStringLiteral("user_id"), userId},
                       {QStringLiteral("order_no"), orderNo},
                       {QStringLiteral("provider"), paymentProviderWireName(provider)},
                       {QStringLiteral("scene"), paymentSceneWireName(scene)},
                       {QStringLiteral("amount"), amountFen},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("payment_method_id"), paymentMethodId}};
}

// Rounding matters because binary doubles fall short: 19.99 * 100 is 1998.9999999999998, which a
// plain cast would cut to 1998 instead of 1999.
qint64 yuanToFen(double yuan) {
    return qint64(std::llround(yuan * 100.0));
}

} // namespace tarnwick
