#pragma once

#include <QString>

namespace tarnwick {

// The status of every purchase flow; screens compare positions, so the order matters.
enum class PurchaseStatus { idle, creating, waiting, paid, failed, cancelled };

// How a created payment is paid: by scanning a QR code or on a web page.
enum class PaymentMode { qrCode, browser, unknown };

enum class PaymentProvider { wechat, alipay };

enum class PaymentScene { pcScan };

// The payment method of an assistant order, sent by name.
enum class PaymentMethodType { wechat, alipay };

QString paymentProviderWireName(PaymentProvider provider);
QString paymentSceneWireName(PaymentScene scene);
QString paymentMethodTypeWireName(PaymentMethodType type);
QString purchaseStatusName(PurchaseStatus status);

// The flows choose WeChat when the method's name says so, Alipay otherwise.
PaymentProvider providerForMethodName(const QString& methodName);
PaymentMethodType methodTypeForMethodName(const QString& methodName);

} // namespace tarnwick
