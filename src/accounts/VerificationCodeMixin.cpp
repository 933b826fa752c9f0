/*
 * Keeps the resend countdown and the captcha picture for a code dialog and emits `changed` when
 * either is updated. One repeating timer runs from startCountdown until the count reaches 0 or
 * cancelCountdown stops it.
 */
#include "accounts/VerificationCodeMixin.h"

#include <QTimer>

namespace tarnwick {

VerificationCodeMixin::VerificationCodeMixin(VerificationTimings timings, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_timer(new QTimer(this)) {
    m_timer->setInterval(m_timings.tick);
    connect(m_timer, &QTimer::timeout, this, &VerificationCodeMixin::onTick);
}

void VerificationCodeMixin::startCountdown() {
    m_countdownSeconds = m_timings.countdownSeconds;
    m_timer->start();
    emit changed();
}

void VerificationCodeMixin::cancelCountdown() {
    m_timer->stop();
    // With no countdown left there is nothing to redraw, so no signal is sent.
    if (m_countdownSeconds == 0)
        return;
    m_countdownSeconds = 0;
    emit changed();
}

void VerificationCodeMixin::onTick() {
    if (m_countdownSeconds > 0)
        --m_countdownSeconds;
    // The tick from 1 to 0 stops the timer and still emits, so listeners see the 0.
    if (m_countdownSeconds == 0)
        m_timer->stop();
    emit changed();
}

void VerificationCodeMixin::setCaptchaLoading() {
    // The previous picture stays stored until setCaptchaImage replaces it.
    m_captchaLoading = true;
    emit changed();
}

void VerificationCodeMixin::setCaptchaImage(std::optional<QByteArray> bytes) {
    m_captchaImage = std::move(bytes);
    m_captchaLoading = false;
    emit changed();
}

} // namespace tarnwick
