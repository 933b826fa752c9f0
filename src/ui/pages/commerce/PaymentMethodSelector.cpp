/*
 * Paints payment methods as a row of custom buttons and reports a click through a callback. The
 * selector builds one option per method, and an option keeps the marking it was built with. A
 * click therefore changes nothing on screen by itself: the owner has to call setMethods again with
 * the new selection, which replaces the row.
 */
#include "ui/pages/commerce/PaymentMethodSelector.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/commerce/CommerceWidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tarnwick {

using namespace commerce_ui;

PaymentMethodOption::PaymentMethodOption(PaymentMethodItem method, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_method(std::move(method))
    , m_selected(selected) {
    setCursor(Qt::PointingHandCursor);
    setText(m_method.name);
    setAccessibleName(m_method.name);
    setCheckable(true);
    setChecked(selected);
    setFixedHeight(48);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize PaymentMethodOption::sizeHint() const {
    // Adds up the layout that paintEvent draws: 16 margin, 18 mark, 10 gap, 28 badge, 10 gap, the
    // name and 16 margin. A name 60 px wide gives 158. Change both places together.
    return {fontMetrics().horizontalAdvance(m_method.name) + 16 + 18 + 10 + 28 + 10 + 16, 48};
}

void PaymentMethodOption::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = Theme::instance().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor tint = ThemeColors::primary;
    tint.setAlpha(Theme::instance().isDark() ? 40 : 20);
    p.setBrush(m_selected ? QBrush(tint) : QBrush(colors.surface));
    p.setPen(QPen(m_selected ? ThemeColors::primary : colors.border, m_selected ? 2 : 1));
    p.drawRoundedRect(box, 8, 8);

    // Round mark.
    const QPointF markCentre(16 + 9, height() / 2.0);
    // The radius of 8 plus half of the 2 px pen makes the mark 18 px wide, from x = 16 to 34.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? ThemeColors::primary : ThemeColors::muted, 2));
    p.drawEllipse(markCentre, 8, 8);
    if (m_selected) {
        p.setBrush(ThemeColors::primary);
        p.setPen(Qt::NoPen);
        p.drawEllipse(markCentre, 4, 4);
    }

    // Badge.
    const QColor badgeColour = m_method.isWechat()   ? kWechat
                               : m_method.isAlipay() ? kAlipay
                                                     : ThemeColors::primary;
    const QRectF badge(16 + 18 + 10, (height() - 28) / 2.0, 28, 28);
    p.setBrush(badgeColour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(badge, 6, 6);
    const QPixmap icon =
        glyphPixmap(m_method.isWechat() ? Glyph::messageCircle : Glyph::wallet, 16, Qt::white);
    p.drawPixmap(QPointF(badge.x() + 6, badge.y() + 6), icon);

    p.setPen(colors.text);
    const QRectF textRect(badge.right() + 10, 0, width() - badge.right() - 20, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, m_method.name);
}

PaymentMethodSelector::PaymentMethodSelector(OnSelect onSelect, QWidget* parent)
    : QWidget(parent)
    , m_onSelect(std::move(onSelect))
    , m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(16);
}

void PaymentMethodSelector::setMethods(const QList<PaymentMethodItem>& methods,
                                       const std::optional<PaymentMethodItem>& selected) {
    // m_built lets the first call through even when it brings an empty list and no selection,
    // which equal the initial members.
    if (m_built && methods == m_methods && selected == m_selected)
        return;
    m_built = true;
    m_methods = methods;
    m_selected = selected;
    clearLayout(m_row);
    for (const PaymentMethodItem& method : methods) {
        // The selection is matched by id. Without one, or with an id that is not in the list, no
        // option is marked.
        auto* option = new PaymentMethodOption(method, selected && selected->id == method.id, this);
        // The method is captured by value because the caller's list may be gone when the click
        // comes.
        connect(option, &QAbstractButton::clicked, this, [this, method] {
            if (m_onSelect)
                m_onSelect(method);
        });
        option->setMinimumWidth(option->sizeHint().width());
        m_row->addWidget(option);
    }
    m_row->addStretch();
}

} // namespace tarnwick
