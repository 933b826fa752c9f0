#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>
#include <utility>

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
    // The consent sentence; its links are "agreement" and "privacy".
    QLabel* termsText() const { return m_termsText; }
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
    void openPendingTerms();

    AppContext& m_context;
    AppTextField* m_username;
    AppTextField* m_password;
    AppTextField* m_confirm;
    QWidget* m_strength;
    QProgressBar* m_strengthBar;
    QLabel* m_strengthLabel;
    QCheckBox* m_terms;
    QLabel* m_termsText;
    ErrorBanner* m_banner;
    QPushButton* m_register;
    Spinner* m_spinner;
    // A terms link pressed while the configuration was still loading: its key and name.
    std::optional<std::pair<QString, QString>> m_pendingTerms;
};

} // namespace tarnwick
