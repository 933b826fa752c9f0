/*
 * Lays out the title bar and connects its buttons to dialogs, the window and two coroutines,
 * runClose() and runSignOut(). The optional parts of the shared AppContext are tested for null
 * before use, so a missing service turns an action into a no-op or a fallback. Icons are kept as
 * SVG text on the buttons and drawn by refreshIcons(), while the maximise icon follows the
 * window's state through an event filter. The mouse handlers pass drags to m_gesture, and a
 * double-click toggles the maximised state.
 */
#include "ui/shell/TopBar.h"

#include "accounts/Auth.h"
#include "platform/Preferences.h"
#include "ui/dialogs/CloseConfirmDialog.h"
#include "ui/dialogs/CustomerServiceDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/VersionDialog.h"
#include "ui/kit/BrandLogo.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/ProfileMenu.h"
#include "ui/shell/TrayService.h"
#include "ui/shell/WindowStateListener.h"

#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace tarnwick {

namespace {

// Takes the saved choice if there is one and otherwise asks with the dialog. The dialog can
// outlast the bar, hence the QPointer; the context is a plain pointer and must outlive the
// coroutine.
QCoro::Task<void> runClose(QPointer<TopBar> bar, AppContext* context) {
    Preferences* preferences = context->services.preferences;
    std::optional<CloseBehavior> behavior;
    if (preferences)
        behavior = CloseBehaviorSettings::saved(*preferences);
    if (!behavior && preferences && context->window)
        behavior = co_await CloseConfirmDialog::show(context->window, *preferences);
    // No behaviour means there were no preferences or window to ask with, or the dialog ended
    // without a choice; the window then stays as it is.
    if (!bar || !behavior)
        co_return;
    if (*behavior == CloseBehavior::minimizeToTray) {
        // Without a tray to come back from, hiding would strand the window: minimise to the task bar.
        if (context->window && context->tray && context->tray->isAvailable())
            context->window->hide();
        else if (context->window)
            context->window->showMinimized();
    } else if (context->shutdown) {
        context->shutdown->requestShutdown();
    }
}

// Logs out first, then switches the window state to the login scope, waits signOutDelay and only
// then goes to the start route. The scope changes even if the bar disappears during the logout,
// since only the navigation depends on the bar.
QCoro::Task<void> runSignOut(QPointer<TopBar> bar, AppContext* context) {
    if (context->services.auth)
        co_await context->services.auth->logout();
    if (context->windowState)
        context->windowState->setScope(WindowStateListener::kLogin);
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(context->services.timings.signOutDelay);
    co_await delay;
    // The wait gives time for the bar to be destroyed or its page to be left; resetting the
    // navigator then would pull the user off whatever page is showing.
    if (!bar || !bar->isVisible() || !context->navigator)
        co_return;
    context->navigator->resetTo(QStringLiteral("/"));
}

} // namespace

TopBar::TopBar(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_userName(nullptr) {
    setObjectName(QStringLiteral("TopBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(6);

    auto* logo = new QLabel(this);
    logo->setPixmap(BrandLogo::pixmap(40));
    logo->setFixedSize(40, 40);
    row->addWidget(logo);
    row->addSpacing(6);
    auto* name = new QLabel(QStringLiteral("星梭工坊"), this);
    name->setProperty("role", "heading");
    row->addWidget(name);
    row->addStretch();

    // makeButton() only stores the SVG text, so these buttons have no picture until refreshIcons()
    // runs at the end of the constructor.
    m_service = makeButton(LucideIcons::chrome(QStringLiteral("headphones")), QStringLiteral("客服"));
    m_settings = makeButton(LucideIcons::settings(ThemeColors::muted, 20), QStringLiteral("设置"));
    m_profile = makeButton(LucideIcons::chrome(QStringLiteral("circleUser")), QStringLiteral("个人中心"));
    m_userName = new QLabel(this);
    m_userName->setProperty("role", "secondary");
    for (QToolButton* button : {m_service, m_settings, m_profile})
        row->addWidget(button);
    row->addWidget(m_userName);
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("TopBarDivider"));
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setFixedSize(1, 24);
    row->addSpacing(6);
    row->addWidget(divider);
    row->addSpacing(6);
    m_minimize = makeButton(LucideIcons::chrome(QStringLiteral("minus")), QStringLiteral("最小化"));
    m_maximize = makeButton(LucideIcons::chrome(QStringLiteral("square")), QStringLiteral("最大化"));
    m_close =
        makeButton(LucideIcons::chrome(QStringLiteral("x")), QStringLiteral("关闭"), QStringLiteral("close"));
    for (QToolButton* button : {m_minimize, m_maximize, m_close})
        row->addWidget(button);

    connect(m_service, &QToolButton::clicked, this, [this] {
        if (m_context.window)
            (new CustomerServiceDialog(m_context.window, m_context.services.systemConfig))->open();
    });
    connect(m_settings, &QToolButton::clicked, this, [this] {
        if (!m_context.window)
            return;
        // open() returns without waiting for the dialog, so the callback may run after the bar is
        // gone and has to check the pointer.
        QPointer<TopBar> self(this);
        (new SettingsDialog(m_context.window, m_context.services.systemConfig, [self] {
            if (self)
                self->showVersionDialog();
        }))->open();
    });
    new ProfileMenu(m_profile, m_context, [self = QPointer<TopBar>(this)] {
        if (self)
            self->signOut();
    });
    connect(m_minimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maximize, &QToolButton::clicked, this, &TopBar::toggleMaximized);
    connect(m_close, &QToolButton::clicked, this, &TopBar::requestClose);
    if (m_context.services.auth)
        connect(m_context.services.auth, &Auth::changed, this, &TopBar::refreshUser);
    // The maximised state can change without this bar's button, so the window's own events are
    // watched. The filter is installed only here: a window set in the context later would not be
    // followed.
    if (m_context.window)
        m_context.window->installEventFilter(this);
    connect(&Theme::instance(), &Theme::changed, this, &TopBar::refreshIcons);
    // The Auth and Theme signals report later changes only; these two calls show the current user
    // and draw the first icons.
    refreshUser();
    refreshIcons();
}

// The role property tells the close button ("close") from the others ("chrome"). The tip doubles
// as the accessible name because the button has no text.
QToolButton* TopBar::makeButton(const QString& svg, const QString& tip, const QString& role) {
    auto* button = new QToolButton(this);
    button->setProperty("role", role);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(20, 20));
    button->setProperty("iconSvg", svg);
    return button;
}

void TopBar::refreshIcons() {
    // The icons are pictures in the theme's secondary text colour: drawn again when the theme changes.
    const QColor color = Theme::instance().colors().secondaryText;
    // m_maximize is left out because its glyph depends on the window state as well as the theme;
    // refreshMaximizeIcon() draws it below.
    for (QToolButton* button : {m_service, m_settings, m_profile, m_minimize, m_close}) {
        const QString svg = button->property("iconSvg").toString();
        button->setIcon(
            LucideIcons::toIcon(svg, 20, color, button == m_close ? QColor(Qt::white) : QColor()));
    }
    refreshMaximizeIcon();
}

// Without an Auth service or a signed-in user the name is empty and its label is hidden, so it
// takes no room in the row.
void TopBar::refreshUser() {
    QString name;
    if (m_context.services.auth && m_context.services.auth->state().user)
        name = m_context.services.auth->state().user->username;
    m_userName->setText(name);
    m_userName->setVisible(!name.isEmpty());
}

// Shows "copy" while the window is maximised and "square" otherwise, looking at the window each
// time instead of keeping a flag that could go stale.
void TopBar::refreshMaximizeIcon() {
    const bool maximized = window() && window()->isMaximized();
    m_maximize->setIcon(LucideIcons::toIcon(
        LucideIcons::chrome(maximized ? QStringLiteral("copy") : QStringLiteral("square")), 18,
        Theme::instance().colors().secondaryText));
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the window is being destroyed it is no longer a MainWindow to compare with.
    if (event->type() == QEvent::WindowStateChange && watched == m_context.window)
        refreshMaximizeIcon();
    // The event is only observed: the base filter returns false, so the window still handles its
    // own state change.
    return QWidget::eventFilter(watched, event);
}

// The icon is not touched here; the state change reaches eventFilter(), which redraws it.
void TopBar::toggleMaximized() {
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on after its Task
// object is gone. This function therefore returns while the close dialog may still be open.
void TopBar::requestClose() {
    runClose(QPointer<TopBar>(this), &m_context);
}

void TopBar::signOut() {
    runSignOut(QPointer<TopBar>(this), &m_context);
}

void TopBar::showVersionDialog() {
    if (m_context.window)
        (new VersionDialog(m_context.window, VersionDialog::displayVersion(),
                           m_context.services.checkForUpdate))
            ->open();
}

void TopBar::mousePressEvent(QMouseEvent* event) {
    m_gesture.press(event);
    QWidget::mousePressEvent(event);
}

void TopBar::mouseMoveEvent(QMouseEvent* event) {
    m_gesture.move(this, event);
    QWidget::mouseMoveEvent(event);
}

void TopBar::mouseReleaseEvent(QMouseEvent* event) {
    m_gesture.release();
    QWidget::mouseReleaseEvent(event);
}

// Disarms the gesture so that a small movement during the second click does not start a window
// move. The base handler is not called, because it would forward to mousePressEvent() and arm the
// gesture again.
void TopBar::mouseDoubleClickEvent(QMouseEvent* event) {
    m_gesture.release();
    if (event->button() == Qt::LeftButton)
        toggleMaximized();
}

} // namespace tarnwick
