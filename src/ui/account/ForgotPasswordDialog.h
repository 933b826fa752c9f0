#pragma once

#include "accounts/PasswordResetFlow.h"
#include "ui/kit/OverlayDialog.h"

#include <QList>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tarnwick {

class AppTextField;
class CaptchaInputField;
class Spinner;

// The forgotten-password dialog of the sign-in page: choose e-mail or phone, send a code to the
// account's address or number, enter the code, set a new password. Closes with 1 after a reset.
class ForgotPasswordDialog : public OverlayDialog {
    Q_OBJECT
public:
    ForgotPasswordDialog(QWidget* host, AuthRepository& repository, CaptchaApiService& captchaApi,
                         VerificationTimings timings = {});

    // Opens the dialog over `host`.
    static ForgotPasswordDialog* showForgotPasswordDialog(QWidget* host, AuthRepository& repository,
                                                          CaptchaApiService& captchaApi,
                                                          VerificationTimings timings = {});

    PasswordResetFlow& flow() const { return *m_flow; }
    QPushButton* methodButton(ResetMethod method) const;
    AppTextField* emailField() const { return m_email; }
    AppTextField* phoneField() const { return m_phone; }
    CaptchaInputField* captchaField() const { return m_captcha; }
    AppTextField* codeField() const { return m_code; }
    AppTextField* passwordField() const { return m_password; }
    AppTextField* confirmField() const { return m_confirm; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* resendButton() const { return m_resend; }
    // The captcha of a resend by phone, on the code step.
    CaptchaInputField* resendCaptchaField() const { return m_resendCaptcha; }
    QLabel* titleLabel() const { return m_title; }

private:
    QWidget* buildChooseStep();
    QWidget* buildAccountStep();
    QWidget* buildCodeStep();
    QWidget* buildPasswordStep();
    QWidget* buildIndicator();
    void render();
    void renderIndicator(int current);
    void onPrimary();
    void resend();
    QCoro::Task<> send();
    QCoro::Task<> reset();

    PasswordResetFlow* m_flow;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_indicator;
    QList<QLabel*> m_indicatorMarks;
    QList<QLabel*> m_indicatorTexts;
    QStackedWidget* m_steps;
    QPushButton* m_byPhone;
    QPushButton* m_byEmail;
    AppTextField* m_email;
    AppTextField* m_phone;
    CaptchaInputField* m_captcha;
    AppTextField* m_code;
    QLabel* m_sentTo;
    QPushButton* m_resend;
    CaptchaInputField* m_resendCaptcha;
    AppTextField* m_password;
    AppTextField* m_confirm;
    QPushButton* m_primary;
    Spinner* m_spinner;
};

} // namespace tarnwick
