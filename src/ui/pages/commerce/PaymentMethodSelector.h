#pragma once

#include "commerce/PaymentModels.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace tarnwick {

// One payment method: a round mark, a coloured badge and the method's name.
class PaymentMethodOption : public QAbstractButton {
    Q_OBJECT
public:
    PaymentMethodOption(PaymentMethodItem method, bool selected, QWidget* parent = nullptr);
    const PaymentMethodItem& method() const { return m_method; }
    bool isSelectedOption() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaymentMethodItem m_method;
    bool m_selected;
};

// The row of payment methods the server offers; tapping one runs the selection action.
class PaymentMethodSelector : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const PaymentMethodItem&)>;

    explicit PaymentMethodSelector(OnSelect onSelect, QWidget* parent = nullptr);
    void setMethods(const QList<PaymentMethodItem>& methods,
                    const std::optional<PaymentMethodItem>& selected);

private:
    OnSelect m_onSelect;
    QHBoxLayout* m_row;
    QList<PaymentMethodItem> m_methods;
    std::optional<PaymentMethodItem> m_selected;
    bool m_built = false;
};

} // namespace tarnwick
