/*
 * Ends the client through one coroutine with a fixed order: link server, tray, window, then the
 * finished signal and the exit callback. The link server's stop runs in a coroutine of its own and
 * reports back through linkServerStopped, so a stop that hangs delays the exit by the time limit
 * at most. Hooks, tray and window must be set before the shutdown starts, as a part not set is
 * skipped.
 */
#include "ui/shell/AppShutdown.h"

#include "core/AppLogger.h"
#include "core/SignalAwait.h"
#include "ui/shell/TrayService.h"

#include <QCoreApplication>

namespace tarnwick {

namespace {
QPointer<AppShutdown> g_instance;

// Runs the link server's stop on its own so the shutdown can stop waiting for it after the time limit.
QCoro::Task<void> stopLinkServer(QPointer<AppShutdown> owner, std::function<QCoro::Task<void>()> stop) {
    try {
        co_await stop();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("WS Server stop 异常（忽略，继续退出）"),
                         QString::fromUtf8(e.what()));
    } catch (...) {
        AppLogger::error(QStringLiteral("WS Server stop 异常（忽略，继续退出）"));
    }
    // A stop that outlasts the time limit can end when the owner is already gone; the pointer is
    // then null.
    if (owner)
        emit owner->linkServerStopped();
}
} // namespace

AppShutdown::AppShutdown(ShutdownTimings timings, std::function<void(int)> exitProcess, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_exitProcess(std::move(exitProcess)) {
    if (!m_exitProcess)
        m_exitProcess = [](int code) { QCoreApplication::exit(code); };
}

AppShutdown::~AppShutdown() = default;

AppShutdown* AppShutdown::instance() {
    return g_instance;
}

void AppShutdown::makeInstance() {
    g_instance = this;
}

void AppShutdown::requestShutdown() {
    shutdown();
}

QCoro::Task<void> AppShutdown::shutdown() {
    if (m_shuttingDown)
        co_return;
    m_shuttingDown = true;
    QPointer<AppShutdown> self(this);

    bool running = false;
    try {
        running = m_link.isRunning && m_link.stop && m_link.isRunning();
    } catch (...) {
        running = false;
    }
    if (running) {
        bool stopped = false;
        // Connected before the stop starts: a QCoro task runs at once up to its first suspension,
        // so a quick stop emits the signal before stopLinkServer returns, and waiting for it
        // afterwards would use up the whole limit.
        auto connection =
            connect(this, &AppShutdown::linkServerStopped, this, [&stopped] { stopped = true; });
        stopLinkServer(self, m_link.stop);
        if (!stopped)
            co_await awaitSignal(this, &AppShutdown::linkServerStopped, m_timings.linkStopLimit);
        if (!self)
            co_return;
        // The lambda writes to a local of this coroutine, which a late stop must not reach once
        // the coroutine has ended.
        disconnect(connection);
        if (!stopped)
            AppLogger::warning(QStringLiteral("WS Server stop 超时，继续退出"));
    }

    try {
        if (m_tray)
            m_tray->destroy();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("销毁托盘失败（忽略，继续退出）"), QString::fromUtf8(e.what()));
    }

    if (m_window) {
        QWidget* window = m_window;
        m_window = nullptr;
        window->hide();
        window->deleteLater();
    }

    emit finished();
    m_exitProcess(0);
}

} // namespace tarnwick
