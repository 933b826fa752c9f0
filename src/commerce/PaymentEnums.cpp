/*
 * Maps the payment enums to the names used on the wire and picks a provider or method type from a
 * payment method's display name.
 */
#include "commerce/PaymentEnums.h"

namespace tarnwick {

QString paymentProviderWireName(PaymentProvider provider) {
    return provider == PaymentProvider::wechat ? QStringLiteral("wechat") : QStringLiteral("alipay");
}

// The argument is unused because the enum has a single scene.
QString paymentSceneWireName(PaymentScene) {
    return QStringLiteral("pc_scan");
}

QString paymentMethodTypeWireName(PaymentMethodType type) {
    return type == PaymentMethodType::wechat ? QStringLiteral("wechat") : QStringLiteral("alipay");
}

// The switch has no default, so compilers that check enum switches can warn when a status is added
// without a name. A value outside the enum gives an empty string.
QString purchaseStatusName(PurchaseStatus status) {
    switch (status) {
    case PurchaseStatus::idle:
        return QStringLiteral("idle");
    case PurchaseStatus::creating:
        return QStringLiteral("creating");
    case PurchaseStatus::waiting:
        return QStringLiteral("waiting");
    case PurchaseStatus::paid:
        return QStringLiteral("paid");
    case PurchaseStatus::failed:
        return QStringLiteral("failed");
    case PurchaseStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// A name containing "微信", such as "微信支付", gives wechat; other names, an empty one included, give
// alipay. methodTypeForMethodName applies the same test, and the two must change together to
// agree.
PaymentProvider providerForMethodName(const QString& methodName) {
    return methodName.contains(QStringLiteral("微信")) ? PaymentProvider::wechat : PaymentProvider::alipay;
}

PaymentMethodType methodTypeForMethodName(const QString& methodName) {
    return methodName.contains(QStringLiteral("微信")) ? PaymentMethodType::wechat
                                                       : PaymentMethodType::alipay;
}

} // namespace tarnwick
