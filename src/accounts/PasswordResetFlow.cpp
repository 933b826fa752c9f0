/*
 * Drives the password reset as a sequence of steps: chooseMethod, a first successful sendCode and
 * a successful verifyCode each move it on, and resetPassword ends it by setting the done flag.
 * sendCode leaves the address or number, and verifyCode the code, in members that resetPassword
 * later sends together. Failed checks and refused requests become the error text of one field, and
 * the changed signal tells listeners to read the state again. The coroutines test a QPointer after
 * a request before they touch members.
 */
#include "accounts/PasswordResetFlow.h"

#include "accounts/AuthRepository.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/ContactFormat.h"
#include "core/AppLogger.h"

#include <QPointer>

namespace tarnwick {

PasswordResetFlow::PasswordResetFlow(AuthRepository& repository, CaptchaApiService& captchaApi,
                                     VerificationTimings timings, QObject* parent)
    : QObject(parent)
    , m_repository(repository)
    , m_captchaApi(captchaApi)
    , m_mixin(new VerificationCodeMixin(timings, this)) {
    // Captcha image and countdown live in the mixin; forwarding its signal lets listeners watch
    // the flow alone.
    connect(m_mixin, &VerificationCodeMixin::changed, this, &PasswordResetFlow::changed);
}

void PasswordResetFlow::chooseMethod(ResetMethod method) {
    // The method is fixed once chosen, so a later call changes nothing.
    if (m_step != Step::chooseMethod)
        return;
    m_method = method;
    m_step = Step::inputAccount;
    update();
}

QCoro::Task<> PasswordResetFlow::loadCaptcha() {
    // The flow may be deleted while the request is pending; the pointer then reads null and the
    // coroutine leaves without touching members.
    QPointer<PasswordResetFlow> self(this);
    m_mixin->setCaptchaLoading();
    const auto result = co_await m_captchaApi.getCaptcha();
    if (!self)
        co_return;
    if (result.isSuccess()) {
        m_captchaId = result.value().captchaId;
        m_mixin->setCaptchaImage(QByteArray::fromBase64(result.value().image.toLatin1()));
    } else {
        AppLogger::error(QStringLiteral("图形验证码加载失败: ") + result.failure()->message());
        // With the id empty, sendCode refuses a phone request instead of sending text that belongs
        // to an earlier image.
        m_captchaId.clear();
        m_mixin->setCaptchaImage(std::nullopt);
    }
}

QCoro::Task<SendOutcome> PasswordResetFlow::sendCode(QString email, QString phone, QString captchaText) {
    QPointer<PasswordResetFlow> self(this);
    email = email.trimmed();
    phone = phone.trimmed();
    captchaText = captchaText.trimmed();
    m_accountError.clear();
    m_captchaError.clear();
    m_codeError.clear();
    const bool byPhone = m_method == ResetMethod::phone;
    // The code step shows no address field: a resend goes where the first code went.
    if (m_step == Step::inputCode)
        (byPhone ? phone : email) = m_sentTo;
    else if (m_step != Step::inputAccount)
        co_return SendOutcome::refused;
    if (!byPhone) {
        if (email.isEmpty())
            m_accountError = QStringLiteral("请输入邮箱地址");
        else if (!ContactFormat::isValidEmail(email))
            m_accountError = QStringLiteral("请输入正确的邮箱地址");
    } else {
        // Number and captcha are checked independently, so both messages can show at once.
        if (phone.isEmpty())
            m_accountError = QStringLiteral("请输入手机号");
        else if (!ContactFormat::isValidPhone(phone))
            m_accountError = QStringLiteral("请输入正确的手机号");
        if (captchaText.isEmpty())
            m_captchaError = QStringLiteral("请输入图形验证码");
        else if (m_captchaId.isEmpty())
            m_captchaError = QStringLiteral("图形验证码未加载，请刷新");
    }
    if (!m_accountError.isEmpty() || !m_captchaError.isEmpty()) {
        update();
        co_return SendOutcome::refused;
    }
    m_running = true;
    update();
    // One of the two is filled and the other emptied. They stay in members because resetPassword
    // must name the same account the code was sent to.
    m_email = byPhone ? QString() : email;
    m_phone = byPhone ? QStringLiteral("+86") + phone : QString();
    // Named before the co_await: GCC 12 destroys a temporary built inside its operand twice.
    const QString sentCaptcha = byPhone ? captchaText : QString();
    const VoidResult result = co_await m_repository.sendResetCode(sentCaptcha, m_captchaId, m_email, m_phone);
    if (!self)
        co_return SendOutcome::failed;
    m_running = false;
    if (result.isSuccess()) {
        // Kept without the "+86", since a resend feeds this value through the checks above and
        // gets the prefix added again.
        m_sentTo = byPhone ? phone : email;
        // Only the first send moves the step. A resend leaves it, even if verifyCode has moved on
        // to the password step during the wait.
        if (m_step == Step::inputAccount)
            m_step = Step::inputCode;
        m_mixin->startCountdown();
        update();
        // The server used the captcha up; a resend by phone needs a new one.
        if (byPhone)
            loadCaptcha();
        // The captcha load is not awaited, so the caller learns of the sent code without waiting
        // for the new image.
        co_return SendOutcome::sent;
    }
    // The failure shows in the field of the step the user is on: the captcha for the phone (whose
    // captcha the server has used up), else the address on the first send and the code on a resend.
    if (byPhone) {
        m_captchaError = result.failure()->message();
        update();
        co_await loadCaptcha();
    } else {
        (m_step == Step::inputCode ? m_codeError : m_accountError) = result.failure()->message();
        update();
    }
    // The flow may have been deleted during the captcha load, so nothing after it may use a
    // member.
    co_return SendOutcome::failed;
}

// Any six characters pass, "abcdef" included. On failure the step and the earlier stored code stay
// as they were.
bool PasswordResetFlow::verifyCode(const QString& code) {
    m_codeError.clear();
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        m_codeError = QStringLiteral("请输入验证码");
    else if (trimmed.size() != 6)
        m_codeError = QStringLiteral("验证码长度不正确");
    if (m_codeError.isEmpty()) {
        m_code = trimmed;
        m_step = Step::inputPassword;
    }
    update();
    return m_codeError.isEmpty();
}

QCoro::Task<bool> PasswordResetFlow::resetPassword(QString newPassword, QString confirmation) {
    QPointer<PasswordResetFlow> self(this);
    m_passwordError.clear();
    m_confirmError.clear();
    // Both fields are checked before returning: "abc" confirmed as "abd" sets both messages.
    // Passwords are not trimmed, so spaces count towards the six characters.
    if (newPassword.isEmpty())
        m_passwordError = QStringLiteral("请输入新密码");
    else if (newPassword.size() < 6)
        m_passwordError = QStringLiteral("密码至少需要6个字符");
    if (confirmation.isEmpty())
        m_confirmError = QStringLiteral("请再次输入新密码");
    else if (confirmation != newPassword)
        m_confirmError = QStringLiteral("两次输入的密码不一致");
    if (!m_passwordError.isEmpty() || !m_confirmError.isEmpty()) {
        update();
        co_return false;
    }
    m_running = true;
    update();
    // This is where the server first sees the code, so a rejected code also shows as the password
    // error, and the step stays for another try.
    const VoidResult result = co_await m_repository.resetPassword(m_code, m_email, newPassword, m_phone);
    if (!self)
        co_return false;
    m_running = false;
    if (result.isSuccess()) {
        m_done = true;
        m_mixin->cancelCountdown();
    } else {
        m_passwordError = result.failure()->message();
    }
    update();
    co_return result.isSuccess();
}

} // namespace tarnwick
