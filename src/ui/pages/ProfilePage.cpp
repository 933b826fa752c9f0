/*
 * Shows the signed-in user's account as a scrolling column of cards and starts the actions that
 * belong to it. The constructor builds every widget once, and render() later only changes texts
 * and visibility from the user held by Auth. Auth::changed leads to render(), while Theme::changed
 * leads to restyle(), which ends in render() as well. The binding actions are coroutines that wait
 * for a dialog and then ask Auth to reload the user, without writing to the labels themselves.
 */
#include "ui/pages/ProfilePage.h"

#include "accounts/Auth.h"
#include "accounts/ContactFormat.h"
#include "core/DateFormatter.h"
#include "ui/account/AccountDialogParts.h"
#include "ui/account/AccountIcons.h"
#include "ui/account/ContactBindingDialogs.h"
#include "ui/account/LogoutConfirmDialog.h"
#include "ui/account/UserAvatarWidget.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/VersionDialog.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/WindowStateListener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Returns a reference, so the empty value used when there is no Auth has to be static to outlive
// the call.
const std::optional<UserModel>& currentUser(const AppContext& context) {
    static const std::optional<UserModel> none;
    return context.services.auth ? context.services.auth->state().user : none;
}

// The object name ties the button to the ProfileSmallButton rule that restyle() writes.
QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = AccountDialogParts::linkButton(text, parent);
    button->setObjectName(QStringLiteral("ProfileSmallButton"));
    return button;
}

QLabel* textLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

} // namespace

// Creates the widgets without user data. The texts and the choice of visible buttons come from the
// restyle() call at the end.
ProfilePage::ProfilePage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the view, and scrolling starts when the cards need more
    // height than there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("PageBackground"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* heading = new QLabel(QStringLiteral("个人中心"), content);
    heading->setProperty("role", "heading");
    column->addWidget(heading);

    // The user.
    QVBoxLayout* userColumn = nullptr;
    // card() hands back the frame and, through the pointer, the layout to fill. The frame gets its
    // parent when it is added to the column. The other cards below are made the same way.
    QWidget* userCard = card(&userColumn);
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(16);
    userRow->addWidget(new UserAvatarWidget(32, 0, userCard));
    auto* userTexts = new QVBoxLayout;
    userTexts->setSpacing(4);
    m_name = textLabel(QString(), QStringLiteral("font-size: 18px; font-weight: 700;"), userCard);
    m_name->setObjectName(QStringLiteral("ProfileName"));
    m_id = new QLabel(userCard);
    m_id->setObjectName(QStringLiteral("ProfileId"));
    m_id->setProperty("role", "secondary");
    // The ID can be selected with the mouse, so the user can copy it.
    m_id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    userTexts->addWidget(m_name);
    userTexts->addWidget(m_id);
    userRow->addLayout(userTexts, 1);
    userColumn->addLayout(userRow);
    column->addWidget(userCard);

    // The membership.
    QVBoxLayout* memberColumn = nullptr;
    QWidget* memberCard = card(&memberColumn);
    auto* memberRow = new QHBoxLayout;
    memberRow->setSpacing(14);
    m_memberIcon = new QLabel(memberCard);
    // The side of 44 belongs to the 22 pixel radius set in render(): half the side makes the
    // background a circle.
    m_memberIcon->setFixedSize(44, 44);
    m_memberIcon->setAlignment(Qt::AlignCenter);
    memberRow->addWidget(m_memberIcon);
    auto* memberTexts = new QVBoxLayout;
    memberTexts->setSpacing(2);
    memberTexts->addWidget(textLabel(QStringLiteral("会员状态"),
                                     QStringLiteral("font-size: 15px; font-weight: 600;"), memberCard));
    m_memberLine = new QLabel(memberCard);
    m_memberLine->setObjectName(QStringLiteral("ProfileMemberLine"));
    memberTexts->addWidget(m_memberLine);
    // Stays empty here, because render() writes the date for members and hides the label for
    // others.
    m_memberExpiry = new QLabel(memberCard);
    m_memberExpiry->setProperty("role", "secondary");
    memberTexts->addWidget(m_memberExpiry);
    memberRow->addLayout(memberTexts, 1);
    m_renew = smallButton(QStringLiteral("立即续费"), memberCard);
    memberRow->addWidget(m_renew);
    memberColumn->addLayout(memberRow);
    column->addWidget(memberCard);

    // The contact bindings.
    QVBoxLayout* bindColumn = nullptr;
    QWidget* bindCard = card(&bindColumn);
    bindColumn->addWidget(textLabel(QStringLiteral("账号绑定"),
                                    QStringLiteral("font-size: 15px; font-weight: 600;"), bindCard));
    // Adds an icon, a caption, a stretch and a value label as one row. It returns the row so the
    // caller can append its own buttons to the right of the value, and stores the label through
    // the out parameter so that render() can reach it.
    const auto bindingRow = [bindCard, bindColumn](const QString& iconSvg, const QString& label,
                                                   QLabel** value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new QLabel(bindCard);
        icon->setPixmap(LucideIcons::render(iconSvg, 18, ThemeColors::primary));
        row->addWidget(icon);
        row->addWidget(new QLabel(label, bindCard));
        row->addStretch();
        *value = new QLabel(bindCard);
        (*value)->setProperty("role", "secondary");
        row->addWidget(*value);
        bindColumn->addLayout(row);
        return row;
    };
    QHBoxLayout* phoneRow = bindingRow(AccountIcons::phone(18), QStringLiteral("手机号"), &m_phoneValue);
    m_phoneValue->setObjectName(QStringLiteral("ProfilePhone"));
    // Both phone buttons are always created, and render() decides which of them shows, if any.
    m_phoneBind = smallButton(QStringLiteral("绑定手机号"), bindCard);
    phoneRow->addWidget(m_phoneBind);
    m_phoneChange = smallButton(QStringLiteral("更换手机号"), bindCard);
    phoneRow->addWidget(m_phoneChange);
    QHBoxLayout* emailRow = bindingRow(AccountIcons::mail(18), QStringLiteral("邮箱"), &m_emailValue);
    m_emailValue->setObjectName(QStringLiteral("ProfileEmail"));
    m_emailBind = smallButton(QStringLiteral("绑定邮箱"), bindCard);
    m_emailChange = smallButton(QStringLiteral("更换邮箱"), bindCard);
    m_emailUnbind = smallButton(QStringLiteral("解绑邮箱"), bindCard);
    // The order in this list is the order on screen. Hidden buttons take no room in the row.
    for (QPushButton* button : {m_emailBind, m_emailChange, m_emailUnbind})
        emailRow->addWidget(button);
    column->addWidget(bindCard);

    // Shortcuts.
    QVBoxLayout* listColumn = nullptr;
    QWidget* listCard = card(&listColumn);
    listColumn->setSpacing(2);
    QPushButton* history = listItem(listCard, AccountIcons::receipt(18), QStringLiteral("购买记录"));
    QPushButton* settings =
        listItem(listCard, LucideIcons::settings(ThemeColors::muted, 18), QStringLiteral("设置"));
    QPushButton* feedback = listItem(listCard, LucideIcons::chrome(QStringLiteral("headphones"), 18),
                                     QStringLiteral("帮助与反馈"));
    QPushButton* about = listItem(listCard, LucideIcons::info(18), QStringLiteral("关于"));
    // Fixes the order of the shortcuts independently of the order in which they are created.
    for (QPushButton* item : {history, settings, feedback, about})
        listColumn->addWidget(item);
    column->addWidget(listCard);

    QPushButton* logout = AccountDialogParts::logoutButton(content);
    column->addWidget(logout);
    column->addStretch();

    connect(m_renew, &QPushButton::clicked, this, [this] {
        if (m_context.navigator)
            m_context.navigator->replace(QStringLiteral("/membership"));
    });
    connect(m_phoneBind, &QPushButton::clicked, this, [this] { bindPhone(); });
    connect(m_phoneChange, &QPushButton::clicked, this,
            [this] { ContactBindingDialogs::openChangePhone(window(), m_context.services); });
    // The lambda drops the returned task. The coroutine goes on without it, because a QCoro task
    // starts at once and does not depend on its handle.
    connect(m_emailBind, &QPushButton::clicked, this, [this] { bindEmail(); });
    connect(m_emailChange, &QPushButton::clicked, this, [this] { changeEmail(); });
    connect(m_emailUnbind, &QPushButton::clicked, this, [this] { unbindEmail(); });
    // The purchase history and the settings exist now, so the page's list leads to them.
    connect(history, &QPushButton::clicked, this, [this] {
        if (m_context.window && m_context.services.showPurchaseHistory)
            m_context.services.showPurchaseHistory(m_context.window);
    });
    // The settings dialog receives a callback to showAbout(), so its about entry and the one in
    // this list open the same dialog.
    connect(settings, &QPushButton::clicked, this, [this] {
        if (m_context.window)
            (new SettingsDialog(m_context.window, m_context.services.systemConfig, [this] {
                showAbout();
            }))->open();
    });
    connect(feedback, &QPushButton::clicked, this, [this] {
        if (m_context.navigator)
            m_context.navigator->push(QStringLiteral("/feedback"));
    });
    connect(about, &QPushButton::clicked, this, &ProfilePage::showAbout);
    connect(logout, &QPushButton::clicked, this, [this] { signOut(); });
    // The page is the receiver, so the connection ends with it. Without an Auth the page keeps
    // showing the values for no user.
    if (m_context.services.auth)
        connect(m_context.services.auth, &Auth::changed, this, &ProfilePage::render);
    connect(&Theme::instance(), &Theme::changed, this, &ProfilePage::restyle);
    // Has to come last: restyle() finds the list icons only once they are in the page's widget
    // tree, and render() writes to labels and buttons that must exist by then.
    restyle();
}

// Creates a frame without a parent, which the caller must add to a layout. The column pointer must
// not be null. The object name is what the border and background rule in restyle() matches.
QWidget* ProfilePage::card(QVBoxLayout** column) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("ProfileCard"));
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(20, 16, 20, 16);
    (*column)->setSpacing(12);
    return frame;
}

// Makes one clickable row out of a push button with its own layout, because a plain button could
// not hold an icon, a text and an arrow at the right edge. The button carries no text of its own,
// so the label is also set as its accessible name.
QPushButton* ProfilePage::listItem(QWidget* parent, const QString& iconSvg, const QString& label) {
    auto* item = new QPushButton(parent);
    item->setObjectName(QStringLiteral("ProfileListItem"));
    item->setAccessibleName(label);
    item->setCursor(Qt::PointingHandCursor);
    item->setFixedHeight(44);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    auto* icon = new QLabel(item);
    icon->setObjectName(QStringLiteral("ProfileListIcon"));
    // The icon's source is kept on the label as a property, and no pixmap is drawn yet. restyle()
    // reads it back to draw the icon in the colour of the current theme, so a label without this
    // property would get no picture.
    icon->setProperty("svg", iconSvg);
    row->addWidget(icon);
    auto* text = new QLabel(label, item);
    text->setStyleSheet(QStringLiteral("background: transparent; font-size: 14px;"));
    // The stretch pushes the arrow to the right edge.
    row->addWidget(text, 1);
    auto* arrow = new QLabel(item);
    arrow->setStyleSheet(QStringLiteral("background: transparent;"));
    arrow->setPixmap(LucideIcons::render(LucideIcons::chevronRight(16), 16, ThemeColors::muted));
    row->addWidget(arrow);
    return item;
}

// Searches all the buttons below the page and returns the first whose accessible name is exactly
// the given text, or null when there is none. Hidden buttons are found too.
QPushButton* ProfilePage::button(const QString& accessibleName) const {
    for (QPushButton* candidate : findChildren<QPushButton*>())
        if (candidate->accessibleName() == accessibleName)
            return candidate;
    return nullptr;
}

// Rebuilds whatever depends on the theme: first the style sheet, then the list icons, then the
// content through render().
void ProfilePage::restyle() {
    const ThemeColors& colors = Theme::instance().colors();
    // The three placeholders take the surface, border and field colours in this order. The
    // selectors go by object name, so a renamed widget would lose its look without any error.
    setStyleSheet(
        QStringLiteral("QFrame#ProfileCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QPushButton#ProfileListItem { background: transparent; border: none; padding: 0;"
                       " border-radius: 8px; }"
                       "QPushButton#ProfileListItem:hover { background: %3; }"
                       "QPushButton#ProfileSmallButton { font-size: 13px; padding: 0 4px; }")
            .arg(LucideIcons::colorText(colors.surface), LucideIcons::colorText(colors.border),
                 LucideIcons::colorText(colors.fieldFill)));
    // Pixmaps do not follow a style sheet, so each list icon has to be drawn again from its stored
    // source.
    for (QLabel* icon : findChildren<QLabel*>(QStringLiteral("ProfileListIcon"))) {
        icon->setStyleSheet(QStringLiteral("background: transparent;"));
        icon->setPixmap(LucideIcons::render(icon->property("svg").toString(), 18, colors.secondaryText));
    }
    render();
}

// Brings the page in line with the current user and can be called any number of times. Each call
// sets the visibility of every conditional widget anew, so nothing is left over from the previous
// user. With no user it shows placeholder texts, the free status, and no binding button at all.
void ProfilePage::render() {
    const std::optional<UserModel>& user = currentUser(m_context);
    // False without a user as well, which is why the expiry date below can be read from the user
    // under this flag alone.
    const bool member = user && user->isMember;
    m_name->setText(user ? user->username : QStringLiteral("用户"));
    m_id->setText(QStringLiteral("ID: ") + (user ? user->id : QStringLiteral("-")));
    // The alpha of 38 out of 255 gives a tint of about 15% behind the crown.
    m_memberIcon->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;")
                                    .arg(member ? QStringLiteral("rgba(245, 158, 11, 38)")
                                                : QStringLiteral("rgba(156, 163, 175, 38)")));
    const QColor crown = member ? ThemeColors::warning : ThemeColors::muted;
    m_memberIcon->setPixmap(LucideIcons::render(LucideIcons::crown(crown, 22), 22, crown));
    m_memberLine->setText(member ? QStringLiteral("🌟 会员") : QStringLiteral("免费用户"));
    // The empty style removes the member colour again when a membership has ended.
    m_memberLine->setStyleSheet(member ? QStringLiteral("color: #F59E0B; font-weight: 600;") : QString());
    // For others the label is only hidden and keeps its old text, which is written anew before it
    // is next shown.
    m_memberExpiry->setVisible(member);
    if (member)
        m_memberExpiry->setText(QStringLiteral("有效期至: ") +
                                DateFormatter::formatDate(user->memberExpireAt));
    // The renew button and the expiry line exclude each other: a member sees the date, anyone else
    // the button.
    m_renew->setVisible(!member);

    // Three cases follow. Without a number only the bind button shows. With one that can be masked
    // neither button shows. With one that maskBoundPhone() returns nothing for, only the change
    // button shows.
    const std::optional<QString> phone = user ? user->phone : std::nullopt;
    // An empty string counts as no number, just like a missing one.
    const bool phoneBound = phone && !phone->isEmpty();
    m_phoneValue->setText(phoneBound ? ContactFormat::displayBoundPhone(*phone) : QStringLiteral("未绑定"));
    // The test for a user keeps the button away when nobody is signed in, as there is no account
    // to bind to.
    m_phoneBind->setVisible(user && !phoneBound);
    // A number of a form the client cannot use can be replaced.
    m_phoneChange->setVisible(phoneBound && !ContactFormat::maskBoundPhone(*phone));

    // An address counts as bound only if it can be masked. Otherwise the row reads as unbound and
    // offers to bind, unlike the phone row, which has a separate case for a number it cannot mask.
    const std::optional<QString> email = user ? user->email : std::nullopt;
    const std::optional<QString> maskedEmail = email ? ContactFormat::maskBoundEmail(*email) : std::nullopt;
    m_emailValue->setText(maskedEmail.value_or(QStringLiteral("未绑定")));
    m_emailBind->setVisible(user && !maskedEmail);
    // Change and unbind always show together and never beside the bind button.
    m_emailChange->setVisible(maskedEmail.has_value());
    m_emailUnbind->setVisible(maskedEmail.has_value());
}

// Waits for the dialog and reloads the user only if it reports success. The labels then follow
// from Auth::changed through render().
QCoro::Task<> ProfilePage::bindPhone() {
    QPointer<ProfilePage> self(this);
    const bool bound = co_await ContactBindingDialogs::showBindPhoneDialog(window(), m_context.services);
    // The result is tested first, then the page, and only then m_context, which is a member and so
    // may be used only while the page exists.
    if (bound && self && m_context.services.auth)
        co_await m_context.services.auth->refreshUserInfo();
}

QCoro::Task<> ProfilePage::bindEmail() {
    QPointer<ProfilePage> self(this);
    const bool bound = co_await ContactBindingDialogs::showBindEmailDialog(window(), m_context.services);
    if (bound && self && m_context.services.auth)
        co_await m_context.services.auth->refreshUserInfo();
}

// Works like bindEmail(), but the dialog also receives the address in the masked form the page
// displays.
QCoro::Task<> ProfilePage::changeEmail() {
    QPointer<ProfilePage> self(this);
    // The label holds a masked address and not the unbound text, since the button that leads here
    // is visible only in that case.
    const QString masked = m_emailValue->text();
    const bool changed =
        co_await ContactBindingDialogs::showChangeEmailDialog(window(), m_context.services, masked);
    if (changed && self && m_context.services.auth)
        co_await m_context.services.auth->refreshUserInfo();
}

// Reads the masked address from the label as changeEmail() does. After success the reload lets
// render() bring back the bind button.
QCoro::Task<> ProfilePage::unbindEmail() {
    QPointer<ProfilePage> self(this);
    const bool unbound = co_await ContactBindingDialogs::showUnbindEmailDialog(window(), m_context.services,
                                                                               m_emailValue->text());
    if (unbound && self && m_context.services.auth)
        co_await m_context.services.auth->refreshUserInfo();
}

QCoro::Task<> ProfilePage::signOut() {
    QPointer<ProfilePage> self(this);
    const bool confirmed = co_await LogoutConfirmDialog::show(window());
    // Nothing is signed out if the user declined, or if the page was destroyed or hidden while the
    // question was open.
    if (!confirmed || !self || !isVisible())
        co_return;
    if (m_context.services.auth)
        co_await m_context.services.auth->logout();
    if (m_context.windowState)
        m_context.windowState->setScope(WindowStateListener::kLogin);
    if (self && isVisible() && m_context.navigator)
        m_context.navigator->resetTo(QStringLiteral("/"));
}

// Serves both the list entry and the callback given to the settings dialog. It needs the main
// window as the dialog's parent and does nothing without one. The call to open() returns at once
// and does not wait for the dialog to close.
void ProfilePage::showAbout() {
    if (m_context.window)
        (new VersionDialog(m_context.window, VersionDialog::displayVersion(),
                           m_context.services.checkForUpdate))
            ->open();
}

} // namespace tarnwick
