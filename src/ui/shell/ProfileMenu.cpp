/*
 * Lays a transparent widget over the whole window with the account panel inside it, placed under
 * its trigger button. Each opening moves the layer into the trigger's window, rebuilds the panel
 * from the current auth state and theme, shows it and then asks for fresh user data if enough time
 * has passed. While it is open, auth, theme and window size changes update it in place. The
 * actions in the panel close the menu before they navigate or open a dialog, except for copying
 * the user ID.
 */
#include "ui/shell/ProfileMenu.h"

#include "accounts/Auth.h"
#include "accounts/ContactFormat.h"
#include "core/Clock.h"
#include "core/DateFormatter.h"
#include "ui/account/AccountDialogParts.h"
#include "ui/account/AccountIcons.h"
#include "ui/account/ContactBindingDialogs.h"
#include "ui/account/LogoutConfirmDialog.h"
#include "ui/account/UserAvatarWidget.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// The parameters are taken by value because the coroutine keeps its own copies while it waits for
// the dialog; references could dangle by then. The menu itself is not needed any more, so the
// sign-out still runs if it has been deleted meanwhile.
QCoro::Task<> runLogoutConfirmation(QPointer<QWidget> host, std::function<void()> onLogout) {
    if (!host)
        co_return;
    const bool confirmed = co_await LogoutConfirmDialog::show(host);
    if (confirmed && onLogout)
        onLogout();
}

// The transparent background is appended to `style`, so a non-empty `style` must end with a
// semicolon.
QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    return label;
}

} // namespace

ProfileMenu::ProfileMenu(QAbstractButton* trigger, AppContext& context, std::function<void()> onLogout)
    : QWidget(trigger)
    , m_trigger(trigger)
    , m_context(context)
    , m_onLogout(std::move(onLogout))
    , m_panel(new QFrame(this)) {
    setObjectName(QStringLiteral("ProfileMenu"));
    hide();
    m_panel->setObjectName(QStringLiteral("ProfileMenuPanel"));
    m_panel->setAccessibleName(QStringLiteral("个人中心"));
    m_panel->setFixedWidth(kPanelWidth);
    auto* shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_panel->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);

    connect(trigger, &QAbstractButton::clicked, this, &ProfileMenu::toggle);
    // After the first opening the window is the parent, not the trigger, so the menu would outlive
    // its button without this connection.
    connect(trigger, &QObject::destroyed, this, &QObject::deleteLater);
    // A closed menu ignores changes because open() rebuilds the panel anyway.
    if (m_context.services.auth)
        connect(m_context.services.auth, &Auth::changed, this, [this] {
            if (isOpen())
                rebuild();
        });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        if (isOpen())
            rebuild();
    });
}

void ProfileMenu::toggle() {
    if (isOpen())
        close();
    else
        open();
}

void ProfileMenu::open() {
    if (!m_trigger)
        return;
    QWidget* host = m_trigger->window();
    // The menu starts as a child of the trigger and has to become a child of the window to cover
    // it. The resize filter moves along, so that only the current parent is watched. setParent()
    // also hides the widget, which is why show() must come later.
    if (parentWidget() != host) {
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(host);
        host->installEventFilter(this);
    }
    rebuild();
    place();
    show();
    raise();
    // Comes after show() so that a change signal caused by the refresh finds the menu open and
    // rebuilds it; the panel shows the known data until then.
    refreshIfDue();
}

void ProfileMenu::close() {
    hide();
}

void ProfileMenu::refreshIfDue() {
    Auth* auth = m_context.services.auth;
    if (!auth)
        return;
    const Clock& clock = m_context.services.clock ? *m_context.services.clock : Clock::system();
    const qint64 now = clock.nowMs();
    const qint64 throttle = m_context.services.timings.profileRefreshThrottle.count();
    // The first opening has no earlier time and always refreshes. With a throttle of 60000 ms and
    // a last refresh at 100000, an opening at 130000 is skipped, while one at 160000 refreshes
    // because the difference is no longer below the limit.
    if (m_lastRefreshMs && now - *m_lastRefreshMs < throttle)
        return;
    // Recorded before the call, so a refresh that fails also counts against the throttle.
    m_lastRefreshMs = now;
    auth->refreshUserInfo();
}

void ProfileMenu::place() {
    if (!parentWidget() || !m_trigger)
        return;
    setGeometry(parentWidget()->rect());
    m_panel->adjustSize();
    const QPoint corner =
        m_trigger->mapTo(parentWidget(), QPoint(m_trigger->width(), m_trigger->height() + 8));
    // Aligns the panel's right edge with the trigger's, 8 pixels below it, but keeps the left edge
    // at least 8 pixels inside the window. A trigger ending at x 1180 puts the panel at 860; one
    // ending at 300 would give -20, so 8 is used.
    m_panel->move(qMax(8, corner.x() - kPanelWidth), corner.y());
}

bool ProfileMenu::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends the resize event once the new size is set, so place() already reads the new
    // rectangle. The event is passed on, as the window needs it too.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isOpen())
        place();
    return QWidget::eventFilter(watched, event);
}

void ProfileMenu::mousePressEvent(QMouseEvent* event) {
    // Presses that the panel's children leave unhandled travel up to this layer, so the position
    // decides: empty space inside the panel keeps the menu open. The base handler is not called,
    // which would ignore the event and let the press go on to the window.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

// Looks for an exact name in the content built last, so it returns null before the first opening.
// Closing only hides the menu, and its buttons can still be found afterwards.
QPushButton* ProfileMenu::button(const QString& accessibleName) const {
    // The content of an earlier opening may still wait for its deletion; only the shown one counts.
    if (!m_content)
        return nullptr;
    for (QPushButton* candidate : m_content->findChildren<QPushButton*>())
        if (candidate->accessibleName() == accessibleName)
            return candidate;
    return nullptr;
}

void ProfileMenu::rebuild() {
    const ThemeColors& colors = Theme::instance().colors();
    m_panel->setStyleSheet(
        QStringLiteral(
            "QFrame#ProfileMenuPanel { background: %1; border: 1px solid %2; border-radius: 12px; }"
            "QPushButton#ProfileMenuItem { background: transparent; border: none; border-radius: 8px;"
            " padding: 0; text-align: left; }"
            "QPushButton#ProfileMenuItem:hover { background: %3; }"
            "QFrame#ProfileMenuDivider { background: %2; }")
            .arg(LucideIcons::colorText(colors.surface), LucideIcons::colorText(colors.border),
                 LucideIcons::colorText(colors.fieldFill)));
    if (m_content)
        m_content->deleteLater();
    m_content = new QWidget(m_panel);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildHeader(m_content));
    column->addWidget(buildMembershipCard(m_content));

    // Either branch yields a temporary copy whose lifetime the reference extends, so `user` stays
    // valid and unchanged through this method even if the auth state changes.
    const std::optional<UserModel>& user =
        m_context.services.auth ? m_context.services.auth->state().user : std::optional<UserModel>();
    const std::optional<QString> phone = user ? user->phone : std::nullopt;
    const std::optional<QString> email = user ? user->email : std::nullopt;
    // A missing number and an empty one both end up without a value, and the row then offers
    // binding instead of a number.
    const std::optional<QString> maskedPhone =
        phone && !phone->isEmpty() ? std::optional<QString>(ContactFormat::displayBoundPhone(*phone))
                                   : std::nullopt;
    // Masking can itself return no value; such an address is treated as not bound, both in the
    // row's text and in what the click handler passes on.
    const std::optional<QString> maskedEmail = email ? ContactFormat::maskBoundEmail(*email) : std::nullopt;
    auto* items = new QVBoxLayout;
    items->setSpacing(2);
    QPushButton* phoneItem = buildItem(m_content, AccountIcons::phone(18), QStringLiteral("我的手机号"),
                                       maskedPhone.value_or(QStringLiteral("绑定")));
    QPushButton* emailItem = buildItem(m_content, AccountIcons::mail(18), QStringLiteral("我的邮箱"),
                                       maskedEmail.value_or(QStringLiteral("绑定")));
    QPushButton* history =
        buildItem(m_content, AccountIcons::receipt(18), QStringLiteral("购买记录"), QString());
    items->addWidget(phoneItem);
    items->addWidget(emailItem);
    auto* divider = new QFrame(m_content);
    divider->setObjectName(QStringLiteral("ProfileMenuDivider"));
    divider->setFixedHeight(1);
    items->addWidget(divider);
    items->addWidget(history);
    column->addLayout(items);
    QPushButton* logout = AccountDialogParts::logoutButton(m_content);
    column->addWidget(logout);
    m_panel->layout()->addWidget(m_content);

    // The handlers capture copies, since the locals are gone by the time of a click. The dialog
    // gets the number as stored, not the masked text of the row. window() still finds the host
    // after close(), because hiding does not change the parent.
    connect(phoneItem, &QPushButton::clicked, this, [this, phone] {
        close();
        ContactBindingDialogs::openPhoneItem(window(), m_context.services, phone);
    });
    connect(emailItem, &QPushButton::clicked, this, [this, email, maskedEmail] {
        close();
        ContactBindingDialogs::openEmailItem(window(), m_context.services,
                                             maskedEmail ? email : std::nullopt);
    });
    connect(history, &QPushButton::clicked, this, &ProfileMenu::openPurchaseHistory);
    connect(logout, &QPushButton::clicked, this, &ProfileMenu::confirmLogout);
    place();
}

QWidget* ProfileMenu::buildHeader(QWidget* parent) {
    const std::optional<UserModel>& user =
        m_context.services.auth ? m_context.services.auth->state().user : std::optional<UserModel>();
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new UserAvatarWidget(24, 20, header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The name leads to the profile page.
    auto* name = new QPushButton(user ? user->username : QStringLiteral("用户"), header);
    name->setObjectName(QStringLiteral("ProfileMenuName"));
    name->setAccessibleName(name->text());
    name->setToolTip(QStringLiteral("个人中心"));
    name->setCursor(Qt::PointingHandCursor);
    name->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; min-height: 0;"
                       " font-size: 16px; font-weight: 700; text-align: left; }"
                       "QPushButton:hover { color: #FF8F00; }"));
    connect(name, &QPushButton::clicked, this, &ProfileMenu::openProfilePage);
    texts->addWidget(name, 0, Qt::AlignLeft);
    if (user) {
        const QString idText = QStringLiteral("ID: ") + user->id;
        auto* id = new QPushButton(idText, header);
        id->setObjectName(QStringLiteral("ProfileMenuId"));
        id->setAccessibleName(idText);
        id->setToolTip(QStringLiteral("复制用户ID"));
        id->setCursor(Qt::PointingHandCursor);
        id->setIcon(LucideIcons::toIcon(LucideIcons::chrome(QStringLiteral("copy"), 14), 14,
                                        Theme::instance().colors().secondaryText));
        id->setIconSize(QSize(14, 14));
        id->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0;"
                                         " min-height: 0; font-size: 12px; color: %1; text-align: left; }")
                              .arg(LucideIcons::colorText(Theme::instance().colors().secondaryText)));
        // Copied because `user` ends with this method, while the button can be clicked long after.
        const QString userId = user->id;
        connect(id, &QPushButton::clicked, this, [this, userId] { copyUserId(userId); });
        texts->addWidget(id, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);
    return header;
}

QWidget* ProfileMenu::buildMembershipCard(QWidget* parent) {
    const std::optional<UserModel>& user =
        m_context.services.auth ? m_context.services.auth->state().user : std::optional<UserModel>();
    // True only if a user is present, which is what allows the expiry line below to dereference
    // `user`. The flag alone decides the state shown; the expiry date is displayed but not
    // compared with the current time.
    const bool member = user && user->isMember;
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("MembershipCard"));
    // The fills are mostly transparent, with alpha 46 and 30 out of 255 (about 18 and 12 percent),
    // so the panel's light or dark surface shows through.
    card->setStyleSheet(
        QStringLiteral("QFrame#MembershipCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                       " stop:0 rgba(255, 183, 51, 46), stop:1 rgba(255, 143, 0, 30));"
                       " border: 1px solid rgba(255, 143, 0, 90); border-radius: 10px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->addWidget(
        plainLabel(QStringLiteral("会员状态"), QStringLiteral("font-size: 13px; font-weight: 600;"), card));
    top->addStretch();
    auto* star = new QLabel(card);
    star->setStyleSheet(QStringLiteral("background: transparent;"));
    star->setPixmap(LucideIcons::render(member ? LucideIcons::starFilled(14) : LucideIcons::star(14), 14,
                                        member ? ThemeColors::primary : ThemeColors::muted));
    top->addWidget(star);
    auto* state = plainLabel(member ? QStringLiteral("已开通") : QStringLiteral("未开通"),
                             QStringLiteral("font-size: 13px; font-weight: 600; color: %1;")
                                 .arg(member ? QStringLiteral("#FF8F00") : QStringLiteral("#9CA3AF")),
                             card);
    state->setObjectName(QStringLiteral("MembershipState"));
    top->addWidget(state);
    column->addLayout(top);
    if (member) {
        auto* expiry =
            plainLabel(QStringLiteral("有效期至: ") + DateFormatter::formatDate(user->memberExpireAt),
                       QStringLiteral("font-size: 12px;"), card);
        expiry->setObjectName(QStringLiteral("MembershipExpiry"));
        expiry->setProperty("role", "secondary");
        column->addWidget(expiry);
    }
    const QString action = member ? QStringLiteral("立即续费") : QStringLiteral("立即开通");
    auto* button = new QPushButton(action, card);
    button->setProperty("role", "primary");
    // button() finds this one by its name, which depends on the membership: a caller has to ask
    // for the renewal text for a member and the activation text otherwise.
    button->setAccessibleName(action);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(34);
    connect(button, &QPushButton::clicked, this, &ProfileMenu::openMembership);
    column->addWidget(button);
    return card;
}

QPushButton* ProfileMenu::buildItem(QWidget* parent, const QString& iconSvg, const QString& label,
                                    const QString& value) {
    // The button has no text of its own; its labels sit in a layout inside it. They leave mouse
    // presses unhandled, so a click anywhere on the row reaches the button. The accessible name
    // and description have to be set by hand for the same reason.
    auto* item = new QPushButton(parent);
    item->setObjectName(QStringLiteral("ProfileMenuItem"));
    item->setAccessibleName(label);
    item->setAccessibleDescription(value);
    item->setCursor(Qt::PointingHandCursor);
    // QPushButton derives its size hint from its own text and icon, both empty here, and not from
    // the inner layout, so the height is fixed.
    item->setFixedHeight(40);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    auto* icon = new QLabel(item);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    icon->setPixmap(LucideIcons::render(iconSvg, 18, Theme::instance().colors().secondaryText));
    row->addWidget(icon);
    row->addWidget(plainLabel(label, QStringLiteral("font-size: 14px;"), item), 1);
    if (!value.isEmpty()) {
        auto* shown = plainLabel(value, QStringLiteral("font-size: 13px; color: #FF8F00;"), item);
        shown->setObjectName(QStringLiteral("ProfileMenuValue"));
        row->addWidget(shown);
    }
    auto* arrow = new QLabel(item);
    arrow->setStyleSheet(QStringLiteral("background: transparent;"));
    arrow->setPixmap(LucideIcons::render(LucideIcons::chevronRight(16), 16, ThemeColors::muted));
    row->addWidget(arrow);
    return item;
}

void ProfileMenu::copyUserId(const QString& id) {
    // Copies the bare ID, without the prefix shown on the button.
    QGuiApplication::clipboard()->setText(id);
    ToastHelper::showSuccess(QStringLiteral("用户ID已复制"));
}

void ProfileMenu::openMembership() {
    close();
    // Replacing the route adds no history entry, so going back does not return to the page left
    // here. The old page is deleted later from the event loop, so this click handler can finish
    // even if the trigger goes away with that page. Without a navigator the menu just closes.
    if (m_context.navigator)
        m_context.navigator->replace(QStringLiteral("/membership"));
}

void ProfileMenu::openProfilePage() {
    close();
    if (m_context.navigator)
        m_context.navigator->replace(QStringLiteral("/profile"));
}

void ProfileMenu::openPurchaseHistory() {
    close();
    // Checked at the click, not when the panel was built, so a session that has ended since then
    // gets the sign-in hint. The history window comes from an optional callback; if it is not set,
    // a toast says so.
    if (!m_context.services.auth || !m_context.services.auth->state().isAuthenticated()) {
        ToastHelper::show(QStringLiteral("请先登录"));
        return;
    }
    if (m_context.services.showPurchaseHistory)
        m_context.services.showPurchaseHistory(window());
    else
        ToastHelper::show(QStringLiteral("功能开发中..."));
}

void ProfileMenu::confirmLogout() {
    close();
    QPointer<QWidget> host(window());
    std::function<void()> onLogout = m_onLogout;
    // The zero timer lets the click handler return and the menu disappear before the dialog opens.
    // With `host` as its context the call is dropped if the window is destroyed first, and the
    // lambda holds copies instead of `this` because the menu may be gone by then.
    QTimer::singleShot(0, host, [host, onLogout] { runLogoutConfirmation(host, onLogout); });
}

} // namespace tarnwick
