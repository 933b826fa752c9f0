#pragma once

#include "ui/shell/AppContext.h"

#include <QObject>
#include <memory>

namespace tarnwick {

class RouteTable;
class UiControlPresenter;

// The root of the screens: builds the one window in login mode with the sign-in page, the tray, the
// shutdown path (with the link server handed over), the application-exit listener and the update check
// after the first frame.
class MyApp : public QObject {
    Q_OBJECT
public:
    explicit MyApp(UiServices services, QObject* parent = nullptr);
    ~MyApp() override;

    // Shows the window (login mode, route "/") and starts the tray. Call once, after QApplication exists.
    void start();
    // Shows, un-minimises and focuses the window (a second launch asks for this).
    void bringToFront();

    AppContext& context() { return m_context; }
    RouteTable& routes() { return *m_routes; }
    // The presenter installed into assistant control at start (nullptr without control).
    UiControlPresenter* controlPresenter() const { return m_presenter; }
    MainWindow* window() const { return m_context.window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kAfterFirstFrameFallback = 1000;
    // What the first frame does not wait for (the keyring, the window icon, the tray, the start-up update
    // check), once the window has been drawn.
    void afterFirstFrame();
    // Installs the screens' presenter into assistant control and lets the tray follow the running record.
    void bindAssistantControl();

    AppContext m_context;
    std::unique_ptr<RouteTable> m_routes;
    UiControlPresenter* m_presenter = nullptr;
    bool m_started = false;
    bool m_afterFirstFrameDone = false;
};

} // namespace tarnwick
