/*
 * Builds two pages that sell a script, one on its own and one together with a membership plan.
 * Both start with a spinner, load the script in a coroutine and hand it to a purchase object,
 * whose change signal runs render(). The first render() that has a script builds the cards; later
 * ones feed new state into them, and the cards compare a key or signature with the last one shown
 * to avoid needless rebuilding. Clicks go the other way, through callbacks into the purchase
 * object, and come back as changed state. Closing a page and creating the first order wait for a
 * zero timer, so they do not run inside the signal that caused them.
 */
#include "ui/pages/commerce/PurchasePages.h"

#include "accounts/Auth.h"
#include "commerce/ComboPurchase.h"
#include "commerce/CommerceServices.h"
#include "commerce/MembershipPlans.h"
#include "commerce/Purchase.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/commerce/CommerceWidgets.h"
#include "ui/pages/commerce/PaymentMethodSelector.h"
#include "ui/pages/commerce/PaymentStatusSection.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

using namespace commerce_ui;

namespace {

// Back arrow and title; returns the layout so a page can add to the right side.
QHBoxLayout* pageHeader(QWidget* page, const QString& title) {
    // The page must already have a QVBoxLayout, since the header is appended to it through an
    // unchecked cast. Call this before scrollBody(), or the header ends up below the content.
    auto* header = new QFrame(page);
    header->setObjectName(QStringLiteral("Surface"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 24, 10);
    auto* back = new QToolButton(header);
    back->setProperty("role", "chrome");
    back->setIcon(QIcon(glyphPixmap(Glyph::arrowLeft, 20, ThemeColors::muted)));
    back->setIconSize(QSize(20, 20));
    back->setFixedSize(32, 32);
    back->setToolTip(QStringLiteral("返回"));
    back->setAccessibleName(QStringLiteral("返回"));
    // The navigator is looked up at click time, so the page need not be inside one while it is
    // being constructed. Using the page as context drops the connection when the page is
    // destroyed.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (Navigator* navigator = Navigator::of(page))
            navigator->pop();
    });
    row->addWidget(back);
    row->addWidget(label(title, QStringLiteral("heading"), header));
    // The stretch comes last here, so whatever the caller adds to the returned row lands at the
    // right edge.
    row->addStretch();
    static_cast<QVBoxLayout*>(page->layout())->addWidget(header);
    return row;
}

// The flag picks between two looks: true gives green tags and a single elided line, false gives
// orange tags and a description wrapped over up to three lines.
QWidget* scriptCard(const ScriptModel& script, bool oneLineDescription, QWidget* parent) {
    QFrame* frame = card(parent);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    auto* icon = new QLabel(frame);
    icon->setFixedSize(56, 56);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: #FFF3E0; border-radius: 12px;"));
    icon->setPixmap(glyphPixmap(Glyph::puzzle, 28, ThemeColors::primary));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(label(script.name, QStringLiteral("heading"), frame));
    column->addWidget(
        label(QStringLiteral("创作者: ") + script.creatorName, QStringLiteral("secondary"), frame));
    if (!script.tags.isEmpty()) {
        auto* tags = new QHBoxLayout;
        // At most three tags are shown; mid() returns the whole list when it is shorter.
        for (const QString& tag : script.tags.mid(0, 3))
            tags->addWidget(chip(tag, oneLineDescription ? QColor(0x05, 0x96, 0x69) : ThemeColors::primary,
                                 oneLineDescription ? QColor(0xEC, 0xFD, 0xF5) : QColor(0xFF, 0xF3, 0xE0),
                                 frame));
        tags->addStretch();
        column->addLayout(tags);
    }
    auto* description = label(script.description, QStringLiteral("secondary"), frame);
    if (oneLineDescription) {
        // The text is cut for a fixed 600 pixels, not for the label's real width, so it does not
        // change when the window is resized.
        description->setText(description->fontMetrics().elidedText(script.description, Qt::ElideRight, 600));
    } else {
        description->setWordWrap(true);
        // Room for three lines plus 2 pixels of slack: with a line spacing of 16 the limit is 50
        // pixels.
        description->setMaximumHeight(description->fontMetrics().lineSpacing() * 3 + 2);
    }
    column->addWidget(description);
    auto* updated = new QHBoxLayout;
    auto* clock = new QLabel(frame);
    clock->setPixmap(LucideIcons::render(LucideIcons::clock(ThemeColors::muted, 14), 14, ThemeColors::muted));
    updated->addWidget(clock);
    updated->addWidget(
        label(QStringLiteral("最后更新: ") + script.updatedAt.toString(QStringLiteral("yyyy-MM-dd")),
              QStringLiteral("secondary"), frame));
    updated->addStretch();
    column->addLayout(updated);
    row->addLayout(column, 1);
    return frame;
}

// The assistant's card at the top of a purchase page follows the script it shows: the stand-in shown
// while the detail loads is replaced once the detail arrives.
void showScriptCard(QWidget*& shown, QString& shownKey, const ScriptModel& script, bool oneLineDescription,
                    QWidget* body) {
    // The key holds the id and the fields scriptCard() displays. A field newly added to the card
    // must be added here too, or a change in it alone will leave the old card on screen.
    const QString key = QStringList{script.id,
                                    script.name,
                                    script.creatorName,
                                    script.description,
                                    script.tags.join(QLatin1Char(',')),
                                    script.updatedAt.toString(Qt::ISODate)}
                            .join(QLatin1Char('\n'));
    // On the first call nothing is shown yet, so the card is built whatever the key says. Later
    // calls with the same content return here, which makes it cheap to call this from render().
    if (shown && key == shownKey)
        return;
    shownKey = key;
    QWidget* fresh = scriptCard(script, oneLineDescription, body);
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    if (shown) {
        // replaceWidget() puts the new card in the old one's position and gives back the old
        // layout item, which the caller owns. Deleting that item does not delete the old card, so
        // the card is released separately.
        delete column->replaceWidget(shown, fresh);
        shown->deleteLater();
    } else {
        // Index 0 keeps the card on top even if the column already has other content.
        column->insertWidget(0, fresh);
    }
    shown = fresh;
}

QWidget* notesCard(const QList<QPair<QString, QString>>& notes, bool sideBySide, QWidget* parent) {
    QFrame* frame = card(parent);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 16, 20, 16);
    column->addWidget(label(QStringLiteral("购买须知"), QStringLiteral("fieldLabel"), frame));
    // The two layout classes are unrelated pointer types to the conditional operator, so one
    // branch is cast to their common base to give the expression a type.
    QBoxLayout* items = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    for (const auto& [mark, text] : notes)
        items->addWidget(label(mark + QLatin1Char(' ') + text, QStringLiteral("secondary"), frame));
    // In a row, the stretch takes the spare width and keeps the notes together on the left; a
    // column does not need it.
    if (sideBySide)
        items->addStretch();
    column->addLayout(items);
    return frame;
}

// With no method selected yet the label falls back to Alipay.
QString methodLabel(const PaymentFields& fields) {
    return fields.selectedMethod && fields.selectedMethod->isWechat() ? QStringLiteral("微信")
                                                                      : QStringLiteral("支付宝");
}

// A missing auth service or a signed-out user counts as not being a member, so such users also get
// the combined offer.
bool isMember(const AppContext& context) {
    const Auth* auth = context.services.auth;
    return auth && auth->state().user && auth->state().user->isMember;
}

// For a user who is not a member yet: buy the membership together with this assistant.
QWidget* comboOffer(const QString& assistantId, QWidget* parent) {
    QFrame* frame = card(parent);
    frame->setObjectName(QStringLiteral("ComboOffer"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(20, 14, 20, 14);
    row->addWidget(iconLabel(glyphPixmap(Glyph::sparkles, 20, ThemeColors::primary), frame));
    row->addWidget(label(QStringLiteral("开通会员可享购买辅助折扣，会员与辅助可一次付清"),
                         QStringLiteral("secondary"), frame),
                   1);
    auto* offer = new QPushButton(QStringLiteral("开通会员一起购买"), frame);
    offer->setProperty("role", "secondary");
    offer->setCursor(Qt::PointingHandCursor);
    // The id is captured by value because the parameter is a reference that may be gone by the
    // time of the click.
    QObject::connect(offer, &QPushButton::clicked, frame, [frame, assistantId] {
        // The combined purchase takes this page's place; going back leaves both.
        if (Navigator* navigator = Navigator::of(frame))
            navigator->replace(QStringLiteral("/combo-purchase"), assistantId);
    });
    row->addWidget(offer);
    return frame;
}

// A plan of the combined purchase: name, large price, period, the eligibility line, the check badge.
class ComboPlanButton : public QAbstractButton {
public:
    // The button keeps its own copy of the plan and a selection fixed at construction. Choosing
    // another plan becomes visible when renderPlans() creates new buttons, not by updating these.
    ComboPlanButton(const MembershipPlan& plan, bool selected, QWidget* parent)
        : QAbstractButton(parent)
        , m_plan(plan)
        , m_selected(selected) {
        setFixedSize(180, 116);
        setCursor(Qt::PointingHandCursor);
        setText(plan.name);
        setAccessibleName(QStringLiteral("%1 ¥%2/%3")
                              .arg(plan.name, plan.priceDisplay(), membershipPeriodSuffix(plan.type)));
        // The checked state exposes the selection to Qt and accessibility tools. Painting reads
        // m_selected instead, because a click toggles the checked state by itself.
        setCheckable(true);
        setChecked(selected);
        // Colours are read from the theme while painting, so a repaint is enough to follow a theme
        // switch.
        connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& colors = Theme::instance().colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = ThemeColors::primary;
        // The alpha is out of 255: the tint is twice as strong in the dark theme, 40 against 20.
        tint.setAlpha(Theme::instance().isDark() ? 40 : 20);
        p.setBrush(m_selected ? QBrush(tint) : QBrush(colors.surface));
        p.setPen(QPen(m_selected ? ThemeColors::primary : colors.border, m_selected ? 2 : 1));
        // The outline is inset by one pixel because a pen is centred on its path: the 2 pixel
        // border of a selected plan would otherwise be clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        if (m_selected) {
            p.setBrush(ThemeColors::primary);
            p.setPen(Qt::NoPen);
            // At the fixed width of 180 the circle starts at x = 154 and ends 6 pixels from the
            // right edge. The 14 pixel check mark starts 3 pixels further in, at 157 and 9, which
            // centres it in the 20 pixel circle.
            p.drawEllipse(QRectF(width() - 26, 6, 20, 20));
            p.drawPixmap(QPointF(width() - 23, 9), glyphPixmap(Glyph::check, 14, Qt::white));
        }
        QFont font = p.font();
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        p.setPen(colors.text);
        p.drawText(QRect(16, 12, width() - 40, 22), Qt::AlignLeft | Qt::AlignVCenter, m_plan.name);
        font.setPixelSize(24);
        p.setFont(font);
        p.setPen(kRed);
        const QString price = QStringLiteral("¥") + m_plan.priceDisplay();
        p.drawText(QRect(16, 40, width() - 32, 32), Qt::AlignLeft | Qt::AlignVCenter, price);
        // The width is measured while the font is still the large bold one, since the period is
        // placed right behind the price. A price 60 pixels wide puts the period at x = 16 + 60 + 2
        // = 78.
        const int priceWidth = QFontMetrics(font).horizontalAdvance(price);
        font.setPixelSize(12);
        font.setBold(false);
        p.setFont(font);
        p.setPen(colors.secondaryText);
        p.drawText(QRect(16 + priceWidth + 2, 48, 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("/") + membershipPeriodSuffix(m_plan.type));
        p.drawPixmap(QPointF(16, 85), glyphPixmap(Glyph::check, 14, kGreen));
        p.drawText(QRect(34, 80, width() - 40, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("获得购买辅助资格"));
    }

private:
    MembershipPlan m_plan;
    bool m_selected;
};

// The page's body: a scroll area whose content is centred and at most `maxWidth` wide.
QVBoxLayout* scrollBody(QWidget* page, int maxWidth, QWidget** bodyOut) {
    auto* scroll = new QScrollArea(page);
    // The content follows the width of the viewport, so the maximum width set on the body below
    // decides when it stops growing.
    scroll->setWidgetResizable(true);
    // The stretch factor gives the scroll area all the height the header leaves over.
    static_cast<QVBoxLayout*>(page->layout())->addWidget(scroll, 1);
    auto* outer = new QWidget(scroll);
    outer->setObjectName(QStringLiteral("PageBackground"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(24, 16, 24, 24);
    auto* body = new QWidget(outer);
    body->setMaximumWidth(maxWidth);
    centre->addWidget(body, 1);
    scroll->setWidget(outer);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    *bodyOut = body;
    return column;
}

} // namespace

// The column stays empty until setScript() is called. The callback may be empty; the click handler
// checks it.
PurchaseDurationCard::PurchaseDurationCard(std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent)
    , m_onSelect(std::move(onSelect))
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
}

void PurchaseDurationCard::setScript(const ScriptModel& script, int selectedDays) {
    // The signature joins the selected days with the days and price of each option: 30 selected,
    // with 7 days at 9.9 and 30 days at 29.9, gives "30|7:9.9|30:29.9". It is never empty, so the
    // first call gets past the comparison with a signature that is still empty.
    QString signature = QString::number(selectedDays);
    for (const PriceOption& o : script.priceOptions)
        signature += QStringLiteral("|%1:%2").arg(o.days).arg(o.price);
    if (signature == m_signature)
        return;
    m_signature = signature;
    clearLayout(m_column);
    m_column->addWidget(label(QStringLiteral("选择使用时长:"), QStringLiteral("fieldLabel"), this));
    // Without options the card says so instead of showing a heading above an empty row.
    if (script.priceOptions.isEmpty()) {
        m_column->addWidget(label(QStringLiteral("暂无可选时长"), QStringLiteral("secondary"), this));
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const PriceOption& option : script.priceOptions) {
        QString text = QStringLiteral("%1天   ¥%2").arg(option.days).arg(priceOneDecimal(option.price));
        if (option.discount)
            text += QStringLiteral("   省¥") + priceOneDecimal(*option.discount);
        // The filled or hollow circle is part of the visible text only; the accessible name set
        // below leaves it out.
        auto* button = new QPushButton(
            (option.days == selectedDays ? QStringLiteral("● ") : QStringLiteral("○ ")) + text, this);
        button->setAccessibleName(text);
        button->setProperty("role", "secondary");
        button->setCursor(Qt::PointingHandCursor);
        if (option.days == selectedDays)
            button->setStyleSheet(QStringLiteral("border: 2px solid #FF8F00; color: #FF8F00;"));
        // The number is copied because the click comes long after the loop's reference to the
        // option has ended.
        const int days = option.days;
        // A click only reports the choice. The mark moves once the owner calls setScript() again
        // with the new selection.
        connect(button, &QPushButton::clicked, this, [this, days] {
            if (m_onSelect)
                m_onSelect(days);
        });
        row->addWidget(button);
    }
    row->addStretch();
    m_column->addLayout(row);
}

PurchasePaymentBlock::PurchasePaymentBlock(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions)) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    QFrame* box = card(this);
    frame->addWidget(box);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // This layout stays empty until the first setFields(), which fills it with a loading row, an
    // error row or the selector.
    m_methods = new QVBoxLayout;
    column->addLayout(m_methods);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(156,163,175,0.4);"));
    column->addWidget(divider);
    // The callbacks are taken from m_actions because the constructor's parameter has already been
    // moved from.
    m_status = new PaymentStatusSection(
        {m_actions.purchase, m_actions.cancel, m_actions.retry, m_actions.reopen}, box);
    column->addWidget(m_status);
}

void PurchasePaymentBlock::setFields(const PaymentFields& p, const QString& priceText,
                                     const QString& purchaseLabel) {
    // Only the loading flag and the error text decide which of the three contents is shown. The
    // methods themselves are left out, because the selector receives them through setMethods()
    // without being rebuilt.
    const QString signature =
        QStringLiteral("%1|%2").arg(p.isLoadingMethods).arg(p.loadMethodsError.value_or(QString()));
    if (signature != m_signature) {
        m_signature = signature;
        clearLayout(m_methods);
        // Clearing the layout takes the selector with it, so the pointer is reset first. It stays
        // null while loading or after an error, and the check further down relies on that.
        m_selector = nullptr;
        // New widgets belong to the card that contains the status section, not to this outer
        // widget.
        QWidget* parent = m_status->parentWidget();
        if (p.isLoadingMethods) {
            auto* row = new QHBoxLayout;
            row->addWidget(new Spinner(parent, 18));
            row->addWidget(label(QStringLiteral("正在加载支付方式..."), QStringLiteral("secondary"), parent));
            row->addStretch();
            m_methods->addLayout(row);
        } else if (p.loadMethodsError) {
            m_methods->addWidget(methodsErrorRow(*p.loadMethodsError, m_actions.retryMethods, parent));
        } else {
            m_methods->addWidget(label(QStringLiteral("支付方式"), QStringLiteral("fieldLabel"), parent));
            m_selector = new PaymentMethodSelector(m_actions.selectMethod, parent);
            m_methods->addWidget(m_selector);
        }
    }
    // This runs on each call, including the one that has just created the selector, so a changed
    // selection shows up even when the signature is the same.
    if (m_selector)
        m_selector->setMethods(p.availableMethods, p.selectedMethod);
    PaymentStatusSection::View view;
    view.status = p.status;
    view.qrText = p.qrCodeUrl;
    view.mode = p.payMode;
    view.errorMessage = p.errorMessage;
    view.priceText = priceText;
    view.purchaseLabel = purchaseLabel;
    view.methodLabel = methodLabel(p);
    // Reopening is offered only when the page supplied a callback for it: the script page passes
    // nullptr, the combined page passes browserPay().
    view.canReopen = bool(m_actions.reopen);
    m_status->setView(view);
}

// The page works on a purchase object obtained from createPurchase(), whereas ComboPurchasePage
// uses a reference to one that exists before the page does.
ScriptPurchasePage::ScriptPurchasePage(AppContext& context, CommerceServices& commerce,
                                       const QString& assistantId, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_purchase(commerce.createPurchase()) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* header = pageHeader(this, QStringLiteral("购买辅助"));
    m_headerPrice = priceLabel(QString(), 20, this);
    header->addWidget(m_headerPrice);
    QVBoxLayout* body = scrollBody(this, 960, &m_body);
    body->addWidget(new Spinner(m_body, 28), 0, Qt::AlignHCenter);
    body->addStretch();

    // The reset comes before the connection, so a change it signals does not reach render().
    m_purchase->resetPayment();
    connect(m_purchase.get(), &Purchase::changed, this, &ScriptPurchasePage::render);
    QPointer<ScriptPurchasePage> self(this);
    CommerceServices* services = &commerce;
    // The lambda captures nothing and takes its values as parameters: a coroutine keeps copies of
    // its parameters across co_await, while captures would be lost with the temporary lambda. The
    // services pointer is not guarded and must outlive the load.
    [](QPointer<ScriptPurchasePage> page, CommerceServices* services, QString id) -> QCoro::Task<> {
        const CommerceServices::PurchaseScript loaded = co_await services->loadScriptForPurchase(id);
        // The user may have left during the load, in which case the guarded pointer is null and
        // the result is dropped.
        if (page)
            page->m_purchase->setScript(loaded.script, loaded.loaded);
    }(self, services, assistantId);
}

ScriptPurchasePage::~ScriptPurchasePage() = default;

void ScriptPurchasePage::render() {
    const PurchaseState& state = m_purchase->state();
    // Until a script is set the spinner from the constructor stays in place.
    if (!state.script)
        return;
    const double price = m_purchase->selectedPrice();
    m_headerPrice->setText(QStringLiteral("¥") + priceOneDecimal(price));
    // The script card pointer also tells whether the page has been built. The branch runs once: it
    // clears the spinner and stretch, and showScriptCard() then sets the pointer.
    if (!m_scriptCard) {
        auto* column = static_cast<QVBoxLayout*>(m_body->layout());
        clearLayout(column);
        showScriptCard(m_scriptCard, m_scriptCardKey, *state.script, false, m_body);
        QFrame* durationBox = card(m_body);
        auto* durationColumn = new QVBoxLayout(durationBox);
        durationColumn->setContentsMargins(20, 16, 20, 16);
        m_durations =
            new PurchaseDurationCard([this](int days) { m_purchase->selectDuration(days); }, durationBox);
        durationColumn->addWidget(m_durations);
        column->addWidget(durationBox);
        column->addWidget(notesCard({{QStringLiteral("⚠️"), QStringLiteral("从购买时开始计算有效期")},
                                     {QStringLiteral("✓"), QStringLiteral("有效期内可无限次使用")},
                                     {QStringLiteral("✓"), QStringLiteral("到期后需续费购买")}},
                                    false, m_body));
        Purchase* purchase = m_purchase.get();
        // The callbacks are matched to the fields of Actions by position, so their order matters.
        // Retrying after a failure resets the payment, while the last callback reloads the list of
        // payment methods.
        m_payment = new PurchasePaymentBlock(
            {[purchase](const PaymentMethodItem& m) { purchase->selectPaymentMethod(m); },
             [purchase] { purchase->createOrderAndPay(); }, [purchase] { purchase->cancelPayment(); },
             [purchase] { purchase->resetPayment(); }, nullptr,
             [purchase] { purchase->flow().loadPaymentMethods(); }},
            m_body);
        column->addWidget(m_payment);
        // Membership is checked once, when the page is built; a later change does not add or
        // remove the offer.
        if (!isMember(m_context))
            column->addWidget(comboOffer(state.script->id, m_body));
        column->addStretch();
    }
    // Right after building, this finds the same key and does nothing. On later calls it swaps in a
    // card whose content has changed.
    showScriptCard(m_scriptCard, m_scriptCardKey, *state.script, false, m_body);
    m_durations->setScript(*state.script, state.selectedDurationDays);
    m_payment->setFields(state.payment, QStringLiteral("¥") + priceWholeOrTwo(price),
                         QStringLiteral("立即购买"));

    // The previous status is remembered because render() can run many times while the payment
    // stays paid. Only the step into paid may show the message and go back, or further pages would
    // be popped.
    const auto previous = PurchaseStatus(m_previousStatus);
    m_previousStatus = int(state.payment.status);
    if (state.payment.status == PurchaseStatus::paid && previous != PurchaseStatus::paid) {
        QPointer<ScriptPurchasePage> self(this);
        // The page may be destroyed by pop(), so that must not happen while render() is still
        // running. The timer is dropped if the page goes away first.
        QTimer::singleShot(0, this, [self] {
            ToastHelper::showSuccess(QStringLiteral("购买成功，有效期已更新"));
            if (self)
                if (Navigator* navigator = Navigator::of(self))
                    navigator->pop();
        });
    }
}

ComboPurchasePage::ComboPurchasePage(AppContext& context, CommerceServices& commerce,
                                     const QString& assistantId, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_commerce(commerce)
    , m_purchase(commerce.comboPurchase()) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pageHeader(this, QStringLiteral("开通会员并购买辅助"));
    QVBoxLayout* body = scrollBody(this, 800, &m_body);
    body->addWidget(new Spinner(m_body, 28), 0, Qt::AlignHCenter);
    body->addStretch();
    MembershipPlans& plans = commerce.membershipPlans();
    // Plans that are already there are reused and a running load is left alone. A new request is
    // made only after an error or when the list is empty.
    if (!plans.state().isLoading && (plans.state().error || plans.state().plans.isEmpty()))
        plans.refresh();
    // The purchase object may still carry the status of an earlier visit. Taking it as the
    // starting point keeps render() from reporting an old result as new.
    m_previousStatus = int(m_purchase.state().payment.status);
    connect(&m_purchase, &ComboPurchase::changed, this, &ComboPurchasePage::render);
    connect(&plans, &MembershipPlans::changed, this, &ComboPurchasePage::render);
    QPointer<ComboPurchasePage> self(this);
    m_purchase.flow().ensurePaymentMethods();
    // A QCoro task starts running at once, so the reset happens before the constructor returns and
    // clears what an earlier visit left behind. The part after co_await runs later and has to
    // check the page again.
    [](QPointer<ComboPurchasePage> page, CommerceServices* services, QString id) -> QCoro::Task<> {
        if (page)
            page->m_purchase.reset();
        const CommerceServices::PurchaseScript loaded = co_await services->loadScriptForPurchase(id);
        if (!page)
            co_return;
        // The flag is set before setScript(), because a signal sent from there would otherwise be
        // ignored by render(). The direct call to render() afterwards builds the page even if no
        // signal came.
        page->m_loaded = true;
        page->m_purchase.setScript(loaded.script, loaded.loaded);
        page->render();
    }(self, &commerce, assistantId);
}

void ComboPurchasePage::renderPlans() {
    const MembershipPlansState& plans = m_commerce.membershipPlans().state();
    const int selected = m_purchase.state().selectedPlanIndex;
    // The selected index is part of the signature because the plan buttons cannot change their
    // selection: picking another plan gives a new signature and so new buttons.
    QString signature =
        QStringLiteral("%1|%2|%3").arg(plans.isLoading).arg(plans.error.value_or(QString())).arg(selected);
    for (const MembershipPlan& plan : plans.plans)
        signature += plan.id;
    if (signature == m_plansSignature)
        return;
    m_plansSignature = signature;
    clearLayout(m_plans);
    QWidget* parent = m_plans->parentWidget();
    m_plans->addWidget(label(QStringLiteral("选择会员套餐"), QStringLiteral("fieldLabel"), parent));
    // Loading is tested first, so during a reload the spinner replaces an earlier error or list.
    // Both early returns leave the heading in place above their content.
    if (plans.isLoading) {
        m_plans->addWidget(new Spinner(parent, 22));
        return;
    }
    if (plans.error) {
        auto* error = label(*plans.error, {}, parent);
        error->setStyleSheet(QStringLiteral("color: #EF4444;"));
        m_plans->addWidget(error);
        auto* retry = new QPushButton(QStringLiteral("重试"), parent);
        retry->setProperty("role", "secondary");
        connect(retry, &QPushButton::clicked, this, [this] { m_commerce.membershipPlans().refresh(); });
        m_plans->addWidget(retry, 0, Qt::AlignLeft);
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (int i = 0; i < plans.plans.size(); ++i) {
        auto* button = new ComboPlanButton(plans.plans.at(i), i == selected, parent);
        // The plan is passed on by its position in the list. The plan ids in the signature cause
        // new buttons, with new positions, when the list changes.
        connect(button, &QAbstractButton::clicked, this, [this, i] { m_purchase.selectPlan(i); });
        row->addWidget(button);
    }
    row->addStretch();
    m_plans->addLayout(row);
}

void ComboPurchasePage::render() {
    const ComboPurchaseState& state = m_purchase.state();
    // The shared purchase object may signal before this page's own load has finished, so having a
    // script is not enough; m_loaded confirms that the load is done.
    if (!m_loaded || !state.script)
        return;
    if (!m_scriptCard) {
        auto* column = static_cast<QVBoxLayout*>(m_body->layout());
        clearLayout(column);
        showScriptCard(m_scriptCard, m_scriptCardKey, *state.script, true, m_body);
        QFrame* planBox = card(m_body);
        // The layout is installed on the card, which is how renderPlans() finds the parent for the
        // widgets it creates. This must exist before renderPlans() is called below.
        m_plans = new QVBoxLayout(planBox);
        m_plans->setContentsMargins(20, 16, 20, 16);
        column->addWidget(planBox);
        QFrame* durationBox = card(m_body);
        m_durationBox = durationBox;
        auto* durationColumn = new QVBoxLayout(durationBox);
        durationColumn->setContentsMargins(20, 16, 20, 16);
        durationColumn->addWidget(
            label(QStringLiteral("选择辅助时长"), QStringLiteral("fieldLabel"), durationBox));
        m_durations =
            new PurchaseDurationCard([this](int days) { m_purchase.selectDuration(days); }, durationBox);
        durationColumn->addWidget(m_durations);
        column->addWidget(durationBox);
        column->addWidget(notesCard({{QStringLiteral("⚠️"), QStringLiteral("从购买时开始计算有效期")},
                                     {QStringLiteral("✓"), QStringLiteral("有效期内可无限次使用")},
                                     {QStringLiteral("✓"), QStringLiteral("到期后需续费购买")},
                                     {QStringLiteral("✓"), QStringLiteral("同时开通会员")}},
                                    true, m_body));
        ComboPurchase* purchase = &m_purchase;
        // Unlike on the script page, the reopen callback is filled in, so a payment in the browser
        // can be opened again.
        m_payment = new PurchasePaymentBlock(
            {[purchase](const PaymentMethodItem& m) { purchase->selectPaymentMethod(m); },
             [purchase] { purchase->createOrderAndPay(); }, [purchase] { purchase->cancelPayment(); },
             [purchase] { purchase->reset(); }, [purchase] { purchase->browserPay(); },
             [purchase] { purchase->flow().loadPaymentMethods(); }},
            m_body);
        column->addWidget(m_payment);
        column->addStretch();
    }
    showScriptCard(m_scriptCard, m_scriptCardKey, *state.script, true, m_body);
    renderPlans();
    // A free script needs no choice of duration. The box is hidden rather than removed, so it
    // keeps its place and can come back if the script changes.
    m_durationBox->setVisible(!state.script->isFree);
    m_durations->setScript(*state.script, state.selectedDurationDays);
    m_payment->setFields(state.payment, QStringLiteral("¥") + priceWholeOrTwo(m_purchase.totalPrice()),
                         state.payment.selectedIsBrowser() ? QStringLiteral("前往支付")
                                                           : QStringLiteral("立即支付"));

    // Both checks below compare with the same earlier status, so it is read before being
    // overwritten.
    const auto previous = PurchaseStatus(m_previousStatus);
    m_previousStatus = int(state.payment.status);
    QPointer<ComboPurchasePage> self(this);
    if (state.payment.status == PurchaseStatus::paid && previous != PurchaseStatus::paid) {
        QTimer::singleShot(0, this, [self] {
            ToastHelper::showSuccess(QStringLiteral("购买成功"));
            if (self)
                if (Navigator* navigator = Navigator::of(self))
                    navigator->pop();
        });
    }
    if (state.payment.status == PurchaseStatus::failed && previous != PurchaseStatus::failed) {
        // The message is copied now, because the state may have changed by the time the timer
        // fires. Without an error text a general one is used.
        const QString message = state.payment.errorMessage.value_or(QStringLiteral("支付失败，请重试"));
        QTimer::singleShot(0, this, [message] { ToastHelper::showError(message); });
    }
    const MembershipPlansState& plans = m_commerce.membershipPlans().state();
    const PaymentFields& p = state.payment;
    // The first order is created without a click so that a QR code can appear at once. This waits
    // until methods and plans have loaded and a QR method is selected. With a browser method
    // nothing is ordered here; if the user switches to a QR method while still idle, the next
    // render() creates the order.
    if (!m_initialOrderCreated && p.status == PurchaseStatus::idle && !p.hasPayment() &&
        !p.isLoadingMethods && p.selectedIsQr() && !plans.isLoading && !plans.plans.isEmpty()) {
        // The flag is set before the timer fires, so another render() in between cannot queue a
        // second order. It is not cleared here, so later orders come from the purchase button.
        m_initialOrderCreated = true;
        // Creating the order changes the very state that render() is reading and may signal again,
        // so it waits until this call has returned.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_purchase.createOrderAndPay();
        });
    }
}

} // namespace tarnwick
