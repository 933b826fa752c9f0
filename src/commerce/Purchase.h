#pragma once

#include "catalogue/ScriptModel.h"
#include "commerce/OrderModels.h"
#include "commerce/PaymentFlow.h"

namespace tarnwick {

struct PurchaseState {
    std::optional<ScriptModel> script;
    // False while `script` is only a stand-in: an assistant neither the catalogue nor the server described.
    bool scriptLoaded = false;
    int selectedDurationDays = 7;
    std::optional<OrderResponse> order;
    PaymentFields payment;

    friend bool operator==(const PurchaseState&, const PurchaseState&) = default;
};

// The price of buying `script` for `days`: the first option with those days, else its lowest price.
double assistantPriceForDays(const ScriptModel& script, int days);

// The name of the assistant an order was created for, from loaded data only: the loaded entry's name,
// else the one the order answer carries, else the id.
QString orderedAssistantName(const ScriptModel& script, bool loaded, const OrderResponse& order);

// An order answer whose total cannot be charged (absent, unreadable or negative) ends the purchase with
// this message rather than passing for a free order.
bool hasChargeableTotal(const OrderResponse& order);
inline const QString kInvalidOrderAmount = QStringLiteral("订单金额无效，请稍后重试");

// Buying one assistant for a number of days. Discarded with its page.
class Purchase : public QObject {
    Q_OBJECT
public:
    explicit Purchase(PurchaseEnvironment& environment, QObject* parent = nullptr);

    const PurchaseState& state() const { return m_state; }
    PaymentFlow& flow() { return m_flow; }

    // Stores the assistant; the duration becomes its first option's days (7 without options).
    void setScript(const ScriptModel& script, bool loaded = true);
    // A shown payment is for the old duration: it is replaced (see PaymentFlow::handleSelectionChange).
    void selectDuration(int days);
    // Stores the method only; the next purchase uses it.
    void selectPaymentMethod(const PaymentMethodItem& method) { m_flow.selectMethod(method); }
    QCoro::Task<> createOrderAndPay();
    QCoro::Task<> cancelPayment() { co_await m_flow.cancelPaymentFlow(); }
    void resetPayment() { m_flow.resetPayment(); }

    double selectedPrice() const;

    // The payment description: "购买星梭工坊-" + name + "-" + days + "天".
    static QString orderTitle(const QString& assistantName, int days);

signals:
    void changed();

private:
    void setState(PurchaseState state);

    PurchaseEnvironment& m_env;
    PurchaseState m_state;
    PaymentFlow m_flow;
};

} // namespace tarnwick
