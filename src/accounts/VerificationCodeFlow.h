#pragma once

#include "accounts/ContactFormat.h"
#include "accounts/VerificationCodeMixin.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

namespace tarnwick {

class Bind;

// The two steps of the generic code dialog: enter the target and the captcha, then the code that was
// sent. The dialog renders this state and forwards its fields' texts.
class VerificationCodeFlow : public QObject {
    Q_OBJECT
public:
    enum class Step { inputTarget, inputCode };
    // (target, captcha identifier, captcha text); the target of a phone carries "+86".
    using SendCode = std::function<QCoro::Task<VoidResult>(QString, QString, QString)>;
    // (sent target, code).
    using Verify = std::function<QCoro::Task<VoidResult>(QString, QString)>;

    VerificationCodeFlow(VerificationType type, Bind& bind, SendCode onSendCode, Verify onVerify,
                         VerificationTimings timings = {}, QObject* parent = nullptr);

    VerificationType type() const { return m_type; }
    Step step() const { return m_step; }
    bool isRunning() const { return m_running; }
    const QString& targetError() const { return m_targetError; }
    const QString& captchaError() const { return m_captchaError; }
    const QString& codeError() const { return m_codeError; }
    // The typed target, trimmed and masked, as the code step shows it.
    QString maskedTarget() const;
    VerificationCodeMixin& codeState() { return *m_mixin; }
    // The identifier of the captcha shown, none before one loaded.
    std::optional<QString> captchaId() const;

    // "手机号" or "邮箱".
    QString targetName() const;

    QCoro::Task<> loadCaptcha();
    // Sends the code from the target step, or resends it from the code step to the target it went to
    // (`target` is then not used). Every send needs a captcha of its own (the server takes each one
    // once): a new one loads after every send, and a failure at the server renews it too (the caller
    // clears its captcha text).
    QCoro::Task<SendOutcome> sendCode(QString target, QString captchaText);
    // True when verified; a failure leaves the flow on the code step with `verifyFailure` set.
    QCoro::Task<bool> submit(QString code);
    // Back from the code step to the target step ("修改"); the countdown stops.
    void backToTarget();
    // While a target error shows, an edit that makes the target valid clears it.
    void targetEdited(const QString& text);

    const QString& verifyFailure() const { return m_verifyFailure; }

signals:
    void changed();

private:
    void update();

    VerificationType m_type;
    Bind& m_bind;
    SendCode m_onSendCode;
    Verify m_onVerify;
    VerificationCodeMixin* m_mixin;
    Step m_step = Step::inputTarget;
    bool m_running = false;
    QString m_targetError;
    QString m_captchaError;
    QString m_codeError;
    QString m_verifyFailure;
    QString m_typedTarget;
    QString m_sentTarget;
};

} // namespace tarnwick
