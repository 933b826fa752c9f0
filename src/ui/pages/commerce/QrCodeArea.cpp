/*
 * Draws the payment panel for a purchase as a fixed-width column whose content depends on the
 * payment status: a prompt, a spinner, a QR code, a browser button or a success mark. The
 * constructor subscribes to the purchase's changed signal and draws once. Each later signal runs
 * rebuild(), which compares a signature of the displayed state with the last one and, if they
 * differ, clears the column and fills it again. User clicks go back to the purchase or to the
 * openBrowser callback.
 */
#include "ui/pages/commerce/QrCodeArea.h"

#include "commerce/MemberPurchase.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/pages/commerce/CommerceWidgets.h"
#include "ui/pages/commerce/QrCodeView.h"

#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick {

using namespace commerce_ui;

namespace {
constexpr int kBox = 144;

QFrame* box(QWidget* parent, const QString& style = {}) {
    auto* frame = new QFrame(parent);
    frame->setFixedSize(kBox, kBox);
    // The style sheets select #QrBox by this name, which keeps the border and background off the
    // labels nested in the frame. A custom style must use the same selector, and it replaces the
    // dashed default entirely.
    frame->setObjectName(QStringLiteral("QrBox"));
    frame->setStyleSheet(style.isEmpty()
                             ? QStringLiteral("#QrBox { border: 1px dashed #9CA3AF; border-radius: 8px; }")
                             : style);
    return frame;
}

// When spinner is true the glyph argument is ignored and an animated Spinner takes its place. The
// stretches above and below centre the content vertically.
QFrame* messageBox(QWidget* parent, Glyph glyph, const QString& text, bool spinner = false) {
    QFrame* frame = box(parent);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(8, 8, 8, 8);
    column->addStretch();
    if (spinner)
        column->addWidget(new Spinner(frame, 28), 0, Qt::AlignHCenter);
    else
        column->addWidget(iconLabel(glyphPixmap(glyph, 36, ThemeColors::muted), frame), 0, Qt::AlignHCenter);
    auto* caption = label(text, QStringLiteral("secondary"), frame);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(caption);
    column->addStretch();
    return frame;
}
} // namespace

QrCodeArea::QrCodeArea(MemberPurchase& purchase, std::function<bool(const QUrl&)> openBrowser,
                       QWidget* parent)
    : QWidget(parent)
    , m_purchase(purchase)
    , m_openBrowser(std::move(openBrowser))
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    // 144 + 16 = 160 pixels, which leaves 8 on each side of a centred box.
    setFixedWidth(kBox + 16);
    connect(&purchase, &MemberPurchase::changed, this, &QrCodeArea::rebuild);
    // The signal reports later changes only, so the current state has to be drawn here.
    rebuild();
}

// Searches all descendants, since the view sits inside a frame; gives null when there is no QR
// view among them.
QrCodeView* QrCodeArea::qrView() const {
    return findChild<QrCodeView*>();
}

void QrCodeArea::rebuild() {
    const PaymentFields& p = m_purchase.state().payment;
    const QString methodName = p.selectedMethod ? p.selectedMethod->name : QString();
    // Only rebuild when what is shown changes.
    const QString signature = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                  .arg(int(p.status))
                                  .arg(int(p.payMode))
                                  .arg(p.qrCodeUrl.value_or(QString()), p.browserPayUrl.value_or(QString()),
                                       methodName, p.selectedIsBrowser() ? QStringLiteral("b") : QString());
    if (signature == m_signature)
        return;
    m_signature = signature;
    clearLayout(m_column);

    auto caption = [this](const QString& text) {
        auto* l = label(text, QStringLiteral("secondary"), this);
        l->setAlignment(Qt::AlignCenter);
        m_column->addWidget(l, 0, Qt::AlignHCenter);
    };
    auto button = [this](const QString& text, std::function<void()> action) {
        auto* b = new QPushButton(text, this);
        b->setProperty("role", "primary");
        b->setFixedWidth(kBox);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, std::move(action));
        m_column->addWidget(b, 0, Qt::AlignHCenter);
    };
    // Captures by reference, which is fine while it is called within rebuild() but would dangle if
    // stored or connected to a signal.
    auto placeholder = [&] {
        m_column->addWidget(messageBox(this, Glyph::qrCode, QStringLiteral("系统将自动生成支付二维码")), 0,
                            Qt::AlignHCenter);
        caption(methodName.isEmpty() ? QStringLiteral("选择支付方式") : methodName);
    };

    switch (p.status) {
    case PurchaseStatus::idle:
        // A browser method waits for a click before browserPay() starts the payment; other
        // selections, or none, get the placeholder.
        if (p.selectedIsBrowser()) {
            m_column->addWidget(messageBox(this, Glyph::globe, QStringLiteral("点击下方按钮前往支付")), 0,
                                Qt::AlignHCenter);
            button(QStringLiteral("前往支付"), [this] { m_purchase.browserPay(); });
        } else {
            placeholder();
        }
        break;
    case PurchaseStatus::creating:
        m_column->addWidget(messageBox(this, Glyph::qrCode, QStringLiteral("正在生成..."), true), 0,
                            Qt::AlignHCenter);
        caption(methodName);
        break;
    case PurchaseStatus::waiting:
        // Once waiting, the payment's own mode decides the layout, not the currently selected
        // method.
        if (p.payMode == PaymentMode::browser) {
            m_column->addWidget(
                messageBox(this, Glyph::globe, QStringLiteral("已在外部浏览器中打开支付页面")), 0,
                Qt::AlignHCenter);
            // Copied so the click handler keeps its own URL instead of reading through p, a
            // reference local to this call. With an empty URL the message stays but no button is
            // added.
            const QString url = p.browserPayUrl.value_or(QString());
            if (!url.isEmpty())
                button(QStringLiteral("重新打开支付页面"), [this, url] {
                    if (m_openBrowser)
                        m_openBrowser(QUrl(url));
                });
        } else if (p.qrCodeUrl && !p.qrCodeUrl->isEmpty()) {
            QFrame* frame = box(this, QStringLiteral("#QrBox { background: #FFFFFF; border-radius: 8px; }"));
            auto* inner = new QVBoxLayout(frame);
            inner->setContentsMargins(0, 0, 0, 0);
            auto* view = new QrCodeView(frame, kBox);
            view->setText(*p.qrCodeUrl);
            inner->addWidget(view);
            m_column->addWidget(frame, 0, Qt::AlignHCenter);
            caption(methodName);
        } else {
            // Waiting without a QR code URL, or with an empty one, falls back to the placeholder
            // instead of encoding an empty string.
            placeholder();
        }
        break;
    // The braces are required: without them the jump to the later case labels would cross the
    // initialisation of these locals, which C++ rejects.
    case PurchaseStatus::paid: {
        QFrame* frame = box(this, QStringLiteral("#QrBox { background: #ECFDF5; border: 1px solid #10B981; "
                                                 "border-radius: 8px; }"));
        auto* inner = new QVBoxLayout(frame);
        inner->addStretch();
        inner->addWidget(iconLabel(glyphPixmap(Glyph::checkCircle, 40, kGreen), frame), 0, Qt::AlignHCenter);
        auto* done = label(QStringLiteral("支付成功"), {}, frame);
        done->setStyleSheet(QStringLiteral("color: #059669; font-weight: 700;"));
        inner->addWidget(done, 0, Qt::AlignHCenter);
        inner->addStretch();
        m_column->addWidget(frame, 0, Qt::AlignHCenter);
        break;
    }
    case PurchaseStatus::failed:
    case PurchaseStatus::cancelled:
        placeholder();
        break;
    }
    // Added last so that spare height collects below the content and the column stays packed at
    // the top.
    m_column->addStretch();
}

} // namespace tarnwick
