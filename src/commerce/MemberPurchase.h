#pragma once

#include "commerce/MembershipPlans.h"
#include "commerce/PaymentFlow.h"

namespace tarnwick {

struct MemberPurchaseState {
    int selectedPlanIndex = 0;
    PaymentFields payment;

    friend bool operator==(const MemberPurchaseState&, const MemberPurchaseState&) = default;
};

// The membership purchase: the chosen plan and its payment. Lives as long as the client once created.
class MemberPurchase : public QObject {
    Q_OBJECT
public:
    MemberPurchase(PurchaseEnvironment& environment, MembershipPlans& plans, QObject* parent = nullptr);

    const MemberPurchaseState& state() const { return m_state; }
    PaymentFlow& flow() { return m_flow; }
    MembershipPlans& plans() { return m_plans; }

    // Orders the selected plan (subscription, or renewal for a member) and creates its payment.
    QCoro::Task<> subscribeAndPay();
    void selectPlan(int index);
    void selectPaymentMethod(const PaymentMethodItem& method);
    // The "前往支付" button.
    void browserPay() { subscribeAndPay(); }
    void resetPayment() { m_flow.resetPayment(); }

    // "订阅星梭工坊-X会员" or, for a member, "续费星梭工坊-X会员".
    static QString orderTitle(const MembershipPlan& plan, bool isMember);

signals:
    void changed();

private:
    void recreate();
    void setState(MemberPurchaseState state);

    PurchaseEnvironment& m_env;
    MembershipPlans& m_plans;
    MemberPurchaseState m_state;
    PaymentFlow m_flow;
};

} // namespace tarnwick
