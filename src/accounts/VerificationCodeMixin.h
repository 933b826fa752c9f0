#pragma once

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <optional>

class QTimer;

namespace tarnwick {

// How an attempt to send a code ended: refused by the form's checks, sent, or failed at the server.
enum class SendOutcome { refused, sent, failed };

struct VerificationTimings {
    int countdownSeconds = 60;
    std::chrono::milliseconds tick{1000};
};

// What both code dialogs share: the resend countdown and the captcha picture with its loading flag.
class VerificationCodeMixin : public QObject {
    Q_OBJECT
public:
    explicit VerificationCodeMixin(VerificationTimings timings = {}, QObject* parent = nullptr);

    int countdownSeconds() const { return m_countdownSeconds; }
    bool isCaptchaLoading() const { return m_captchaLoading; }
    const std::optional<QByteArray>& captchaImage() const { return m_captchaImage; }

    // Starts again from the full countdown, one step per tick, stopping at 0.
    void startCountdown();
    void cancelCountdown();
    void setCaptchaLoading();
    // Stores the picture (none when loading failed) and ends the loading state.
    void setCaptchaImage(std::optional<QByteArray> bytes);

signals:
    void changed();

private:
    void onTick();

    VerificationTimings m_timings;
    QTimer* m_timer;
    int m_countdownSeconds = 0;
    bool m_captchaLoading = false;
    std::optional<QByteArray> m_captchaImage;
};

} // namespace tarnwick
