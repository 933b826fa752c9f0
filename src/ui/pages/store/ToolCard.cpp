/*
 * Fills a base card with a script's description, creator, update time, price and buttons, and
 * turns clicks into signals. bind sets everything that depends on the script, while applyTheme
 * sets the label colours, so either can run again without the other. The buttons and the tap read
 * script() when they are used, which lets one card show different scripts in turn. The card adds
 * and buys nothing itself: the receiver of its signals does.
 */
#include "ui/pages/store/ToolCard.h"

#include "catalogue/PriceUtils.h"
#include "core/DateFormatter.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardParts.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace tarnwick {

ToolCard::ToolCard(QWidget* parent)
    : AssistCardBase(LucideIcons::gamepad2(24, ThemeColors::primary), parent) {
    setCursor(Qt::PointingHandCursor);
    m_description = new ElidedLabel(this, 2);
    m_description->setObjectName(QStringLiteral("CardDescription"));
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content()->addWidget(m_description);
    content()->addStretch();

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_creator = new ElidedLabel(this);
    m_creator->setObjectName(QStringLiteral("CardCreator"));
    footer->addWidget(m_creator, 1);
    m_updated = new QLabel(this);
    m_updated->setObjectName(QStringLiteral("CardUpdated"));
    footer->addWidget(m_updated);
    m_price = new QLabel(this);
    m_price->setObjectName(QStringLiteral("CardPrice"));
    footer->addWidget(m_price);
    content()->addLayout(footer);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_action = new CardButton(this, 48);
    m_action->setObjectName(QStringLiteral("CardAction"));
    buttons->addWidget(m_action, 1);
    m_buy = new CardButton(this, 48);
    m_buy->setObjectName(QStringLiteral("CardBuy"));
    m_buy->setContent(LucideIcons::creditCard(ThemeColors::primary, 16), QStringLiteral("购买"),
                      CardButton::Look::Outline);
    // Hidden until bind says whether the script can be bought.
    m_buy->setVisible(false);
    buttons->addWidget(m_buy);
    actions()->addLayout(buttons);
    connect(m_buy, &QPushButton::clicked, this, [this] { emit purchaseRequested(script()); });
    // One button with two meanings: m_inMyList from the latest bind decides at the click, so
    // binding again needs no new connection.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_inMyList)
            emit showMineRequested();
        else
            emit addRequested(script());
    });
    applyTheme();
}

// The free flag wins over any stored price. A lowest price of exactly 0 on a script not marked
// free shows the "查看详情" text instead of a zero price; any other value, such as 12.5, goes through
// formatPrice behind the currency sign.
QString ToolCard::priceText(const ScriptModel& script) {
    if (script.isFree)
        return QStringLiteral("免费");
    const double lowest = PriceUtils::getLowestPrice(script);
    if (lowest == 0.0)
        return QStringLiteral("查看详情");
    return QStringLiteral("¥") + PriceUtils::formatPrice(lowest);
}

// Each part is written on every call, so nothing stays from the script shown before: an invalid
// update time, for example, sets an empty text and does not leave the old one standing.
void ToolCard::bind(const ScriptModel& script, bool inMyList, bool canBuy) {
    m_inMyList = inMyList;
    m_buy->setVisible(canBuy);
    bindScript(script);
    m_description->setFullText(script.description);
    m_creator->setFullText(script.creatorName);
    m_updated->setText(script.updatedAt.isValid() ? DateFormatter::formatRelativeTime(script.updatedAt)
                                                  : QString());
    m_price->setText(priceText(script));
    if (inMyList)
        m_action->setContent(CardIcons::chevronRight(ThemeColors::primary), QStringLiteral("查看我的辅助"),
                             CardButton::Look::Outline);
    else
        m_action->setContent(LucideIcons::plus(16), QStringLiteral("添加到我的辅助"),
                             CardButton::Look::Primary);
}

void ToolCard::applyTheme() {
    AssistCardBase::applyTheme();
    // A call made before the labels exist gets the base styling only. Testing one label is enough,
    // because the constructor creates them all and then calls this itself.
    if (!m_description)
        return;
    const ThemeColors& c = Theme::instance().colors();
    m_description->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(c.secondaryText)));
    m_creator->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(c.secondaryText)));
    m_updated->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(c.secondaryText)));
    m_price->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(cssColor(ThemeColors::primary)));
}

// A tap is a left-button release inside the card, so dragging out before letting go cancels it.
// The base class gets the event in either case.
void ToolCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(script());
    AssistCardBase::mouseReleaseEvent(event);
}

QMenu* ToolCard::buildContextMenu() {
    auto* menu = new QMenu(this);
    // Each request builds a new menu, which deletes itself on closing; without this, closed menus
    // would pile up as children of the card.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The card may be bound to another script while the menu is open, so the entries act on a copy
    // taken when it was built.
    const ScriptModel current = script();
    menu->addAction(LucideIcons::toIcon(LucideIcons::download(16), 16, ThemeColors::muted),
                    QStringLiteral("下载辅助"), this, [this, current] { emit downloadRequested(current); });
    menu->addAction(LucideIcons::toIcon(LucideIcons::star(16), 16, ThemeColors::muted),
                    QStringLiteral("收藏辅助"), this, [this, current] { emit favouriteRequested(current); });
    menu->addAction(LucideIcons::toIcon(LucideIcons::share2(16), 16, ThemeColors::muted),
                    QStringLiteral("分享辅助"), this, [this, current] { emit shareRequested(current); });
    menu->addSeparator();
    // A plain menu entry cannot have a colour of its own: the report entry is a red flat button.
    auto* report = new QWidgetAction(menu);
    report->setText(QStringLiteral("举报辅助"));
    auto* button = new QPushButton(
        LucideIcons::toIcon(CardIcons::circleAlert(ThemeColors::error, 16), 16, ThemeColors::error),
        QStringLiteral("举报辅助"), menu);
    button->setAccessibleName(QStringLiteral("举报辅助"));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "text-align: left; padding: 4px 12px; min-height: 24px; }"
                                         "QPushButton:hover { background: rgba(239,68,68,0.10); }")
                              .arg(cssColor(ThemeColors::error)));
    // The action takes ownership of the button here.
    report->setDefaultWidget(button);
    QPointer<QMenu> guard(menu);
    // A button inside a widget action does not close the menu when clicked, as a plain entry
    // would, so the handler closes it first. The guard is null if the menu is already gone, and
    // the report still goes out with the copied script.
    connect(button, &QPushButton::clicked, this, [this, current, guard] {
        if (guard)
            guard->close();
        emit reportRequested(current);
    });
    menu->addAction(report);
    return menu;
}

// popup returns at once and leaves the menu open, so the menu cannot be a local object and has to
// manage its own lifetime. It takes screen coordinates, hence globalPos. Accepting the event keeps
// it from reaching the parent widget.
void ToolCard::contextMenuEvent(QContextMenuEvent* event) {
    buildContextMenu()->popup(event->globalPos());
    event->accept();
}

} // namespace tarnwick
