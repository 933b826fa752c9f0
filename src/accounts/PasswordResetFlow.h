#pragma once

#include "accounts/VerificationCodeMixin.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tarnwick {

class AuthRepository;
class CaptchaApiService;

enum class ResetMethod { email, phone };

// The forgotten-password flow: choose e-mail or phone, send a code to the account's address or number
// (phone guarded by a captcha), take the code, set the new password. Nobody is signed in meanwhile.
class PasswordResetFlow : public QObject {
    Q_OBJECT
public:
    enum class Step { chooseMethod, inputAccount, inputCode, inputPassword };

    PasswordResetFlow(AuthRepository& repository, CaptchaApiService& captchaApi,
                      VerificationTimings timings = {}, QObject* parent = nullptr);

    ResetMethod method() const { return m_method; }
    Step step() const { return m_step; }
    bool isRunning() const { return m_running; }
    bool isDone() const { return m_done; }
    const QString& accountError() const { return m_accountError; }
    const QString& captchaError() const { return m_captchaError; }
    const QString& codeError() const { return m_codeError; }
    const QString& passwordError() const { return m_passwordError; }
    const QString& confirmError() const { return m_confirmError; }
    // The identifier of the captcha shown, empty before one loaded.
    const QString& captchaId() const { return m_captchaId; }
    // The address or number the code went to, as typed (without "+86").
    const QString& sentTo() const { return m_sentTo; }
    VerificationCodeMixin& codeState() { return *m_mixin; }

    void chooseMethod(ResetMethod method);
    QCoro::Task<> loadCaptcha();
    // Sends the code from the account step, or resends it from the code step to the address or number
    // it went to (the address arguments are then not used). The captcha text is only used for the phone
    // method: the server takes each captcha once, so after every send a new one loads and the code step
    // shows it for a resend.
    QCoro::Task<SendOutcome> sendCode(QString email, QString phone, QString captchaText);
    // Checks the code's form only; the server checks it together with the new password.
    bool verifyCode(const QString& code);
    // True when the password was reset (`isDone`).
    QCoro::Task<bool> resetPassword(QString newPassword, QString confirmation);

signals:
    void changed();

private:
    void update() { emit changed(); }

    AuthRepository& m_repository;
    CaptchaApiService& m_captchaApi;
    VerificationCodeMixin* m_mixin;
    ResetMethod m_method = ResetMethod::email;
    Step m_step = Step::chooseMethod;
    bool m_running = false;
    bool m_done = false;
    QString m_captchaId;
    QString m_accountError;
    QString m_captchaError;
    QString m_codeError;
    QString m_passwordError;
    QString m_confirmError;
    QString m_email;
    QString m_phone;
    QString m_sentTo;
    QString m_code;
};

} // namespace tarnwick
