#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QFrame;
class QPushButton;

namespace tarnwick {

struct AppContext;
class Clock;

// The drop-down account panel of the top bar's person button: the user, the membership, the contact
// bindings, the purchase history and sign-out. A transparent layer over the window closes it on any tap
// outside the panel. Every opening refreshes the user record unless the menu did so recently.
class ProfileMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 320;

    // `onLogout` runs after the user confirmed the sign-out.
    ProfileMenu(QAbstractButton* trigger, AppContext& context, std::function<void()> onLogout);

    bool isOpen() const { return isVisible(); }
    void toggle();
    void open();
    void close();

    QFrame* panel() const { return m_panel; }
    // The panel's buttons by their accessible names (for tests and assistive tools).
    QPushButton* button(const QString& accessibleName) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void place();
    void refreshIfDue();
    void copyUserId(const QString& id);
    void openMembership();
    void openProfilePage();
    void openPurchaseHistory();
    void confirmLogout();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildMembershipCard(QWidget* parent);
    QPushButton* buildItem(QWidget* parent, const QString& iconSvg, const QString& label,
                           const QString& value);

    QPointer<QAbstractButton> m_trigger;
    AppContext& m_context;
    std::function<void()> m_onLogout;
    QFrame* m_panel;
    QWidget* m_content = nullptr;
    std::optional<qint64> m_lastRefreshMs;
};

} // namespace tarnwick
