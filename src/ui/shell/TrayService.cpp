/*
 * Owns the tray icon and its menu and keeps both in step with the running assistant. initialize()
 * creates the icon and builds the menu, updateRunningState() then refreshes them, and destroy()
 * removes the icon but keeps the menu and m_state for another initialize(). A state reported
 * before setup is stored and shown once the icon exists. A tray click and the menu's show entry
 * both end in showWindow().
 */
#include "ui/shell/TrayService.h"

#include "core/AppLogger.h"
#include "ui/kit/BrandLogo.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

namespace tarnwick {

TrayService::TrayService(QWidget* window, std::function<void()> onQuit, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_onQuit(std::move(onQuit)) {}

// The icon goes first because it refers to the menu. The menu has no parent and the icon does not
// own it, so it is deleted by hand.
TrayService::~TrayService() {
    destroy();
    delete m_menu;
}

QString TrayService::defaultIconPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("assets/images/logo.ico"));
}

bool TrayService::initialize(const QString& iconPath) {
    if (m_initialized)
        return true;
    try {
        m_icon = new QSystemTrayIcon(this);
        QIcon icon(iconPath);
        // Falls back to the drawn logo when the file is missing or gives no icon; the existence
        // test is separate because a QIcon made from a missing path need not be null.
        if (!QFileInfo::exists(iconPath) || icon.isNull())
            icon = BrandLogo::icon();
        m_icon->setIcon(icon);
        // A running assistant reported before the icon existed shows at once.
        m_icon->setToolTip(m_state ? formatTooltip(m_state) : QStringLiteral("星梭工坊"));
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayService::handleActivation);
        buildMenu();
        m_icon->show();
        m_initialized = true;
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("初始化托盘失败"), QString::fromUtf8(e.what()));
        delete m_icon;
        m_icon = nullptr;
    }
    return m_initialized;
}

// The actions are created once and reused after destroy(); only the link to the new icon is made
// on each call.
void TrayService::buildMenu() {
    if (!m_menu) {
        m_menu = new QMenu;
        m_menu->setAccessibleName(QStringLiteral("托盘菜单"));
        // The running assistant heads the menu while one runs; it is information, not a command.
        m_statusAction = m_menu->addAction(QString());
        m_statusAction->setData(QStringLiteral("status"));
        m_statusAction->setEnabled(false);
        m_statusSeparator = m_menu->addSeparator();
        QAction* show = m_menu->addAction(QStringLiteral("打开主界面"));
        show->setData(QStringLiteral("show"));
        connect(show, &QAction::triggered, this, &TrayService::showWindow);
        m_menu->addSeparator();
        QAction* quit = m_menu->addAction(QStringLiteral("退出"));
        quit->setData(QStringLiteral("quit"));
        connect(quit, &QAction::triggered, this, [this] {
            if (m_onQuit)
                m_onQuit();
        });
    }
    updateMenu();
    if (m_icon)
        m_icon->setContextMenu(m_menu);
}

void TrayService::updateMenu() {
    // Changed in place, never rebuilt: an open menu keeps its hover and keyboard position while the
    // running time ticks.
    const QString status = m_state ? formatTooltip(m_state) : QString();
    if (m_statusAction->text() != status)
        m_statusAction->setText(status);
    m_statusAction->setVisible(m_state.has_value());
    m_statusSeparator->setVisible(m_state.has_value());
}

void TrayService::updateRunningState(std::optional<TrayRunningState> state) {
    // Stored before the check so that initialize() can pick it up. Past the check, the icon and
    // the menu actions exist.
    m_state = std::move(state);
    if (!m_initialized)
        return;
    updateMenu();
    m_icon->setToolTip(formatTooltip(m_state));
}

void TrayService::destroy() {
    if (!m_initialized)
        return;
    m_initialized = false;
    m_icon->hide();
    m_icon->setContextMenu(nullptr);
    delete m_icon;
    m_icon = nullptr;
}

QString TrayService::toolTip() const {
    return m_icon ? m_icon->toolTip() : QString();
}

QString TrayService::formatRunTime(qint64 seconds) {
    // Negative times count as zero. For example, 3725 seconds gives 1 hour, 125 / 60 = 2 minutes
    // and 5 seconds, so "01:02:05"; from 100 hours on, the first field simply grows wider.
    seconds = qMax<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TrayService::formatTooltip(const std::optional<TrayRunningState>& state) {
    if (!state)
        return QStringLiteral("星梭工坊 - 点击打开客户端");
    // Both values go into one arg() call, so a "%2" inside the assistant's name is left alone
    // rather than replaced by the time.
    return QStringLiteral("%1 - 运行中 %2").arg(state->assistantName, formatRunTime(state->runSeconds));
}

bool TrayService::isAvailable() const {
    if (!m_initialized)
        return false;
    return m_availability ? m_availability() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayService::showWindow() {
    if (!m_window)
        return;
    // showNormal() would also drop a maximised state; only the minimised flag goes.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Only a plain click counts; other reasons, such as the context menu request, are ignored. A
// window that is visible but not active is brought forward instead of hidden.
void TrayService::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger || !m_window)
        return;
    if (m_window->isVisible() && m_window->isActiveWindow())
        m_window->hide();
    else
        showWindow();
}

} // namespace tarnwick
