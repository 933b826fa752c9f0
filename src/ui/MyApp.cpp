#include "ui/MyApp.h"

#include "commerce/CommerceServices.h"
#include "control/AssistantControlProvider.h"
#include "control/ScriptRunning.h"
#include "feedback/FeedbackServices.h"
#include "link/AssistantWSServer.h"
#include "net/NetworkStatus.h"
#include "platform/Preferences.h"
#include "ui/dialogs/CrashReportDialog.h"
#include "ui/dialogs/UiControlPresenter.h"
#include "ui/kit/BrandLogo.h"
#include "ui/kit/ScrollAreaAccessible.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/shell/CaretBlinkRest.h"
#include "ui/shell/LinkOpener.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Navigator.h"
#include "ui/shell/RouteTable.h"
#include "ui/shell/TopBar.h"
#include "ui/shell/TrayService.h"
#include "ui/shell/WindowStateListener.h"

#include "ui/pages/commerce/PurchaseHistoryPanel.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace tarnwick {

MyApp::MyApp(UiServices services, QObject* parent)
    : QObject(parent) {
    m_context.services = std::move(services);
    m_routes = std::make_unique<RouteTable>(m_context);
    // Payment pages go through the one opener of server links (http and https with a host only).
    if (CommerceServices* commerce = m_context.services.commerce)
        commerce->setBrowserOpener([](const QUrl& url) {
            return LinkOpener::check(url.toString()) == LinkOpener::Check::Valid &&
                   LinkOpener::openInBrowser(url);
        });
    // The profile menu's "购买记录" shows the history over the current screen.
    if (m_context.services.commerce && !m_context.services.showPurchaseHistory)
        m_context.services.showPurchaseHistory = [this](QWidget* host) {
            showPurchaseHistoryDialog(m_context, *m_context.services.commerce, host);
        };
}

MyApp::~MyApp() {
    if (m_context.services.closeNetwork)
        m_context.services.closeNetwork();
    ToastHelper::setErrorsMuted(false);
    qApp->removeEventFilter(this);
    if (m_presenter && m_context.services.control)
        m_context.services.control->setPresenter(nullptr);
    delete m_context.window.data();
}

void MyApp::start() {
    if (m_started)
        return;
    m_started = true;
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::instance().install();
    // Screen readers walk every page's scroll area while its scroll bars come and go.
    ScrollAreaAccessible::install();

    auto* window = new MainWindow;
    m_context.window = window;
    ToastHelper::setHost(window);
    // During an outage the banner of the signed-in frame says it once; a toast per failed request would
    // only repeat it.
    ToastHelper::setErrorsMuted(false);
    if (NetworkStatus* status = m_context.services.networkStatus)
        connect(status, &NetworkStatus::offlineChanged, this,
                [](bool offline) { ToastHelper::setErrorsMuted(offline); });
    m_context.navigator = new Navigator(
        window->stack(),
        [this](const QString& route, const QVariant& argument) { return m_routes->build(route, argument); },
        this);
    m_context.shutdown =
        new AppShutdown(m_context.services.shutdownTimings, m_context.services.exitProcess, this);
    m_context.shutdown->makeInstance();
    m_context.shutdown->setWindow(window);
    window->setCloseHandler([this] {
        // The system's close request on the signed-in window behaves like the top bar's close button.
        if (!m_context.window)
            return;
        if (auto* bar = m_context.window->findChild<TopBar*>(); bar && bar->isVisible())
            bar->requestClose();
        else
            m_context.window->hide();
    });
    if (m_context.services.preferences) {
        m_context.windowState = new WindowStateListener(*m_context.services.preferences, window, this);
        m_context.navigator->push(QStringLiteral("/"));
        m_context.windowState->initWindow();
    } else {
        m_context.navigator->push(QStringLiteral("/"));
        window->show();
    }

    m_context.tray = new TrayService(
        window, [this] { m_context.shutdown->requestShutdown(); }, this);
    m_context.shutdown->setTray(m_context.tray);
    bindAssistantControl();
    if (AssistantWSServer* server = m_context.services.linkServer) {
        QPointer<AssistantWSServer> guarded(server);
        const auto limit = m_context.services.shutdownTimings.linkStopLimit;
        m_context.shutdown->registerLinkServer({[guarded] { return guarded && guarded->isRunning(); },
                                                [guarded, limit]() -> QCoro::Task<void> {
                                                    if (guarded)
                                                        co_await guarded->stop(limit);
                                                }});
    }
    qApp->installEventFilter(this);
    new CaretBlinkRest(this);
    // The tray and the update check wait for the first frame: the window comes first. Should no frame
    // ever be drawn (a window that starts hidden), they run a moment later anyway.
    window->installEventFilter(this);
    QTimer::singleShot(kAfterFirstFrameFallback, this, &MyApp::afterFirstFrame);
}

void MyApp::afterFirstFrame() {
    if (m_afterFirstFrameDone || !m_context.window)
        return;
    m_afterFirstFrameDone = true;
    m_context.window->removeEventFilter(this);
    if (m_context.services.afterFirstFrame)
        m_context.services.afterFirstFrame();
    // Drawing the icon loads Qt's SVG icon engine; the taskbar can wait one frame for it.
    m_context.window->setWindowIcon(BrandLogo::icon());
    m_context.tray->initialize(m_context.services.trayIconPath.isEmpty() ? TrayService::defaultIconPath()
                                                                         : m_context.services.trayIconPath);
    if (m_context.services.startupUpdateCheck)
        m_context.services.startupUpdateCheck(m_context.window);
    if (FeedbackServices* feedback = m_context.services.feedback)
        CrashReportPrompt::start(m_context.window, m_context.services.auth, &feedback->api(),
                                 m_context.services.crashReportsDir);
}

void MyApp::bindAssistantControl() {
    if (AssistantControlProvider* control = m_context.services.control) {
        m_presenter = new UiControlPresenter([this]() -> QWidget* { return m_context.window; },
                                             m_context.services.systemConfig, this);
        control->setPresenter(m_presenter);
    }
    if (ScriptRunning* running = m_context.services.scriptRunning) {
        const auto follow = [this, running] {
            std::optional<TrayRunningState> state;
            if (const auto& record = running->state())
                state = TrayRunningState{
                    record->scriptName,
                    std::chrono::duration_cast<std::chrono::seconds>(record->duration).count()};
            if (m_context.tray)
                m_context.tray->updateRunningState(state);
        };
        connect(running, &ScriptRunning::changed, this, follow);
        follow();
    }
}

void MyApp::bringToFront() {
    if (m_context.tray)
        m_context.tray->showWindow();
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    // The type first: a window being destroyed is no longer a MainWindow to compare with.
    if (event->type() == QEvent::Paint && !m_afterFirstFrameDone && watched == m_context.window)
        QTimer::singleShot(0, this, &MyApp::afterFirstFrame);
    // The system asks the application to end (log-off, the task bar's close on the last window, …):
    // answer through the one shutdown path instead of leaving the link server and tray behind.
    if (watched == qApp && event->type() == QEvent::Quit && m_context.shutdown &&
        !m_context.shutdown->isShuttingDown()) {
        m_context.shutdown->requestShutdown();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick
