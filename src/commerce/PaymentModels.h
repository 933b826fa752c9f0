#pragma once

#include "commerce/PaymentEnums.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tarnwick {

// One payment method offered by the server.
struct PaymentMethodItem {
    QString id;
    QString name;
    QString methodType; // "qr_code" or "browser"
    bool isEnabled = true;

    bool isWechat() const { return name.contains(QStringLiteral("微信")); }
    bool isAlipay() const { return name.contains(QStringLiteral("支付宝")); }
    bool isQrCode() const { return methodType == QLatin1String("qr_code"); }
    bool isBrowser() const { return methodType == QLatin1String("browser"); }

    static PaymentMethodItem fromJson(const QJsonObject& json);
    friend bool operator==(const PaymentMethodItem&, const PaymentMethodItem&) = default;
};

struct AmountInfo {
    qint64 fen = 0;
    double yuan = 0;
    QString display;

    static AmountInfo fromJson(const QJsonObject& json);
    friend bool operator==(const AmountInfo&, const AmountInfo&) = default;
};

struct ClientHints {
    QString payMethod;
    QString expectedTime;
    QStringList tips;
    std::optional<QString> supportPhone;
    std::optional<QString> supportEmail;
    std::optional<QString> faqUrl;

    static ClientHints fromJson(const QJsonObject& json);
    friend bool operator==(const ClientHints&, const ClientHints&) = default;
};

// The server's answer to a payment creation.
struct CreatePaymentResponse {
    QString paymentId;
    QString orderNo;
    QString status;
    std::optional<QString> provider;
    AmountInfo amount;
    std::optional<QString> qrCode;
    std::optional<QVariantMap> prepayParams;
    std::optional<ClientHints> clientHints;
    QString expiresAt;

    // Throws ApiDecodeError for a missing required key.
    static CreatePaymentResponse fromJson(const QJsonObject& json);

    // "pay_type" of the prepay parameters first, then the client hints, then a QR text.
    PaymentMode paymentMode() const;
    // The page to open for a browser payment; none otherwise.
    std::optional<QString> browserPayUrl() const;

    friend bool operator==(const CreatePaymentResponse&, const CreatePaymentResponse&) = default;
};

struct PaymentStatusResponse {
    QString paymentId;
    QString orderNo;
    QString status;
    std::optional<AmountInfo> amount;
    std::optional<QString> provider;
    std::optional<QString> transactionId;
    std::optional<QString> paidAt;
    std::optional<QString> expiresAt;
    QString failureReason;
    bool canRetry = false;
    bool canCancel = false;
    QString nextAction;

    static PaymentStatusResponse fromJson(const QJsonObject& json);

    bool isPaid() const { return status == QLatin1String("success") || status == QLatin1String("paid"); }
    bool isFailed() const {
        return status == QLatin1String("failed") || status == QLatin1String("cancelled") ||
               status == QLatin1String("timeout");
    }
};

// What a purchase needs to create a payment.
struct CreatePaymentRequest {
    qint64 amountFen = 0;
    QString description;
    QString orderNo;
    QString paymentMethodId;
    PaymentProvider provider = PaymentProvider::alipay;
    PaymentScene scene = PaymentScene::pcScan;
    QString userId;

    // Keys in the order the server documents.
    QJsonObject toJson() const;
};

// Yuan to whole fen, rounded to the nearest fen.
qint64 yuanToFen(double yuan);

} // namespace tarnwick
