#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnwick {

struct AppContext;

// The signed-in user's account page: the user, the membership, the contact bindings, shortcuts and
// sign-out. Follows the session state.
class ProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePage(AppContext& context, QWidget* parent = nullptr);

    // The page's buttons by their accessible names (for tests and assistive tools).
    QPushButton* button(const QString& accessibleName) const;
    QLabel* phoneValue() const { return m_phoneValue; }
    QLabel* emailValue() const { return m_emailValue; }

private:
    void render();
    void showAbout();
    void restyle();
    QWidget* card(QVBoxLayout** column);
    QPushButton* listItem(QWidget* parent, const QString& iconSvg, const QString& label);
    QCoro::Task<> signOut();
    QCoro::Task<> bindPhone();
    QCoro::Task<> bindEmail();
    QCoro::Task<> changeEmail();
    QCoro::Task<> unbindEmail();

    AppContext& m_context;
    QLabel* m_name;
    QLabel* m_id;
    QLabel* m_memberIcon;
    QLabel* m_memberLine;
    QLabel* m_memberExpiry;
    QPushButton* m_renew;
    QLabel* m_phoneValue;
    QPushButton* m_phoneBind;
    QPushButton* m_phoneChange;
    QLabel* m_emailValue;
    QPushButton* m_emailBind;
    QPushButton* m_emailChange;
    QPushButton* m_emailUnbind;
};

} // namespace tarnwick
