#pragma once

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace tarnwick {

struct AppContext;
class CommerceServices;
class MemberPurchase;
class PaymentMethodSelector;
class QrCodeArea;
struct MembershipPlan;

// One plan of the membership page: name, price per period, the member benefit and the discount tag.
class PlanButton : public QAbstractButton {
    Q_OBJECT
public:
    PlanButton(const MembershipPlan& plan, bool selected, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {180, 132}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_price;
    QString m_discount;
    bool m_selected;
};

// The membership page ("/membership"): plans, payment method, QR code or browser payment, benefits.
class MembershipPage : public QWidget {
    Q_OBJECT
public:
    MembershipPage(AppContext& context, CommerceServices& commerce, QWidget* parent = nullptr);

    QrCodeArea* qrArea() const { return m_qrArea; }

private:
    void onStateChanged();
    void rebuildPlans();
    void rebuildSummary();

    AppContext& m_context;
    CommerceServices& m_commerce;
    MemberPurchase& m_purchase;
    QHBoxLayout* m_plans;
    QWidget* m_summary;
    QVBoxLayout* m_methodBlock;
    PaymentMethodSelector* m_selector = nullptr;
    QrCodeArea* m_qrArea;
    QWidget* m_priceBox;
    QHBoxLayout* m_priceRow;
    int m_previousStatus;
    bool m_initialOrderCreated = false;
    QString m_methodSignature;
    QString m_plansSignature;
};

} // namespace tarnwick
