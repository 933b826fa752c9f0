#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace tarnwick {

// What the tray shows about the running assistant.
struct TrayRunningState {
    QString assistantName;
    qint64 runSeconds = 0;
    friend bool operator==(const TrayRunningState&, const TrayRunningState&) = default;
};

// The client's tray icon: tooltip, the "打开主界面" / "退出" menu (headed by the running assistant while
// one runs), and a click that shows or hides the window.
class TrayService : public QObject {
    Q_OBJECT
public:
    TrayService(QWidget* window, std::function<void()> onQuit, QObject* parent = nullptr);
    ~TrayService() override;

    // logo.ico of the application's assets, under the executable's folder.
    static QString defaultIconPath();

    // Sets up the icon, tooltip and menu once. Returns false (and logs) when that fails.
    bool initialize(const QString& iconPath = defaultIconPath());
    void updateRunningState(std::optional<TrayRunningState> state);
    void destroy();

    bool isInitialized() const { return m_initialized; }
    // Whether the icon is set up and the desktop shows tray icons, so a hidden window can come back.
    bool isAvailable() const;
    // Replaces the desktop's answer (tests); an empty function restores it.
    void setAvailabilityCheck(std::function<bool()> check) { m_availability = std::move(check); }
    QString toolTip() const;
    QSystemTrayIcon* trayIcon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    const std::optional<TrayRunningState>& runningState() const { return m_state; }

    // "星梭工坊 - 点击打开客户端" without a running assistant, "<name> - 运行中 HH:MM:SS" with one.
    static QString formatTooltip(const std::optional<TrayRunningState>& state);
    static QString formatRunTime(qint64 seconds);

    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    // Shows and focuses the window; a minimised window returns to the state it had (maximised or not).
    void showWindow();

private:
    void buildMenu();
    void updateMenu();

    QPointer<QWidget> m_window;
    std::function<void()> m_onQuit;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_statusAction = nullptr;
    QAction* m_statusSeparator = nullptr;
    std::optional<TrayRunningState> m_state;
    std::function<bool()> m_availability;
    bool m_initialized = false;
};

} // namespace tarnwick
