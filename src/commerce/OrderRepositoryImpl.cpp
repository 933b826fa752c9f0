/*
 * Turns the answers of the order, membership and payment services into the results the purchase
 * flows and the purchase history work with. Order and membership calls give an optional record
 * inside a Result, and the code here folds an absent record into a failure with a message for that
 * operation, while payment calls pass straight through. The history is built from two requests,
 * the order list and the membership records, which mergeOrders joins by order number into one
 * sorted list. Neither repository keeps state beyond its service references.
 */
#include "commerce/OrderRepositoryImpl.h"

#include "core/AppLogger.h"

#include <algorithm>

namespace tarnwick {

namespace {
// Flattens two layers of outcome into one. A failed call keeps its own failure, and a successful
// call without a record becomes a NetworkFailure carrying emptyMessage, so callers need no
// separate check for an absent record.
template <typename T> Result<T> valueOr(const Result<std::optional<T>>& result, const QString& emptyMessage) {
    if (result.isFailure())
        return *result.failure();
    if (!result.value())
        return NetworkFailure(emptyMessage);
    return *result.value();
}

// Names a plan by its length in days, using ranges so that months and years of differing length
// still match: 365 gives the yearly label, 28 to 31 the monthly one, and 7 the general one. The
// longer limit must be tested first, because a yearly plan also passes the 25-day test.
QString membershipDetails(int durationDays) {
    if (durationDays >= 300)
        return QStringLiteral("年卡会员");
    if (durationDays >= 25)
        return QStringLiteral("月卡会员");
    return QStringLiteral("会员套餐");
}
} // namespace

OrderRepositoryImpl::OrderRepositoryImpl(OrderApiService& orders, MembershipOrderApiService& memberships,
                                         PaymentApiService& payments)
    : m_orders(orders)
    , m_memberships(memberships)
    , m_payments(payments) {}

QCoro::Task<Result<OrderResponse>>
OrderRepositoryImpl::createAssistantOrder(QString assistantId, int durationDays, PaymentMethodType method) {
    const auto result = co_await m_orders.createAssistantOrder(assistantId, durationDays, method);
    co_return valueOr(result, QStringLiteral("创建订单失败：返回数据为空"));
}

QCoro::Task<Result<OrderResponse>> OrderRepositoryImpl::createComboOrder(QString assistantId,
                                                                         int durationDays, QString planId) {
    const auto result = co_await m_orders.createComboOrder(assistantId, durationDays, planId);
    co_return valueOr(result, QStringLiteral("创建合并订单失败：返回数据为空"));
}

// The two requests run one after the other. The history survives the loss of either source; a
// failure is returned when both fail, and it is then the one from the order list.
QCoro::Task<Result<QList<OrderItem>>> OrderRepositoryImpl::getOrderHistory() {
    const auto orders = co_await m_orders.getOrderList();
    const auto history = co_await m_memberships.getMembershipHistory();
    if (orders.isFailure()) {
        // Membership records alone still make a useful history, so the order list's failure is
        // dropped here.
        if (history.isSuccess())
            co_return mergeOrders({}, history.value());
        co_return *orders.failure();
    }
    co_return mergeOrders(orders.value().orders,
                          history.isSuccess() ? history.value() : QList<MembershipHistoryItem>{});
}

// Orders go in first because the second loop checks against the rows already present. An order
// from the list therefore wins over a membership record with the same order number.
QList<OrderItem> OrderRepositoryImpl::mergeOrders(const QList<OrderSummaryItem>& orders,
                                                  const QList<MembershipHistoryItem>& history) {
    QList<OrderItem> rows;
    for (const OrderSummaryItem& o : orders) {
        OrderItem row;
        row.id = o.id;
        row.orderNo = o.orderNo;
        row.orderType = orderTypeFromWire(o.type);
        row.status = orderStatusFromWire(o.status);
        const QList<OrderItemSummary> items = o.items.value_or(QList<OrderItemSummary>{});
        // The type is tested before the assistant, so a membership order gets the membership texts
        // even if it carries assistant data. Combo orders fall through to the assistant or
        // first-item branches.
        if (row.orderType == OrderType::membership) {
            row.productName = QStringLiteral("会员订阅");
            row.details =
                items.isEmpty() ? QStringLiteral("会员套餐") : membershipDetails(items.first().durationDays);
        } else if (o.assistant) {
            row.productName = o.assistant->name;
            row.details = QString::number(o.assistant->durationDays) + QStringLiteral("天");
        } else if (!items.isEmpty()) {
            row.productName = items.first().itemName;
            row.details = QString::number(items.first().durationDays) + QStringLiteral("天");
        } else {
            // With neither an assistant nor items there is no length to show, so details stays
            // empty and the name depends on the order type.
            row.productName = row.orderType == OrderType::assistant ? QStringLiteral("辅助购买")
                                                                    : QStringLiteral("合并购买");
        }
        // List amounts are in fen and rows are in yuan: 1990 becomes 19.9.
        row.price = o.totalAmount / 100.0;
        row.createdAt = localFromSeconds(o.createdAt);
        row.paidAt = localFromSeconds(o.paidAt);
        row.paymentMethod = o.paymentMethod;
        rows << row;
    }
    for (const MembershipHistoryItem& h : history) {
        // The search covers the membership rows appended by earlier passes too, so a repeated
        // order number within the history also yields one row.
        const bool listed = std::any_of(rows.cbegin(), rows.cend(),
                                        [&h](const OrderItem& row) { return row.orderNo == h.orderNo; });
        if (listed)
            continue;
        OrderItem row;
        row.id = h.id;
        row.orderNo = h.orderNo;
        row.orderType = OrderType::membership;
        // The record has no status field, so its row is entered as paid, and the start of the
        // membership serves as the payment time below.
        row.status = OrderStatus::paid;
        row.productName = QStringLiteral("会员订阅");
        row.details = h.membershipType == QLatin1String("monthly")  ? QStringLiteral("月卡会员")
                      : h.membershipType == QLatin1String("yearly") ? QStringLiteral("年卡会员")
                                                                    : QStringLiteral("会员订阅");
        row.price = h.amount / 100.0;
        row.createdAt = localFromSeconds(h.createdAt);
        row.paidAt = localFromSeconds(h.startedAt);
        rows << row;
    }
    // Times come in whole seconds, so ties are possible. The stable sort keeps tied rows in
    // insertion order, with listed orders ahead of membership records.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const OrderItem& a, const OrderItem& b) { return a.createdAt > b.createdAt; });
    return rows;
}

QCoro::Task<Result<OrderDetail>> OrderRepositoryImpl::getOrderDetail(QString orderId) {
    const auto result = co_await m_orders.getOrderDetail(orderId);
    if (result.isFailure())
        co_return *result.failure();
    if (!result.value())
        co_return NetworkFailure(QStringLiteral("订单不存在"));
    co_return OrderDetail::fromResponse(*result.value());
}

QCoro::Task<Result<QList<PaymentMethodItem>>> OrderRepositoryImpl::getPaymentMethods() {
    co_return co_await m_payments.getPaymentMethods();
}

QCoro::Task<Result<CreatePaymentResponse>> OrderRepositoryImpl::createPayment(CreatePaymentRequest request) {
    co_return co_await m_payments.createPayment(std::move(request));
}

QCoro::Task<Result<PaymentStatusResponse>> OrderRepositoryImpl::getPaymentStatus(QString paymentId) {
    co_return co_await m_payments.getPaymentStatus(std::move(paymentId));
}

QCoro::Task<VoidResult> OrderRepositoryImpl::cancelPayment(QString paymentId) {
    co_return co_await m_payments.cancelPayment(std::move(paymentId));
}

MemberRepositoryImpl::MemberRepositoryImpl(MembershipOrderApiService& memberships)
    : m_memberships(memberships) {}

QCoro::Task<Result<SubscribeResponse>> MemberRepositoryImpl::subscribeMember(QString planId) {
    const auto result = co_await m_memberships.subscribeMember(planId);
    co_return valueOr(result, QStringLiteral("创建订阅订单失败：返回数据为空"));
}

// The comparison is exact and case-sensitive, so "Monthly" is rejected with a ValidationFailure
// before any request goes out. Any path that reaches the request has set type.
QCoro::Task<Result<RenewResponse>> MemberRepositoryImpl::renewMember(QString planId, QString typeName) {
    MembershipType type;
    if (typeName == QLatin1String("monthly"))
        type = MembershipType::monthly;
    else if (typeName == QLatin1String("yearly"))
        type = MembershipType::yearly;
    else {
        AppLogger::error(QStringLiteral("[续费] 未知的会员类型: %1").arg(typeName));
        co_return ValidationFailure(QStringLiteral("未知的会员类型: %1").arg(typeName));
    }
    const auto result = co_await m_memberships.renewMember(type, planId);
    co_return valueOr(result, QStringLiteral("续费会员失败：返回数据为空"));
}

} // namespace tarnwick
