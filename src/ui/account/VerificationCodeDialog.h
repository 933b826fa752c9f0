#pragma once

#include "accounts/VerificationCodeFlow.h"
#include "ui/kit/OverlayDialog.h"

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tarnwick {

class AppTextField;
class Bind;
class CaptchaInputField;
class Spinner;

// The generic two-step code dialog of the contact bindings: the target and a captcha, then the code
// that was sent, with a resend countdown and a fresh captcha for the resend. Closes with 1 when the code
// was verified.
class VerificationCodeDialog : public OverlayDialog {
    Q_OBJECT
public:
    VerificationCodeDialog(QWidget* host, VerificationType type, const QString& title,
                           const QString& subtitle, Bind& bind, VerificationCodeFlow::SendCode onSendCode,
                           VerificationCodeFlow::Verify onVerify, VerificationTimings timings = {});

    // Shows the dialog; true when the code was verified.
    static QCoro::Task<bool> show(VerificationCodeDialog* dialog);

    VerificationCodeFlow& flow() const { return *m_flow; }
    AppTextField* targetField() const { return m_target; }
    CaptchaInputField* captchaField() const { return m_captcha; }
    AppTextField* codeField() const { return m_code; }
    // The captcha of a resend, on the code step.
    CaptchaInputField* resendCaptchaField() const { return m_resendCaptcha; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* resendButton() const { return m_resend; }
    QPushButton* changeButton() const { return m_change; }

private:
    void render();
    void onPrimary();
    void resend();
    QCoro::Task<> send();
    QCoro::Task<> confirm();

    VerificationCodeFlow* m_flow;
    QStackedWidget* m_steps;
    AppTextField* m_target;
    CaptchaInputField* m_captcha;
    QLabel* m_sentTo;
    QPushButton* m_change;
    QPushButton* m_resend;
    AppTextField* m_code;
    CaptchaInputField* m_resendCaptcha;
    QPushButton* m_primary;
    Spinner* m_spinner;
};

} // namespace tarnwick
