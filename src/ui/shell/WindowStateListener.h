#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

namespace tarnwick {

class Preferences;

// The one window's two modes, "login" and "main", each remembering its own size, position and maximised
// state in the preferences store under "<mode>_window_width/height/x/y/maximized".
class WindowStateListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1000;
    static constexpr int kDefaultHeight = 700;
    static inline const QSize kMinimumSize{800, 750};
    static inline const QString kLogin = QStringLiteral("login");
    static inline const QString kMain = QStringLiteral("main");

    WindowStateListener(Preferences& preferences, QWidget* window, QObject* parent = nullptr);

    // Start-up in login mode: saved (or default) size, centred when no position is saved, the minimum
    // size, title, shown and focused, then geometry changes are persisted.
    void initWindow();
    // Starts persisting geometry changes of the window.
    void init();
    // Switches the mode and applies its saved geometry.
    void setScope(const QString& mode);

    QString mode() const { return m_mode; }
    bool isRestoring() const { return m_restoring; }
    QWidget* window() const { return m_window; }

signals:
    void scopeChanged(const QString& mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString key(const QString& item) const;
    QSize savedSize() const;
    void applyNormalGeometry(const QSize& size, bool centreWhenUnplaced);

    Preferences& m_preferences;
    QPointer<QWidget> m_window;
    QString m_mode = kLogin;
    bool m_restoring = false;
    bool m_listening = false;
};

} // namespace tarnwick
