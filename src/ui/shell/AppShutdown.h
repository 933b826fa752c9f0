#pragma once

#include "ui/shell/TrayService.h"
#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

namespace tarnwick {

struct ShutdownTimings {
    std::chrono::milliseconds linkStopLimit{2000};
};

// The only way out of the client, run once: stop the local link server (waiting at most two seconds),
// remove the tray icon, destroy the window and end the process with code 0. A failing step is logged
// and the next one still runs.
class AppShutdown : public QObject {
    Q_OBJECT
public:
    struct LinkServerHooks {
        std::function<bool()> isRunning;
        std::function<QCoro::Task<void>()> stop;
    };

    explicit AppShutdown(ShutdownTimings timings = {}, std::function<void(int)> exitProcess = {},
                         QObject* parent = nullptr);
    ~AppShutdown() override;

    // The shutdown the client installed, for code that only knows it must quit.
    static AppShutdown* instance();
    void makeInstance();

    void registerLinkServer(LinkServerHooks hooks) { m_link = std::move(hooks); }
    void setTray(TrayService* tray) { m_tray = tray; }
    void setWindow(QWidget* window) { m_window = window; }

    QCoro::Task<void> shutdown();
    // Starts the shutdown without waiting for it (for signal handlers).
    void requestShutdown();
    bool isShuttingDown() const { return m_shuttingDown; }

signals:
    void linkServerStopped();
    void finished();

private:
    ShutdownTimings m_timings;
    std::function<void(int)> m_exitProcess;
    LinkServerHooks m_link;
    QPointer<TrayService> m_tray;
    QPointer<QWidget> m_window;
    bool m_shuttingDown = false;
};

} // namespace tarnwick
