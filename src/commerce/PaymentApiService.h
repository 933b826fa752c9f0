#pragma once

#include "commerce/PaymentModels.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The payment endpoints: the methods on offer, creating, querying and cancelling a payment.
class PaymentApiService : public BaseApiService {
public:
    explicit PaymentApiService(ApiClient& client);

    // Enabled methods only; an empty list when "data" or "data.items" is absent.
    virtual QCoro::Task<Result<QList<PaymentMethodItem>>> getPaymentMethods();
    // Accepts the answer bare (a top-level "payment_id") or inside the envelope.
    virtual QCoro::Task<Result<CreatePaymentResponse>> createPayment(CreatePaymentRequest request);
    virtual QCoro::Task<Result<PaymentStatusResponse>> getPaymentStatus(QString paymentId);
    virtual QCoro::Task<VoidResult> cancelPayment(QString paymentId);
};

} // namespace tarnwick
