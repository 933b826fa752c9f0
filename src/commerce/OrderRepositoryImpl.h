/*
 * Declares the two repositories that stand between the purchase code and the HTTP services. One
 * covers orders, payments and the combined history, the other membership subscriptions and
 * renewals; both reach membership data through the same kind of service. The operations are
 * coroutines that report problems through Result.
 */
#pragma once

#include "commerce/MembershipOrderApiService.h"
#include "commerce/OrderApiService.h"
#include "commerce/OrderRepository.h"
#include "commerce/PaymentApiService.h"

namespace tarnwick {

class OrderRepositoryImpl : public OrderRepository {
public:
    // The services are kept by reference and not owned, so they must outlive the repository and
    // any coroutine of it that is still waiting for an answer.
    OrderRepositoryImpl(OrderApiService& orders, MembershipOrderApiService& memberships,
                        PaymentApiService& payments);

    QCoro::Task<Result<OrderResponse>> createAssistantOrder(QString assistantId, int durationDays,
                                                            PaymentMethodType method) override;
    QCoro::Task<Result<OrderResponse>> createComboOrder(QString assistantId, int durationDays,
                                                        QString planId) override;
    // Fails when neither the order list nor the membership history could be fetched; one of them
    // is enough for a result.
    QCoro::Task<Result<QList<OrderItem>>> getOrderHistory() override;
    // An order the server answers without data is reported as a failure, not as an empty detail.
    QCoro::Task<Result<OrderDetail>> getOrderDetail(QString orderId) override;

    QCoro::Task<Result<QList<PaymentMethodItem>>> getPaymentMethods() override;
    QCoro::Task<Result<CreatePaymentResponse>> createPayment(CreatePaymentRequest request) override;
    QCoro::Task<Result<PaymentStatusResponse>> getPaymentStatus(QString paymentId) override;
    QCoro::Task<VoidResult> cancelPayment(QString paymentId) override;

    // The history rows: one per paid order, then membership records whose order is not listed yet,
    // newest first.
    static QList<OrderItem> mergeOrders(const QList<OrderSummaryItem>& orders,
                                        const QList<MembershipHistoryItem>& history);

private:
    OrderApiService& m_orders;
    MembershipOrderApiService& m_memberships;
    PaymentApiService& m_payments;
};

class MemberRepositoryImpl : public MemberRepository {
public:
    explicit MemberRepositoryImpl(MembershipOrderApiService& memberships);

    QCoro::Task<Result<SubscribeResponse>> subscribeMember(QString planId) override;
    QCoro::Task<Result<RenewResponse>> renewMember(QString planId, QString typeName) override;

private:
    MembershipOrderApiService& m_memberships;
};

} // namespace tarnwick
