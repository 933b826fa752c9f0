/*
 * Holds the state of a membership purchase and takes it from the chosen plan to a payment. A
 * member's order is a renewal, another user's a new subscription; both yield an order number and
 * an amount, and from there on the path is the same. The payment part of the state belongs to
 * m_flow, which reads and writes it through callbacks, and setState signals the changes. After a
 * wait, subscribeAndPay goes on only if the object still exists and its generation is still the
 * current one.
 */
#include "commerce/MemberPurchase.h"

#include "commerce/OrderRepository.h"
#include "core/AppLogger.h"

#include <QTimer>

namespace tarnwick {

// The callbacks given to m_flow use m_state, which is declared before it and therefore already
// constructed.
MemberPurchase::MemberPurchase(PurchaseEnvironment& environment, MembershipPlans& plans, QObject* parent)
    : QObject(parent)
    , m_env(environment)
    , m_plans(plans)
    , m_flow(
          environment, [this] { return m_state.payment; },
          [this](PaymentFields fields) {
              MemberPurchaseState next = m_state;
              next.payment = std::move(fields);
              setState(std::move(next));
          },
          this) {
    // Deferred to the event loop so that loading starts on a finished object; Qt cancels the call
    // if the object goes first.
    QTimer::singleShot(0, this, [this] { m_flow.loadPaymentMethods(); });
}

// The comparison covers the whole state, payment included, so a write that changes nothing causes
// no signal.
void MemberPurchase::setState(MemberPurchaseState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

QString MemberPurchase::orderTitle(const MembershipPlan& plan, bool isMember) {
    return (isMember ? QStringLiteral("续费") : QStringLiteral("订阅")) + QStringLiteral("星梭工坊-") +
           plan.name + QStringLiteral("会员");
}

// The method and the login are checked before beginCreation, so a failure there starts no new
// generation. An unset currentUser hook counts as not logged in.
QCoro::Task<> MemberPurchase::subscribeAndPay() {
    QPointer<MemberPurchase> self(this);
    const PaymentFields payment = m_state.payment;
    if (payment.status == PurchaseStatus::creating)
        co_return;
    if (!payment.selectedMethod) {
        m_flow.fail(QStringLiteral("请先选择支付方式"));
        co_return;
    }
    const std::optional<UserModel> user = m_env.currentUser ? m_env.currentUser() : std::nullopt;
    if (!user) {
        m_flow.fail(QStringLiteral("请先登录"));
        co_return;
    }
    const PaymentMethodItem method = *payment.selectedMethod;
    const PaymentFlow::Creation creation = m_flow.beginCreation();
    const int generation = creation.generation();

    const QList<MembershipPlan> plans = m_plans.state().plans;
    const int index = m_state.selectedPlanIndex;
    // Covers the empty list as well: with size 0, index 0 is already out of range. With three
    // plans, 0 to 2 pass.
    if (index < 0 || index >= plans.size()) {
        m_flow.fail(QStringLiteral("请选择有效的套餐"));
        co_return;
    }
    // A copy, since the id, type and name must stay those of the ordered plan even if the plans
    // are reloaded during the request.
    const MembershipPlan plan = plans.at(index);

    QString orderNo;
    double amount = 0;
    if (user->isMember) {
        // Quarterly memberships are renewed as yearly ones.
        const QString typeName =
            plan.type == MembershipPlanType::monthly ? QStringLiteral("monthly") : QStringLiteral("yearly");
        const auto result = co_await m_env.members->renewMember(plan.id, typeName);
        // The object may have been destroyed or the attempt superseded during the request. The
        // pointer is tested first because reading m_flow needs a living object.
        if (!self || generation != m_flow.generation())
            co_return;
        if (result.isFailure()) {
            AppLogger::error(QStringLiteral("[会员购买] 续费失败: %1").arg(result.failure()->message()));
            m_flow.fail(result.failure()->message());
            co_return;
        }
        orderNo = result.value().orderNo;
        amount = result.value().amount;
    } else {
        const auto result = co_await m_env.members->subscribeMember(plan.id);
        if (!self || generation != m_flow.generation())
            co_return;
        if (result.isFailure()) {
            AppLogger::error(QStringLiteral("[会员购买] 订阅失败: %1").arg(result.failure()->message()));
            m_flow.fail(result.failure()->message());
            co_return;
        }
        orderNo = result.value().orderNo;
        amount = result.value().amount;
    }

    CreatePaymentRequest request;
    request.amountFen = yuanToFen(amount);
    // Uses the user as read before the request, so the title agrees with the branch taken above
    // even if the membership has changed since.
    request.description = orderTitle(plan, user->isMember);
    request.orderNo = orderNo;
    request.paymentMethodId = method.id;
    request.provider = providerForMethodName(method.name);
    request.userId = user->id;
    co_await m_flow.createPayment(request, QStringLiteral("[会员购买]"), generation);
}

void MemberPurchase::selectPlan(int index) {
    // The first callback starts an order only when plans are there and not loading, as an index
    // means nothing without its list. The second stores the new index.
    m_flow.handleSelectionChange(
        [this] {
            if (!m_plans.state().isLoading && !m_plans.state().plans.isEmpty())
                subscribeAndPay();
        },
        [this, index] {
            MemberPurchaseState next = m_state;
            next.selectedPlanIndex = index;
            setState(std::move(next));
        });
}

// Does nothing while an order is being created; otherwise a present payment is discarded before
// the next attempt starts.
void MemberPurchase::recreate() {
    if (m_state.payment.status == PurchaseStatus::creating)
        return;
    if (m_state.payment.hasPayment())
        m_flow.discardPayment();
    subscribeAndPay();
}

void MemberPurchase::selectPaymentMethod(const PaymentMethodItem& method) {
    // Comes first because subscribeAndPay, reached through recreate, takes the method from the
    // state.
    m_flow.selectMethod(method);
    m_flow.handlePaymentMethodChange([this] { recreate(); });
}

} // namespace tarnwick
