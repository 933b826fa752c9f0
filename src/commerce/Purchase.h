#pragma once

#include "catalogue/ScriptModel.h"
#include "commerce/OrderModels.h"
#include "commerce/PaymentFlow.h"

namespace tarnwick {

struct PurchaseState {
    std::optional<ScriptModel> script;
    int selectedDurationDays = 7;
    std::optional<OrderResponse> order;
    PaymentFields payment;

    friend bool operator==(const PurchaseState&, const PurchaseState&) = default;
};

// The price of buying `script` for `days`: the first option with those days, else its lowest price.
double assistantPriceForDays(const ScriptModel& script, int days);

// Buying one assistant for a number of days. Discarded with its page.
class Purchase : public QObject {
    Q_OBJECT
public:
    explicit Purchase(PurchaseEnvironment& environment, QObject* parent = nullptr);

    const PurchaseState& state() const { return m_state; }
    PaymentFlow& flow() { return m_flow; }

    // Stores the assistant; the duration becomes its first option's days (7 without options).
    void setScript(const ScriptModel& script);
    void selectDuration(int days);
    // Stores the method only; the next purchase uses it.
    void selectPaymentMethod(const PaymentMethodItem& method) { m_flow.selectMethod(method); }
    QCoro::Task<> createOrderAndPay();
    QCoro::Task<> cancelPayment() { co_await m_flow.cancelPaymentFlow(); }
    void resetPayment() { m_flow.resetPayment(); }

    double selectedPrice() const;

signals:
    void changed();

private:
    void setState(PurchaseState state);

    PurchaseEnvironment& m_env;
    PurchaseState m_state;
    PaymentFlow m_flow;
};

} // namespace tarnwick
