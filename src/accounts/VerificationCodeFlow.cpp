/*
 * Drives the code dialog from target entry to verification. loadCaptcha fetches a picture through
 * Bind, sendCode checks the fields and moves to the code step on success, and submit passes the
 * typed code to the verify callback. The mixin holds the countdown and picture, and its changes
 * are forwarded, so a listener needs just one signal. Each coroutine guards itself with a
 * QPointer, because the flow may be deleted while it waits.
 */
#include "accounts/VerificationCodeFlow.h"

#include "accounts/Bind.h"

#include <QPointer>

namespace tarnwick {

VerificationCodeFlow::VerificationCodeFlow(VerificationType type, Bind& bind, SendCode onSendCode,
                                           Verify onVerify, VerificationTimings timings, QObject* parent)
    : QObject(parent)
    , m_type(type)
    , m_bind(bind)
    , m_onSendCode(std::move(onSendCode))
    , m_onVerify(std::move(onVerify))
    , m_mixin(new VerificationCodeMixin(timings, this)) {
    connect(m_mixin, &VerificationCodeMixin::changed, this, &VerificationCodeFlow::changed);
}

void VerificationCodeFlow::update() {
    emit changed();
}

QString VerificationCodeFlow::targetName() const {
    return m_type == VerificationType::phone ? QStringLiteral("手机号") : QStringLiteral("邮箱");
}

QString VerificationCodeFlow::maskedTarget() const {
    return ContactFormat::maskTarget(m_type, m_typedTarget);
}

std::optional<QString> VerificationCodeFlow::captchaId() const {
    return m_bind.state().captchaId;
}

QCoro::Task<> VerificationCodeFlow::loadCaptcha() {
    QPointer<VerificationCodeFlow> self(this);
    m_mixin->setCaptchaLoading();
    // The result only tells success; the picture and its identifier are read from Bind's state. A
    // success without a picture is treated like a failure, and both branches end the loading
    // state.
    const auto result = co_await m_bind.getCaptcha();
    if (!self)
        co_return;
    if (result.isSuccess() && m_bind.state().captchaImage)
        m_mixin->setCaptchaImage(QByteArray::fromBase64(m_bind.state().captchaImage->toLatin1()));
    else
        m_mixin->setCaptchaImage(std::nullopt);
}

QCoro::Task<SendOutcome> VerificationCodeFlow::sendCode(QString target, QString captchaText) {
    QPointer<VerificationCodeFlow> self(this);
    // The code step shows no target field: a resend goes where the first code went.
    if (m_step == Step::inputCode)
        target = m_typedTarget;
    target = target.trimmed();
    captchaText = captchaText.trimmed();
    m_targetError.clear();
    m_captchaError.clear();
    // The checks form one chain, so only the first problem is reported, target before captcha. The
    // last one also guarantees the identifier dereferenced in the send below.
    if (target.isEmpty())
        m_targetError = QStringLiteral("请输入") + targetName();
    else if (!ContactFormat::isValid(m_type, target))
        m_targetError = QStringLiteral("请输入正确的") + targetName();
    else if (captchaText.isEmpty())
        m_captchaError = QStringLiteral("请输入图形验证码");
    else if (!m_bind.state().captchaId)
        m_captchaError = QStringLiteral("图形验证码未加载，请刷新");
    if (!m_targetError.isEmpty() || !m_captchaError.isEmpty()) {
        update();
        co_return SendOutcome::refused;
    }
    m_running = true;
    // The trimmed target is kept as typed for display and resends, while the form with "+86" goes
    // to the callbacks. Resending from the typed form keeps the prefix from being added twice.
    m_typedTarget = target;
    m_sentTarget = m_type == VerificationType::phone ? QStringLiteral("+86") + target : target;
    update();
    const VoidResult result = co_await m_onSendCode(m_sentTarget, *m_bind.state().captchaId, captchaText);
    // After deletion no member may be touched, so this returns before resetting the running flag.
    if (!self)
        co_return SendOutcome::failed;
    m_running = false;
    if (result.isSuccess()) {
        m_step = Step::inputCode;
        m_mixin->startCountdown();
        update();
        // The server used the captcha up; the code step shows a new one for a resend.
        loadCaptcha();
        co_return SendOutcome::sent;
    }
    // The message survives the reload, since loadCaptcha leaves the error texts alone. This reload
    // is awaited, so the caller gets `failed` only once it has finished.
    m_captchaError = result.failure()->message();
    update();
    co_await loadCaptcha();
    co_return SendOutcome::failed;
}

QCoro::Task<bool> VerificationCodeFlow::submit(QString code) {
    QPointer<VerificationCodeFlow> self(this);
    code = code.trimmed();
    // Both old messages go before the checks, so a new attempt never shows an earlier result.
    // "12345 " is trimmed to five characters and refused without calling the server.
    m_codeError.clear();
    m_verifyFailure.clear();
    if (code.isEmpty())
        m_codeError = QStringLiteral("请输入验证码");
    else if (code.size() != 6)
        m_codeError = QStringLiteral("验证码长度不正确");
    if (!m_codeError.isEmpty()) {
        update();
        co_return false;
    }
    m_running = true;
    update();
    const VoidResult result = co_await m_onVerify(m_sentTarget, code);
    if (!self)
        co_return false;
    m_running = false;
    if (result.isFailure())
        m_verifyFailure = result.failure()->message();
    update();
    co_return result.isSuccess();
}

void VerificationCodeFlow::backToTarget() {
    m_step = Step::inputTarget;
    m_codeError.clear();
    m_mixin->cancelCountdown();
    update();
}

void VerificationCodeFlow::targetEdited(const QString& text) {
    // An edit can only remove an error here; new ones come from sendCode.
    if (m_targetError.isEmpty() || !ContactFormat::isValid(m_type, text.trimmed()))
        return;
    m_targetError.clear();
    update();
}

} // namespace tarnwick
