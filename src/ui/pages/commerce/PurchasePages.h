/*
 * Lays out two purchase pages that share a duration card and a payment block. Each page holds its
 * purchase object and redraws through a private render(). The card and the block hold no purchase:
 * they report user choices through std::function callbacks given to their constructors and are
 * refilled through setScript and setFields. The script page owns its purchase, while the combo
 * page borrows one.
 */
#pragma once

#include "catalogue/ScriptModel.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace tarnwick {

struct AppContext;
class CommerceServices;
class ComboPurchase;
class PaymentMethodSelector;
class PaymentStatusSection;
class Purchase;
struct PaymentFields;

// The durations an assistant is sold for; tapping one runs the selection action with its days.
class PurchaseDurationCard : public QWidget {
    Q_OBJECT
public:
    PurchaseDurationCard(std::function<void(int)> onSelect, QWidget* parent = nullptr);
    void setScript(const ScriptModel& script, int selectedDays);

private:
    std::function<void(int)> m_onSelect;
    QVBoxLayout* m_column;
    QString m_signature;
};

// The payment method block and the payment status section shared by both purchase pages.
class PurchasePaymentBlock : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const struct PaymentMethodItem&)> selectMethod;
        std::function<void()> purchase;
        std::function<void()> cancel;
        std::function<void()> retry;
        std::function<void()> reopen;
        std::function<void()> retryMethods;
    };
    PurchasePaymentBlock(Actions actions, QWidget* parent = nullptr);
    void setFields(const PaymentFields& fields, const QString& priceText, const QString& purchaseLabel);

private:
    Actions m_actions;
    QVBoxLayout* m_methods;
    // Starts as null, whereas m_methods and m_status have no initialiser, so the constructor must
    // set those two before anything reads them.
    PaymentMethodSelector* m_selector = nullptr;
    PaymentStatusSection* m_status;
    QString m_signature;
};

// "/scripts/purchase": one assistant for a number of days.
class ScriptPurchasePage : public QWidget {
    Q_OBJECT
public:
    ScriptPurchasePage(AppContext& context, CommerceServices& commerce, const QString& assistantId,
                       QWidget* parent = nullptr);
    // Declared here because Purchase is an incomplete type in this header; unique_ptr needs the
    // full type where the destructor is defined.
    ~ScriptPurchasePage() override;

    Purchase& purchase() { return *m_purchase; }

private:
    void render();

    AppContext& m_context;
    // Destroyed before the QWidget base deletes the child widgets, so a child's destructor must
    // not reach back into the purchase.
    std::unique_ptr<Purchase> m_purchase;
    QWidget* m_body;
    QLabel* m_headerPrice;
    QWidget* m_scriptCard = nullptr;
    QString m_scriptCardKey;
    PurchaseDurationCard* m_durations = nullptr;
    PurchasePaymentBlock* m_payment = nullptr;
    int m_previousStatus = 0;
};

// "/combo-purchase": a membership plan and an assistant together.
class ComboPurchasePage : public QWidget {
    Q_OBJECT
public:
    ComboPurchasePage(AppContext& context, CommerceServices& commerce, const QString& assistantId,
                      QWidget* parent = nullptr);

private:
    void render();
    void renderPlans();

    AppContext& m_context;
    CommerceServices& m_commerce;
    // A reference, not owned: the object must outlive this page, and state left in it is not
    // discarded when the page closes.
    ComboPurchase& m_purchase;
    QWidget* m_body;
    QWidget* m_scriptCard = nullptr;
    QString m_scriptCardKey;
    QVBoxLayout* m_plans = nullptr;
    QWidget* m_durationBox = nullptr;
    PurchaseDurationCard* m_durations = nullptr;
    PurchasePaymentBlock* m_payment = nullptr;
    int m_previousStatus = 0;
    bool m_initialOrderCreated = false;
    bool m_loaded = false;
    QString m_plansSignature;
};

} // namespace tarnwick
