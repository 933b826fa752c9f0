#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace tarnwick {

struct AppContext;
class AppTextField;
class AuthPageFrame;
class ErrorBanner;
class Spinner;

// The sign-in page (route "/"): user name, password, 记住密码 / 自动登录, the error banner and 登 录.
// Fills the form from remembered credentials and signs in by itself half a second later when the user
// chose automatic sign-in.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(AppContext& context, QWidget* parent = nullptr);

    AppTextField* usernameField() const { return m_username; }
    AppTextField* passwordField() const { return m_password; }
    QCheckBox* rememberBox() const { return m_remember; }
    QCheckBox* autoLoginBox() const { return m_autoLogin; }
    QPushButton* loginButton() const { return m_login; }
    ErrorBanner* errorBanner() const { return m_banner; }
    AuthPageFrame* frame() const { return m_frame; }

    // Fills the form from remembered credentials.
    void initCredentials(const QString& username, const QString& password, bool rememberMe, bool autoLogin);
    // Validates the form; sets the field errors and returns false when something is missing.
    bool validate();
    void submit();

signals:
    // A sign-in (typed or automatic) ended; `success` tells whether the user got in.
    void loginFinished(bool success);

private:
    QCoro::Task<void> handleLogin();
    QCoro::Task<void> handleAutoLogin();
    QCoro::Task<void> loadSavedCredentials();
    void enterMain();
    void refreshFromSession();
    void clearSessionError();

    AppContext& m_context;
    AuthPageFrame* m_frame;
    AppTextField* m_username;
    AppTextField* m_password;
    QCheckBox* m_remember;
    QCheckBox* m_autoLogin;
    ErrorBanner* m_banner;
    QPushButton* m_login;
    Spinner* m_spinner;
    bool m_autoLoginStarted = false;
};

} // namespace tarnwick
