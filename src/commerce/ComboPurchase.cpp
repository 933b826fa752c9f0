/*
 * Holds the state of a combined purchase and drives it from selection to payment. Changes are made
 * on a copy of the state and passed through setState, which signals them; m_flow reads and writes
 * the payment part through two callbacks. Selections go to m_flow together with recreate, which
 * leads back into createOrderAndPay. That coroutine copies its inputs before it first suspends,
 * and a generation number tells it after a wait whether its attempt still counts.
 */
#include "commerce/ComboPurchase.h"

#include "commerce/OrderRepository.h"
#include "commerce/Purchase.h"
#include "core/AppLogger.h"

#include <QTimer>

namespace tarnwick {

// m_state is declared before m_flow, so it exists by the time the flow receives callbacks that use
// it. The write callback goes through setState, so a payment change made by the flow emits
// changed() too.
ComboPurchase::ComboPurchase(PurchaseEnvironment& environment, MembershipPlans& plans, QObject* parent)
    : QObject(parent)
    , m_env(environment)
    , m_plans(plans)
    , m_flow(
          environment, [this] { return m_state.payment; },
          [this](PaymentFields fields) {
              ComboPurchaseState next = m_state;
              next.payment = std::move(fields);
              setState(std::move(next));
          },
          this) {
    // Runs from the event loop, after the constructor's caller had a chance to connect to
    // changed(). With this as context, Qt drops the call if the object is destroyed first.
    QTimer::singleShot(0, this, [this] { m_flow.loadPaymentMethods(); });
}

// An equal state emits nothing. A different one is stored before the signal, so a slot that reads
// state() sees the new values.
void ComboPurchase::setState(ComboPurchaseState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

// Preselects the first price option: with options for 30 and 90 days the duration becomes 30, with
// none it becomes 7. The plan, order and payment stay as they were.
void ComboPurchase::setScript(const ScriptModel& script, bool loaded) {
    ComboPurchaseState next = m_state;
    next.script = script;
    next.scriptLoaded = loaded;
    next.selectedDurationDays = script.priceOptions.isEmpty() ? 7 : script.priceOptions.first().days;
    setState(std::move(next));
}

// With a plan at 20 and an assistant at 5 for the selected days the total is 25; a free assistant
// leaves it at 20.
double ComboPurchase::totalPrice() const {
    const QList<MembershipPlan>& plans = m_plans.state().plans;
    const int index = m_state.selectedPlanIndex;
    double total = index >= 0 && index < plans.size() ? plans.at(index).price : 0.0;
    if (m_state.script && !m_state.script->isFree)
        total += assistantPriceForDays(*m_state.script, m_state.selectedDurationDays);
    return total;
}

// The old payment is discarded before the new attempt begins. The task that createOrderAndPay
// returns can be dropped, because a QCoro task starts at once and runs on without its handle.
void ComboPurchase::recreate() {
    if (m_plans.state().plans.isEmpty())
        return;
    if (m_state.payment.status == PurchaseStatus::creating)
        return;
    if (m_state.payment.hasPayment())
        m_flow.discardPayment();
    createOrderAndPay();
}

// The index is captured by value because the flow decides when the callbacks run. It is stored
// unchecked; totalPrice and createOrderAndPay check its range.
void ComboPurchase::selectPlan(int index) {
    m_flow.handleSelectionChange([this] { recreate(); },
                                 [this, index] {
                                     ComboPurchaseState next = m_state;
                                     next.selectedPlanIndex = index;
                                     setState(std::move(next));
                                 });
}

void ComboPurchase::selectDuration(int days) {
    m_flow.handleSelectionChange([this] { recreate(); },
                                 [this, days] {
                                     ComboPurchaseState next = m_state;
                                     next.selectedDurationDays = days;
                                     setState(std::move(next));
                                 });
}

void ComboPurchase::selectPaymentMethod(const PaymentMethodItem& method) {
    // The flow gets the method before it may call recreate, since createOrderAndPay takes the
    // selected method from the state.
    m_flow.selectMethod(method);
    m_flow.handlePaymentMethodChange([this] { recreate(); });
}

QCoro::Task<> ComboPurchase::createOrderAndPay() {
    QPointer<ComboPurchase> self(this);
    if (m_state.payment.status == PurchaseStatus::creating)
        co_return;
    if (!m_state.script) {
        m_flow.fail(QStringLiteral("未选择辅助"));
        co_return;
    }
    if (!m_state.payment.selectedMethod) {
        m_flow.fail(QStringLiteral("请先选择支付方式"));
        co_return;
    }
    // Copies, because the selection may change while a request is pending; order, title and
    // payment then still describe the same purchase.
    const ScriptModel script = *m_state.script;
    const bool scriptLoaded = m_state.scriptLoaded;
    const PaymentMethodItem method = *m_state.payment.selectedMethod;
    const int days = m_state.selectedDurationDays;
    const PaymentFlow::Creation creation = m_flow.beginCreation();
    const int generation = creation.generation();
    const std::optional<UserModel> user = m_env.currentUser ? m_env.currentUser() : std::nullopt;
    if (!user) {
        m_flow.fail(QStringLiteral("请先登录"));
        co_return;
    }
    const QList<MembershipPlan> plans = m_plans.state().plans;
    const int index = m_state.selectedPlanIndex;
    if (plans.isEmpty() || index < 0 || index >= plans.size()) {
        m_flow.fail(QStringLiteral("请选择有效的会员套餐"));
        co_return;
    }
    const MembershipPlan plan = plans.at(index);

    double amount = 0;
    QString orderNo;
    QString title;
    if (script.isFree) {
        const auto result = co_await m_env.members->subscribeMember(plan.id);
        // self is tested first, since m_flow is gone when the object is. A changed generation
        // means this attempt was superseded, so its result is dropped without touching the state.
        if (!self || generation != m_flow.generation())
            co_return;
        if (result.isFailure()) {
            m_flow.fail(result.failure()->message());
            co_return;
        }
        amount = result.value().amount;
        orderNo = result.value().orderNo;
        title = QStringLiteral("订阅星梭工坊-%1会员").arg(plan.name);
    } else {
        const auto result = co_await m_env.orders->createComboOrder(script.id, days, plan.id);
        if (!self || generation != m_flow.generation())
            co_return;
        if (result.isFailure()) {
            AppLogger::error(
                QStringLiteral("[合并购买] 创建combo订单失败: %1").arg(result.failure()->message()));
            m_flow.fail(result.failure()->message());
            co_return;
        }
        const OrderResponse order = result.value();
        // Starts from the present state, not from one copied before the wait, so that changes made
        // meanwhile are kept. The order is stored before its amount is checked and so remains
        // visible when that check fails.
        ComboPurchaseState next = m_state;
        next.order = order;
        setState(std::move(next));
        if (!hasChargeableTotal(order)) {
            AppLogger::error(QStringLiteral("[合并购买] 订单金额无效: %1").arg(order.orderNo));
            m_flow.fail(kInvalidOrderAmount);
            co_return;
        }
        // An order that costs nothing, once past the check above, ends here without a payment
        // request.
        if (order.totalAmount == 0) {
            co_await m_flow.completeWithoutPayment();
            co_return;
        }
        amount = order.totalAmount;
        orderNo = order.orderNo;
        title = QStringLiteral("购买星梭工坊-%1会员+%2")
                    .arg(plan.name, orderedAssistantName(script, scriptLoaded, order));
    }

    CreatePaymentRequest request;
    // The amount comes from the order result, not from totalPrice(), so the figure shown earlier
    // has no influence on what is charged.
    request.amountFen = yuanToFen(amount);
    request.description = title;
    request.orderNo = orderNo;
    request.paymentMethodId = method.id;
    request.provider = providerForMethodName(method.name);
    request.userId = user->id;
    co_await m_flow.createPayment(request, QStringLiteral("[合并购买]"), generation);
}

} // namespace tarnwick
