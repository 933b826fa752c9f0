/*
 * Shows the membership purchase screen and drives its order from two shared models, the plan list
 * and the member purchase. The constructor lays out fixed cards with empty slots, and
 * onStateChanged fills those slots whenever either model reports a change. A click on a plan or a
 * payment method goes to the model, and the new choice reaches the screen through the next change
 * signal. Signature strings keep unchanged parts from being rebuilt, and the last seen payment
 * status lets a paid or failed result be handled once. Reactions to a status are posted to the
 * event loop, so they run after the redraw.
 */
#include "ui/pages/commerce/MembershipPage.h"

#include "accounts/Auth.h"
#include "commerce/CommerceServices.h"
#include "commerce/MemberPurchase.h"
#include "commerce/MembershipPlans.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/commerce/CommerceWidgets.h"
#include "ui/pages/commerce/PaymentMethodSelector.h"
#include "ui/pages/commerce/QrCodeArea.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/BreadcrumbNav.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/WindowStateListener.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

using namespace commerce_ui;

// The selected look is fixed for the life of the button, because paintEvent reads m_selected and
// not isChecked(). rebuildPlans shows a new selection by building new buttons. The checked flag
// and the accessible name give assistive tools what they cannot read from painted text. A plan
// without a discount stores an empty string, and paintEvent then leaves the tag out.
PlanButton::PlanButton(const MembershipPlan& plan, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_name(plan.name)
    , m_price(QStringLiteral("¥%1/%2").arg(plan.priceDisplay(), membershipPeriodSuffix(plan.type)))
    , m_discount(plan.discount.value_or(QString()))
    , m_selected(selected) {
    setFixedSize(180, 132);
    setCursor(Qt::PointingHandCursor);
    setText(m_name);
    setAccessibleName(QStringLiteral("%1 %2").arg(m_name, m_price));
    setCheckable(true);
    setChecked(selected);
    // Colours are read at paint time, so a theme change needs no more than a repaint.
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void PlanButton::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = Theme::instance().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colors.surface);
    p.setPen(QPen(m_selected ? ThemeColors::primary : colors.border, m_selected ? 2 : 1));
    // The outline is inset by 1 px so that the 2 px pen of a selected plan, which is centred on
    // the edge, is not cut off. A button of 180 x 132 gets a box of 178 x 130.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);

    QFont font = p.font();
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colors.text);
    p.drawText(QRect(0, 14, width(), 24), Qt::AlignCenter, m_name);
    if (m_selected) {
        p.setBrush(ThemeColors::primary);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(width() - 30, 10, 20, 20));
        p.drawPixmap(QPointF(width() - 27, 13), glyphPixmap(Glyph::check, 14, Qt::white));
    }
    // The painter keeps its own copy of the font, so each change to this one needs another setFont
    // to take effect.
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(kRed);
    p.drawText(QRect(0, 44, width(), 30), Qt::AlignCenter, m_price);
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    const QString benefit = QStringLiteral("获得购买辅助折扣");
    // The 18 px are the 14 px check mark plus a 4 px gap, so mark and text are centred as one
    // unit. Text 108 px wide gives 126, left becomes (180 - 126) / 2 = 27, and the text starts at
    // 45.
    const int textWidth = QFontMetrics(font).horizontalAdvance(benefit) + 18;
    const int left = (width() - textWidth) / 2;
    p.drawPixmap(QPointF(left, 83), glyphPixmap(Glyph::check, 14, kGreen));
    p.setPen(colors.secondaryText);
    p.drawText(QRect(left + 18, 80, textWidth, 20), Qt::AlignVCenter | Qt::AlignLeft, benefit);
    if (!m_discount.isEmpty()) {
        // The tag grows with its text and keeps 7 px of padding on each side.
        const int tagWidth = QFontMetrics(font).horizontalAdvance(m_discount) + 14;
        const QRectF tag((width() - tagWidth) / 2.0, 104, tagWidth, 18);
        p.setBrush(QColor(0xFF, 0xF3, 0xE0));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(tag, 4, 4);
        p.setPen(ThemeColors::primary);
        p.drawText(tag, Qt::AlignCenter, m_discount);
    }
}

MembershipPage::MembershipPage(AppContext& context, CommerceServices& commerce, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_commerce(commerce)
    , m_purchase(commerce.memberPurchase()) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    // Each visit starts without the payment of an earlier one (which keeps being polled).
    m_purchase.resetPayment();
    m_purchase.flow().ensurePaymentMethods();
    MembershipPlans& plans = m_commerce.membershipPlans();
    // Plans loaded earlier are reused. A refresh starts only when none is running and the last one
    // failed or left the list empty.
    if (!plans.state().isLoading && (plans.state().error || plans.state().plans.isEmpty()))
        plans.refresh();
    // onStateChanged compares against this value and is called at the end of this constructor, so
    // it must be set before that. A status that is already present is then not taken for a new
    // event.
    m_previousStatus = int(m_purchase.state().payment.status);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new BreadcrumbNav({QStringLiteral("会员"), QStringLiteral("开通会员")}, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("PageBackground"));
    content->setMaximumWidth(1280);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    // Plans.
    QFrame* planCard = card(content);
    auto* planColumn = new QVBoxLayout(planCard);
    planColumn->setContentsMargins(20, 20, 20, 20);
    planColumn->addWidget(label(QStringLiteral("选择会员套餐"), QStringLiteral("heading"), planCard));
    // This layout has no parent widget until it is added to planColumn. rebuildPlans uses
    // m_plans->parentWidget() as the parent of its new widgets, so the layout must be in place
    // before the first onStateChanged.
    m_plans = new QHBoxLayout;
    m_plans->setSpacing(16);
    planColumn->addLayout(m_plans);
    column->addWidget(planCard);

    // Payment summary: QR box beside the method choice and the price.
    m_summary = card(content);
    auto* summaryRow = new QHBoxLayout(m_summary);
    summaryRow->setContentsMargins(20, 20, 20, 20);
    summaryRow->setSpacing(32);
    m_qrArea = new QrCodeArea(m_purchase, m_commerce.hooks().openBrowser, m_summary);
    summaryRow->addWidget(m_qrArea, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(16);
    side->addWidget(label(QStringLiteral("支付方式"), QStringLiteral("fieldLabel"), m_summary));
    // Left empty here; rebuildSummary puts a spinner, an error row or the method selector into it.
    m_methodBlock = new QVBoxLayout;
    side->addLayout(m_methodBlock);
    m_priceBox = new QWidget(m_summary);
    auto* priceColumn = new QVBoxLayout(m_priceBox);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    m_priceRow = new QHBoxLayout;
    priceColumn->addLayout(m_priceRow);
    auto* note = label(QStringLiteral("注：该商品及服务不支持退款，购买即表示该商品符合您的要求"),
                       QStringLiteral("secondary"), m_priceBox);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 12px;"));
    priceColumn->addWidget(note);
    side->addWidget(m_priceBox);
    side->addStretch();
    summaryRow->addLayout(side, 1);
    column->addWidget(m_summary);

    // Benefits.
    QFrame* features = card(content);
    auto* featureColumn = new QVBoxLayout(features);
    featureColumn->setContentsMargins(20, 20, 20, 20);
    featureColumn->setSpacing(12);
    featureColumn->addWidget(label(QStringLiteral("会员特权"), QStringLiteral("heading"), features));
    // Captures the local variables by reference, which holds because it is called only while the
    // constructor runs.
    const auto feature = [&](const QString& iconSvg, const QString& title, const QString& text) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new QLabel(features);
        icon->setPixmap(LucideIcons::render(iconSvg, 24, ThemeColors::primary));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* heading = label(title, QStringLiteral("fieldLabel"), features);
        texts->addWidget(heading);
        texts->addWidget(label(text, QStringLiteral("secondary"), features));
        row->addLayout(texts, 1);
        featureColumn->addLayout(row);
    };
    feature(LucideIcons::zap(ThemeColors::primary), QStringLiteral("购买辅助折扣"),
            QStringLiteral("会员购买辅助可享受专属折扣价"));
    feature(LucideIcons::package(ThemeColors::primary), QStringLiteral("优先体验新辅助"),
            QStringLiteral("新上线辅助优先体验资格"));
    column->addWidget(features);
    column->addStretch();

    connect(&m_purchase, &MemberPurchase::changed, this, &MembershipPage::onStateChanged);
    connect(&plans, &MembershipPlans::changed, this, &MembershipPage::onStateChanged);
    // The signals announce later changes only, so this call draws the state that is already there.
    // The slots filled by the rebuild methods must exist by now.
    onStateChanged();

    // A signed-out visitor goes back to the sign-in window.
    QTimer::singleShot(0, this, [this] {
        // Runs after the constructor has returned, and is dropped if the page is destroyed first.
        // A missing auth service counts as signed out. The window state and the navigator are each
        // optional.
        Auth* auth = m_context.services.auth;
        if (auth && auth->state().isAuthenticated())
            return;
        if (m_context.windowState)
            m_context.windowState->setScope(QStringLiteral("login"));
        if (m_context.navigator)
            m_context.navigator->resetTo(QStringLiteral("/"));
    });
}

// Redraws first and then reacts to the payment status. It runs for changes of both models, so most
// of its work must be cheap to repeat and its reactions must depend on a transition, not on the
// current status alone.
void MembershipPage::onStateChanged() {
    rebuildPlans();
    rebuildSummary();
    const PaymentFields& p = m_purchase.state().payment;
    const auto previous = PurchaseStatus(m_previousStatus);
    // Stored before any reaction is posted, so a further change signal with the same status finds
    // no transition and the toast is not shown twice.
    m_previousStatus = int(p.status);
    QPointer<MembershipPage> self(this);
    if (p.status == PurchaseStatus::paid && previous != PurchaseStatus::paid) {
        QTimer::singleShot(0, this, [this] {
            m_commerce.membershipPlans().refresh();
            ToastHelper::showSuccess(QStringLiteral("会员开通成功！"));
        });
    }
    if (p.status == PurchaseStatus::failed && previous != PurchaseStatus::failed && p.errorMessage) {
        // p refers to the live state, which may have changed by the time the timer fires, so the
        // message is copied first.
        const QString message = *p.errorMessage;
        QTimer::singleShot(0, this, [this, message] {
            ToastHelper::showError(message);
            m_purchase.resetPayment();
        });
    }
    const MembershipPlansState& plans = m_commerce.membershipPlans().state();
    // The first order is placed without a click, but only for a QR method and only when plans and
    // methods are both loaded without a blocking error. If the plans arrive while the methods are
    // still loading, the test fails and is made again on the next change.
    if (!m_initialOrderCreated && !p.hasPayment() && p.status == PurchaseStatus::idle && !plans.isLoading &&
        !plans.plans.isEmpty() && !p.isLoadingMethods && !p.loadMethodsError && p.selectedIsQr()) {
        // Set before the call is posted, so that changes arriving in between cannot queue a second
        // order. It is not cleared again, so a failed payment that is reset does not start a new
        // order by itself.
        m_initialOrderCreated = true;
        QTimer::singleShot(0, this, [this] { m_purchase.subscribeAndPay(); });
    }
}

void MembershipPage::rebuildPlans() {
    const MembershipPlansState& plans = m_commerce.membershipPlans().state();
    const int selected = m_purchase.state().selectedPlanIndex;
    // The signature holds what decides the content of the row. With nothing loading, no error,
    // selection 0 and one plan of id "m1" at "30", it reads "0||0m130". An equal signature means
    // the present widgets can stay.
    QString signature =
        QStringLiteral("%1|%2|%3").arg(plans.isLoading).arg(plans.error.value_or(QString())).arg(selected);
    for (const MembershipPlan& plan : plans.plans)
        signature += plan.id + plan.priceDisplay();
    if (signature == m_plansSignature)
        return;
    m_plansSignature = signature;
    clearLayout(m_plans);
    QWidget* parent = m_plans->parentWidget();
    // Loading takes precedence over an error, so a retry shows the spinner in place of the old
    // message.
    if (plans.isLoading) {
        m_plans->addWidget(new Spinner(parent, 24));
        m_plans->addWidget(label(QStringLiteral("正在加载会员套餐..."), QStringLiteral("secondary"), parent));
    } else if (plans.error) {
        auto* error = label(*plans.error, {}, parent);
        error->setStyleSheet(QStringLiteral("color: #EF4444;"));
        m_plans->addWidget(error);
        auto* retry = new QPushButton(QStringLiteral("重试"), parent);
        retry->setProperty("role", "secondary");
        connect(retry, &QPushButton::clicked, this, [this] { m_commerce.membershipPlans().refresh(); });
        m_plans->addWidget(retry);
    } else {
        for (int i = 0; i < plans.plans.size(); ++i) {
            auto* button = new PlanButton(plans.plans.at(i), i == selected, parent);
            // The button only passes its index on. The selected index is part of the signature, so
            // the change that follows replaces the buttons with correctly marked ones.
            connect(button, &QAbstractButton::clicked, this, [this, i] { m_purchase.selectPlan(i); });
            m_plans->addWidget(button);
        }
    }
    m_plans->addStretch();
}

// Hides the whole card when the selected index has no plan, for example while the list is empty.
// The early return also protects the plans.at(index) call further down, which needs a valid index.
void MembershipPage::rebuildSummary() {
    const MembershipPlansState& plans = m_commerce.membershipPlans().state();
    const int index = m_purchase.state().selectedPlanIndex;
    const bool visible = index >= 0 && index < plans.plans.size();
    m_summary->setVisible(visible);
    if (!visible)
        return;
    const PaymentFields& p = m_purchase.state().payment;
    // Covers only the loading flag and the error, because the method list is compared by the
    // selector itself. m_methodSignature starts out empty while this string has at least "0|", so
    // the first pass always builds the block.
    const QString signature =
        QStringLiteral("%1|%2").arg(p.isLoadingMethods).arg(p.loadMethodsError.value_or(QString()));
    if (signature != m_methodSignature) {
        m_methodSignature = signature;
        clearLayout(m_methodBlock);
        // The old selector has just been cleared from the layout, so the pointer must not be used
        // again. It stays null while the spinner or the error row is shown.
        m_selector = nullptr;
        QWidget* parent = m_summary;
        if (p.isLoadingMethods) {
            auto* row = new QHBoxLayout;
            row->addWidget(new Spinner(parent, 18));
            row->addWidget(label(QStringLiteral("正在加载支付方式..."), QStringLiteral("secondary"), parent));
            row->addStretch();
            m_methodBlock->addLayout(row);
        } else if (p.loadMethodsError) {
            m_methodBlock->addWidget(methodsErrorRow(
                *p.loadMethodsError, [this] { m_purchase.flow().loadPaymentMethods(); }, parent));
        } else {
            m_selector = new PaymentMethodSelector(
                [this](const PaymentMethodItem& method) { m_purchase.selectPaymentMethod(method); }, parent);
            m_methodBlock->addWidget(m_selector);
        }
    }
    // Called on every pass, since the selector returns early when neither the methods nor the
    // selection changed.
    if (m_selector)
        m_selector->setMethods(p.availableMethods, p.selectedMethod);
    clearLayout(m_priceRow);
    m_priceRow->addWidget(label(QStringLiteral("应付金额："), {}, m_priceBox));
    m_priceRow->addWidget(
        priceLabel(QStringLiteral("¥") + plans.plans.at(index).priceDisplay(), 28, m_priceBox));
    m_priceRow->addStretch();
}

} // namespace tarnwick
