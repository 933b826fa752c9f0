#pragma once

#include "catalogue/ScriptModel.h"
#include "commerce/MembershipPlans.h"
#include "commerce/OrderModels.h"
#include "commerce/PaymentFlow.h"

namespace tarnwick {

struct ComboPurchaseState {
    std::optional<ScriptModel> script;
    // False while `script` is only a stand-in: an assistant neither the catalogue nor the server described.
    bool scriptLoaded = false;
    int selectedDurationDays = 7;
    int selectedPlanIndex = 0;
    std::optional<OrderResponse> order;
    PaymentFields payment;

    friend bool operator==(const ComboPurchaseState&, const ComboPurchaseState&) = default;
};

// A membership plan and an assistant bought together (only the membership for a free assistant).
// Lives as long as the client once created.
class ComboPurchase : public QObject {
    Q_OBJECT
public:
    ComboPurchase(PurchaseEnvironment& environment, MembershipPlans& plans, QObject* parent = nullptr);

    const ComboPurchaseState& state() const { return m_state; }
    PaymentFlow& flow() { return m_flow; }
    MembershipPlans& plans() { return m_plans; }

    void setScript(const ScriptModel& script, bool loaded = true);
    void selectPlan(int index);
    void selectDuration(int days);
    void selectPaymentMethod(const PaymentMethodItem& method);
    QCoro::Task<> createOrderAndPay();
    // Creates a new order and payment and opens the new payment page.
    void browserPay() { createOrderAndPay(); }
    QCoro::Task<> cancelPayment() { co_await m_flow.cancelPaymentFlow(); }
    void reset() { m_flow.resetPayment(); }

    // The plan's price (0 without a valid plan) plus, unless free, the assistant's for the duration.
    double totalPrice() const;

signals:
    void changed();

private:
    void recreate();
    void setState(ComboPurchaseState state);

    PurchaseEnvironment& m_env;
    MembershipPlans& m_plans;
    ComboPurchaseState m_state;
    PaymentFlow m_flow;
};

} // namespace tarnwick
