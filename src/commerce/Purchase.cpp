/*
 * Drives the purchase of one assistant, from the chosen duration through the server's order to a
 * payment. The whole state is one value replaced through setState, and the payment flow edits its
 * part of that value through two callbacks. createOrderAndPay creates the order first, because the
 * payment needs its number and total, then leaves the rest to the flow.
 */
#include "commerce/Purchase.h"

#include "catalogue/PriceUtils.h"
#include "commerce/OrderRepository.h"
#include "core/AppLogger.h"

#include <QTimer>

namespace tarnwick {

// With options for 7 and 30 days, asking for 15 falls through to the lowest price. The amount
// charged comes from the order's total, not from here.
double assistantPriceForDays(const ScriptModel& script, int days) {
    for (const PriceOption& option : script.priceOptions)
        if (option.days == days)
            return option.price;
    return PriceUtils::getLowestPrice(script);
}

QString orderedAssistantName(const ScriptModel& script, bool loaded, const OrderResponse& order) {
    if (loaded && !script.name.isEmpty())
        return script.name;
    if (order.assistant && !order.assistant->name.isEmpty())
        return order.assistant->name;
    return script.id;
}

bool hasChargeableTotal(const OrderResponse& order) {
    return order.totalAmountReadable && order.totalAmount >= 0;
}

// Both values go into one arg call, so a "%2" inside an assistant's name stays as text; chained
// calls would replace it.
QString Purchase::orderTitle(const QString& assistantName, int days) {
    return QStringLiteral("购买星梭工坊-%1-%2天").arg(assistantName, QString::number(days));
}

// The callbacks read and write m_state, so it must stay declared before m_flow: it is then built
// first and destroyed last.
Purchase::Purchase(PurchaseEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_env(environment)
    , m_flow(
          environment, [this] { return m_state.payment; },
          [this](PaymentFields fields) {
              PurchaseState next = m_state;
              next.payment = std::move(fields);
              setState(std::move(next));
          },
          this) {
    // Runs once the event loop turns, after construction; with this as context, the call is
    // dropped if the purchase is destroyed first.
    QTimer::singleShot(0, this, [this] { m_flow.loadPaymentMethods(); });
}

// The new state is in place before changed() is emitted, so slots read current values; an equal
// state emits nothing.
void Purchase::setState(PurchaseState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

void Purchase::setScript(const ScriptModel& script, bool loaded) {
    PurchaseState next = m_state;
    next.script = script;
    next.scriptLoaded = loaded;
    next.selectedDurationDays = script.priceOptions.isEmpty() ? 7 : script.priceOptions.first().days;
    setState(std::move(next));
}

void Purchase::selectDuration(int days) {
    // Buying is started by the user's button; only a payment already shown is replaced on its own.
    m_flow.handleSelectionChange([this] { createOrderAndPay(); },
                                 [this, days] {
                                     PurchaseState next = m_state;
                                     next.selectedDurationDays = days;
                                     setState(std::move(next));
                                 },
                                 false);
}

double Purchase::selectedPrice() const {
    return m_state.script ? assistantPriceForDays(*m_state.script, m_state.selectedDurationDays) : 0.0;
}

// Guards come before beginCreation, which sets the status to creating and would otherwise trip the
// check for a purchase already running.
QCoro::Task<> Purchase::createOrderAndPay() {
    QPointer<Purchase> self(this);
    if (!m_state.script) {
        m_flow.fail(QStringLiteral("未选择辅助"));
        co_return;
    }
    if (!m_state.payment.selectedMethod) {
        m_flow.fail(QStringLiteral("请先选择支付方式"));
        co_return;
    }
    if (m_state.payment.status == PurchaseStatus::creating)
        co_return;
    // Copies taken before the wait keep order and payment on the same choice, even if the
    // selection changes meanwhile.
    const ScriptModel script = *m_state.script;
    const bool scriptLoaded = m_state.scriptLoaded;
    const int days = m_state.selectedDurationDays;
    const PaymentMethodItem method = *m_state.payment.selectedMethod;
    // Lives in the coroutine's frame, so each later co_return ends the creation.
    const PaymentFlow::Creation creation = m_flow.beginCreation();
    const int generation = creation.generation();
    const std::optional<UserModel> user = m_env.currentUser ? m_env.currentUser() : std::nullopt;
    if (!user) {
        m_flow.fail(QStringLiteral("请先登录"));
        co_return;
    }
    const auto result =
        co_await m_env.orders->createAssistantOrder(script.id, days, methodTypeForMethodName(method.name));
    // The purchase may be gone after the wait, so self is tested before m_flow is touched. An
    // overtaken purchase leaves without writing any state.
    if (!self || generation != m_flow.generation())
        co_return;
    if (result.isFailure()) {
        m_flow.fail(result.failure()->message());
        co_return;
    }
    const OrderResponse order = result.value();
    // Starts from the state as it is now, keeping changes made during the wait.
    PurchaseState next = m_state;
    next.order = order;
    setState(std::move(next));
    if (!hasChargeableTotal(order)) {
        AppLogger::error(QStringLiteral("[辅助购买] 订单金额无效: %1").arg(order.orderNo));
        m_flow.fail(kInvalidOrderAmount);
        co_return;
    }
    // The creation answer gives yuan; a free order is settled by the server at once.
    if (order.totalAmount == 0) {
        co_await m_flow.completeWithoutPayment();
        co_return;
    }
    CreatePaymentRequest request;
    // A total of 12.5 yuan becomes 1250 fen.
    request.amountFen = yuanToFen(order.totalAmount);
    request.description = orderTitle(orderedAssistantName(script, scriptLoaded, order), days);
    request.orderNo = order.orderNo;
    request.paymentMethodId = method.id;
    request.provider = providerForMethodName(method.name);
    request.userId = user->id;
    co_await m_flow.createPayment(request, QStringLiteral("[辅助购买]"), generation);
}

} // namespace tarnwick
