#pragma once

#include "ui/shell/WindowMoveGesture.h"

#include <QWidget>

class QToolButton;
class QLabel;

namespace tarnwick {

struct AppContext;

// The signed-in frame's title bar: logo and name on the left; customer service, settings, the profile
// menu and the window buttons on the right. Dragging the bar moves the window.
class TopBar : public QWidget {
    Q_OBJECT
public:
    TopBar(AppContext& context, QWidget* parent = nullptr);

    QToolButton* customerServiceButton() const { return m_service; }
    QToolButton* settingsButton() const { return m_settings; }
    QToolButton* profileButton() const { return m_profile; }
    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* maximizeButton() const { return m_maximize; }
    QToolButton* closeButton() const { return m_close; }

    // The close button's behaviour: the remembered choice, or the close dialog.
    void requestClose();
    void signOut();
    void showVersionDialog();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* makeButton(const QString& svg, const QString& tip,
                            const QString& role = QStringLiteral("chrome"));
    void toggleMaximized();
    void refreshUser();
    void refreshMaximizeIcon();
    void refreshIcons();

    AppContext& m_context;
    QLabel* m_userName;
    QToolButton* m_service;
    QToolButton* m_settings;
    QToolButton* m_profile;
    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_close;
    WindowMoveGesture m_gesture;
};

} // namespace tarnwick
