/*
 * Runs the contact-binding requests and mirrors their progress in one BindStateData value. Methods
 * that change it copy the current state, alter their own fields and pass the copy to setState,
 * which tells listeners. Captcha loading and the two bind calls work this way, while sending codes
 * and unbinding e-mail only hand on the service's answer.
 */
#include "accounts/Bind.h"

#include "accounts/CaptchaApiService.h"
#include "accounts/UserApiService.h"
#include "core/AppLogger.h"

#include <QPointer>

namespace tarnwick {

Bind::Bind(CaptchaApiService& captchaApi, UserApiService& userApi, QObject* parent)
    : QObject(parent)
    , m_captchaApi(captchaApi)
    , m_userApi(userApi) {}

void Bind::setState(BindStateData state) {
    // An equal state emits nothing, so listeners are not woken for a change that is none.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed(m_state);
}

QCoro::Task<Result<CaptchaData>> Bind::getCaptcha() {
    // The object can be destroyed while the request runs. The QPointer is then null, and the
    // result is returned without touching a member.
    QPointer<Bind> self(this);
    auto result = co_await m_captchaApi.getCaptcha();
    if (!self)
        co_return result;
    if (result.isSuccess()) {
        BindStateData next = m_state;
        next.captchaId = result.value().captchaId;
        next.captchaImage = result.value().image;
        setState(std::move(next));
    } else {
        // The captcha loaded before stays in the state when a new one cannot be fetched.
        AppLogger::error(QStringLiteral("[图形验证码] 加载失败: ") + result.failure()->message());
    }
    co_return result;
}

QCoro::Task<VoidResult> Bind::sendEmailCode(QString captchaCode, QString captchaId, QString email) {
    co_return co_await m_userApi.sendEmailCode(captchaCode, captchaId, email);
}

QCoro::Task<VoidResult> Bind::sendPhoneCode(QString captchaCode, QString captchaId, QString phone) {
    co_return co_await m_userApi.sendPhoneCode(captchaCode, captchaId, phone);
}

QCoro::Task<VoidResult> Bind::unbindEmail(QString password) {
    co_return co_await m_userApi.unbindEmail(password);
}

QCoro::Task<VoidResult> Bind::bindEmail(QString code, QString email) {
    QPointer<Bind> self(this);
    BindStateData running = m_state;
    running.isEmailBinding = true;
    running.emailError.reset();
    setState(std::move(running));
    // The service takes the address before the code, the reverse of this method. Both are strings,
    // so the compiler would not notice a swap.
    const VoidResult result = co_await m_userApi.bindEmail(email, code);
    if (!self)
        co_return result;
    // The state is copied afresh after the wait. Reusing the earlier copy would undo a captcha or
    // phone change made meanwhile.
    BindStateData next = m_state;
    if (result.isFailure())
        next.emailError = result.failure()->message();
    next.isEmailBinding = false;
    setState(std::move(next));
    co_return result;
}

QCoro::Task<VoidResult> Bind::bindPhone(QString code, QString phone) {
    QPointer<Bind> self(this);
    BindStateData running = m_state;
    running.isPhoneBinding = true;
    running.phoneError.reset();
    setState(std::move(running));
    const VoidResult result = co_await m_userApi.bindPhone(phone, code);
    if (!self)
        co_return result;
    BindStateData next = m_state;
    if (result.isFailure())
        next.phoneError = result.failure()->message();
    next.isPhoneBinding = false;
    setState(std::move(next));
    co_return result;
}

} // namespace tarnwick
