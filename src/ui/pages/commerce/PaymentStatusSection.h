/*
 * Declares a widget that redraws itself from a value snapshot and reports clicks through
 * callbacks, so it needs no access to the purchase model.
 */
#pragma once

#include "commerce/PaymentEnums.h"

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace tarnwick {

// The payment block of the assistant and combined purchase pages, drawn from the purchase state.
class PaymentStatusSection : public QWidget {
    Q_OBJECT
public:
    struct View {
        PurchaseStatus status = PurchaseStatus::idle;
        std::optional<QString> qrText;
        PaymentMode mode = PaymentMode::unknown;
        std::optional<QString> errorMessage;
        QString priceText;     // "¥30"
        QString purchaseLabel; // "立即购买"
        QString methodLabel;   // "微信" or "支付宝"
        bool canReopen = false;

        // The defaulted comparison covers each member, so a field added to View takes part in the
        // redraw check of setView without further work.
        friend bool operator==(const View&, const View&) = default;
    };
    struct Actions {
        std::function<void()> purchase;
        std::function<void()> cancel;
        std::function<void()> retry;
        std::function<void()> reopen; // optional
    };

    explicit PaymentStatusSection(Actions actions, QWidget* parent = nullptr);
    void setView(const View& view);

private:
    void rebuild();
    QWidget* priceLine(const QString& caption = QStringLiteral("应付金额："));

    Actions m_actions;
    View m_view;
    // Tells a section that was never drawn from one showing a default View.
    bool m_built = false;
    QVBoxLayout* m_column;
};

} // namespace tarnwick
