#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

struct AppContext;
class AppTextField;
class ErrorBanner;
class Spinner;

// The sign-up page (route "/register"): user name, password with its strength, confirmation, terms,
// the error banner and 立即注册, enabled only while the form is valid.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(AppContext& context, QWidget* parent = nullptr);

    static bool isValidUsername(const QString& username);
    bool isFormValid() const;

    AppTextField* usernameField() const { return m_username; }
    AppTextField* passwordField() const { return m_password; }
    AppTextField* confirmField() const { return m_confirm; }
    QCheckBox* termsBox() const { return m_terms; }
    QPushButton* registerButton() const { return m_register; }
    QWidget* strengthSection() const { return m_strength; }
    QProgressBar* strengthBar() const { return m_strengthBar; }
    QLabel* strengthLabel() const { return m_strengthLabel; }
    ErrorBanner* errorBanner() const { return m_banner; }

signals:
    void registerFinished(bool success);

private:
    QCoro::Task<void> handleRegister();
    void refresh();
    void openTerms(const QString& key, const QString& name);

    AppContext& m_context;
    AppTextField* m_username;
    AppTextField* m_password;
    AppTextField* m_confirm;
    QWidget* m_strength;
    QProgressBar* m_strengthBar;
    QLabel* m_strengthLabel;
    QCheckBox* m_terms;
    ErrorBanner* m_banner;
    QPushButton* m_register;
    Spinner* m_spinner;
};

} // namespace tarnwick
