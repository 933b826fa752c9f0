/*
 * Restores a window's geometry from the preferences store, separately for each mode, and writes
 * later changes back. initWindow() is the start-up path: it applies what is saved, shows the
 * window and only then installs the event filter. setScope() swaps the key prefix held in m_mode
 * and applies that mode's geometry. eventFilter() does the writing, under whatever prefix is
 * current when the event arrives. Both restore paths hold m_restoring while they move the window,
 * so that events raised by their own calls are not recorded as the user's.
 */
#include "ui/shell/WindowStateListener.h"

#include "platform/Preferences.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace tarnwick {

namespace {

// Clears the restoring flag however the block is left.
class RestoringGuard {
public:
    explicit RestoringGuard(bool& flag)
        : m_flag(flag) {
        m_flag = true;
    }
    ~RestoringGuard() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

WindowStateListener::WindowStateListener(Preferences& preferences, QWidget* window, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_window(window) {}

QString WindowStateListener::key(const QString& item) const {
    return QStringLiteral("%1_window_%2").arg(m_mode, item);
}

// With nothing saved, 1000 x 700 becomes 1000 x 750: expandedTo() lifts each side to the minimum
// on its own.
QSize WindowStateListener::savedSize() const {
    const double width = m_preferences.getDouble(key(QStringLiteral("width"))).value_or(kDefaultWidth);
    const double height = m_preferences.getDouble(key(QStringLiteral("height"))).value_or(kDefaultHeight);
    return QSize(qRound(width), qRound(height)).expandedTo(kMinimumSize);
}

void WindowStateListener::applyNormalGeometry(const QSize& size, bool centreWhenUnplaced) {
    // The coordinates count only as a pair; with one of them missing the window is treated as
    // unplaced.
    const auto x = m_preferences.getDouble(key(QStringLiteral("x")));
    const auto y = m_preferences.getDouble(key(QStringLiteral("y")));
    m_window->resize(size);
    if (x && y) {
        m_window->move(qRound(*x), qRound(*y));
    } else if (centreWhenUnplaced) {
        QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Centring goes by the requested size. On an available area of 1920 x 1040 at 0,0 the
            // centre is 959,519, so a 1000 x 750 window is moved to 459,144.
            m_window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
}

void WindowStateListener::initWindow() {
    if (!m_window)
        return;
    {
        RestoringGuard guard(m_restoring);
        m_mode = kLogin;
        m_window->setMinimumSize(kMinimumSize);
        m_window->setWindowTitle(QStringLiteral("星梭工坊"));
        applyNormalGeometry(savedSize(), true);
        if (m_preferences.getBool(key(QStringLiteral("maximized"))).value_or(false))
            m_window->showMaximized();
        else
            m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    // Called after the guarded block, so the filter starts with the window already shown and
    // m_restoring false again.
    init();
}

void WindowStateListener::init() {
    if (m_listening || !m_window)
        return;
    m_listening = true;
    m_window->installEventFilter(this);
}

void WindowStateListener::setScope(const QString& mode) {
    if (!m_window)
        return;
    {
        RestoringGuard guard(m_restoring);
        // The mode must change before anything is read, because key() builds its names from
        // m_mode.
        m_mode = mode;
        const bool maximized = m_preferences.getBool(key(QStringLiteral("maximized"))).value_or(false);
        if (maximized) {
            // Give the window its normal geometry first so that un-maximising later returns there.
            if (m_window->isMaximized())
                m_window->showNormal();
            applyNormalGeometry(savedSize(), false);
            m_window->showMaximized();
        } else {
            if (m_window->isMaximized())
                m_window->showNormal();
            applyNormalGeometry(savedSize(), false);
        }
    }
    // Emitted outside the guarded block, so a slot that asks isRestoring() gets false.
    emit scopeChanged(m_mode);
}

bool WindowStateListener::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || m_restoring)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Move:
        // A maximised or minimised window's position is the screen's, not the one to come back to.
        if (!m_window->isMaximized() && !m_window->isMinimized() && m_window->isVisible()) {
            m_preferences.setDouble(key(QStringLiteral("x")), m_window->x());
            m_preferences.setDouble(key(QStringLiteral("y")), m_window->y());
        }
        break;
    case QEvent::Resize:
        if (!m_window->isMaximized() && !m_window->isMinimized() && m_window->isVisible()) {
            m_preferences.setDouble(key(QStringLiteral("width")), m_window->width());
            m_preferences.setDouble(key(QStringLiteral("height")), m_window->height());
        }
        break;
    case QEvent::WindowStateChange: {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState().testFlag(Qt::WindowMaximized);
        const bool now = m_window->isMaximized();
        // Minimising raises this event too; only a flip of the maximised flag is stored.
        if (was != now)
            m_preferences.setBool(key(QStringLiteral("maximized")), now);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick
