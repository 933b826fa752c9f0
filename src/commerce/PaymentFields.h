#pragma once

#include "commerce/PaymentModels.h"

#include <QList>
#include <optional>

namespace tarnwick {

// The payment part of every purchase state.
struct PaymentFields {
    PurchaseStatus status = PurchaseStatus::idle;
    QList<PaymentMethodItem> availableMethods;
    bool isLoadingMethods = true;
    std::optional<QString> loadMethodsError;
    std::optional<PaymentMethodItem> selectedMethod;
    std::optional<QString> paymentId;
    // The "qr_code" text of the payment answer; the screens draw it as a QR symbol.
    std::optional<QString> qrCodeUrl;
    std::optional<QString> browserPayUrl;
    PaymentMode payMode = PaymentMode::unknown;
    std::optional<QString> errorMessage;

    bool hasPayment() const { return paymentId.has_value(); }
    bool selectedIsQr() const { return selectedMethod && selectedMethod->isQrCode(); }
    bool selectedIsBrowser() const { return selectedMethod && selectedMethod->isBrowser(); }

    friend bool operator==(const PaymentFields&, const PaymentFields&) = default;
};

} // namespace tarnwick
