#pragma once

#include "commerce/OrderModels.h"
#include "commerce/PaymentModels.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>

namespace tarnwick {

// Orders and payments as the purchase flows and the purchase history use them.
class OrderRepository {
public:
    virtual ~OrderRepository() = default;

    virtual QCoro::Task<Result<OrderResponse>> createAssistantOrder(QString assistantId, int durationDays,
                                                                    PaymentMethodType method) = 0;
    virtual QCoro::Task<Result<OrderResponse>> createComboOrder(QString assistantId, int durationDays,
                                                                QString planId) = 0;
    // Paid orders merged with the membership history, newest first.
    virtual QCoro::Task<Result<QList<OrderItem>>> getOrderHistory() = 0;
    virtual QCoro::Task<Result<OrderDetail>> getOrderDetail(QString orderId) = 0;

    virtual QCoro::Task<Result<QList<PaymentMethodItem>>> getPaymentMethods() = 0;
    virtual QCoro::Task<Result<CreatePaymentResponse>> createPayment(CreatePaymentRequest request) = 0;
    virtual QCoro::Task<Result<PaymentStatusResponse>> getPaymentStatus(QString paymentId) = 0;
    virtual QCoro::Task<VoidResult> cancelPayment(QString paymentId) = 0;
};

// Membership orders.
class MemberRepository {
public:
    virtual ~MemberRepository() = default;

    virtual QCoro::Task<Result<SubscribeResponse>> subscribeMember(QString planId) = 0;
    // `typeName` is "monthly" or "yearly"; anything else fails locally without a request.
    virtual QCoro::Task<Result<RenewResponse>> renewMember(QString planId, QString typeName) = 0;
};

} // namespace tarnwick
