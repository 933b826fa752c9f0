/*
 * Turns a snapshot of the purchase state into the widgets for that state. setView compares the new
 * snapshot with the last one and, if they differ, stores it and has rebuild replace the whole
 * column. The helpers build single lines and buttons, and the buttons run the actions handed over
 * at construction. No payment state is changed here, so the owner must pass a new view after an
 * action for the screen to follow.
 */
#include "ui/pages/commerce/PaymentStatusSection.h"

#include "ui/kit/Spinner.h"
#include "ui/pages/commerce/CommerceWidgets.h"
#include "ui/pages/commerce/QrCodeView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

using namespace commerce_ui;

namespace {
// The action is copied into the connection, so it outlives the reference passed in. An empty
// action leaves a button that does nothing when clicked.
QPushButton* wideButton(const QString& text, const std::function<void()>& action, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "primary");
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, parent, [action] {
        if (action)
            action();
    });
    return button;
}

QPushButton* textButton(const QString& text, const std::function<void()>& action, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "link");
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, parent, [action] {
        if (action)
            action();
    });
    return button;
}

QWidget* spinnerLine(const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Spinner(line, 18));
    row->addWidget(label(text, QStringLiteral("secondary"), line));
    row->addStretch();
    return line;
}
} // namespace

PaymentStatusSection::PaymentStatusSection(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
}

void PaymentStatusSection::setView(const View& view) {
    // m_built forces the first draw. Without it, a first view equal to the default one would leave
    // the section blank.
    if (m_built && view == m_view)
        return;
    m_view = view;
    m_built = true;
    rebuild();
}

// Reads the price from m_view, which is why setView stores the view before it calls rebuild.
QWidget* PaymentStatusSection::priceLine(const QString& caption) {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label(caption, {}, line));
    row->addWidget(priceLabel(m_view.priceText, 24, line));
    row->addStretch();
    return line;
}

void PaymentStatusSection::rebuild() {
    clearLayout(m_column);
    const View& v = m_view;
    // Each status builds its own content from nothing, so no widget has to be updated or hidden
    // when the status changes.
    switch (v.status) {
    case PurchaseStatus::idle:
        m_column->addWidget(priceLine());
        // In QR mode without a code yet there is no button to press, only the spinner. In any
        // other idle case the purchase button is shown.
        if (v.mode == PaymentMode::qrCode && !v.qrText)
            m_column->addWidget(spinnerLine(QStringLiteral("正在生成二维码..."), this));
        else
            m_column->addWidget(wideButton(v.purchaseLabel, m_actions.purchase, this));
        break;
    case PurchaseStatus::creating:
        m_column->addWidget(priceLine());
        m_column->addWidget(spinnerLine(QStringLiteral("正在创建订单..."), this));
        break;
    case PurchaseStatus::waiting:
        // Waiting has three forms. A QR code needs both the mode and its text, browser mode needs
        // no text, and what remains, such as QR mode before the text arrives, shows a plain
        // spinner without price or cancel button.
        if (v.mode == PaymentMode::qrCode && v.qrText) {
            auto* line = new QWidget(this);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(20);
            auto* qr = new QrCodeView(line);
            qr->setText(*v.qrText);
            row->addWidget(qr);
            auto* side = new QVBoxLayout;
            side->addWidget(priceLine());
            side->addWidget(label(QStringLiteral("请使用%1扫一扫，进行支付").arg(v.methodLabel), {}, line));
            auto* cancel = textButton(QStringLiteral("取消支付"), m_actions.cancel, line);
            side->addWidget(cancel, 0, Qt::AlignLeft);
            side->addStretch();
            row->addLayout(side, 1);
            m_column->addWidget(line);
        } else if (v.mode == PaymentMode::browser) {
            m_column->addWidget(priceLine());
            m_column->addWidget(spinnerLine(QStringLiteral("已在外部浏览器中打开支付页面"), this));
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(20);
            // Reopening needs both the permission of the view and a callback, since that action is
            // optional.
            if (v.canReopen && m_actions.reopen)
                buttons->addWidget(textButton(QStringLiteral("重新打开支付页面"), m_actions.reopen, this));
            buttons->addWidget(textButton(QStringLiteral("取消支付"), m_actions.cancel, this));
            buttons->addStretch();
            m_column->addLayout(buttons);
        } else {
            m_column->addWidget(spinnerLine(QStringLiteral("正在准备支付..."), this));
        }
        break;
    case PurchaseStatus::paid: {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(iconLabel(glyphPixmap(Glyph::checkCircle, 28, kGreen), line));
        auto* done = label(QStringLiteral("支付成功"), {}, line);
        done->setStyleSheet(QStringLiteral("color: #10B981; font-size: 18px; font-weight: 700;"));
        row->addWidget(done);
        row->addStretch();
        m_column->addWidget(line);
        m_column->addWidget(priceLine(QStringLiteral("价格：")));
        break;
    }
    case PurchaseStatus::failed:
        m_column->addWidget(priceLine());
        // The message is optional; without it the price and the retry button still appear.
        if (v.errorMessage) {
            auto* error = label(*v.errorMessage, {}, this);
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: #EF4444;"));
            m_column->addWidget(error);
        }
        m_column->addWidget(wideButton(QStringLiteral("重新购买"), m_actions.retry, this));
        break;
    // Uses the same retry action as a failed payment, but with a neutral text in place of an
    // error.
    case PurchaseStatus::cancelled:
        m_column->addWidget(priceLine());
        m_column->addWidget(label(QStringLiteral("支付已取消"), QStringLiteral("secondary"), this));
        m_column->addWidget(wideButton(QStringLiteral("重新购买"), m_actions.retry, this));
        break;
    }
}

} // namespace tarnwick
