#include "ui/kit/PulsingIcon.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr qreal kHalf = PulsingIcon::kHalfPeriodMs;
constexpr qreal kCycle = 2 * kHalf;

// Ease in and out (a sine) and its inverse, on [0, 1].
qreal eased(qreal progress) {
    return (1 - std::cos(M_PI * progress)) / 2;
}
qreal uneased(qreal value) {
    return std::acos(1 - 2 * std::clamp(value, qreal(0), qreal(1))) / M_PI;
}

qreal g_timeScale = 1;

int evenPixels(qreal length) {
    return 2 * qRound(length / 2);
}

} // namespace

PulsingIcon::PulsingIcon(QPixmap pixmap, QWidget* parent)
    : QWidget(parent)
    , m_pixmap(std::move(pixmap)) {
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &PulsingIcon::step);
}

qreal PulsingIcon::scaleAt(qreal phaseMs) {
    const qreal t = std::fmod(phaseMs, kCycle);
    const qreal grown = t < kHalf ? eased(t / kHalf) : 1 - eased((t - kHalf) / kHalf);
    return 1 + kGrowth * grown;
}

int PulsingIcon::drawnLength(qreal baseLength, qreal phaseMs) {
    return evenPixels(baseLength * scaleAt(phaseMs));
}

qreal PulsingIcon::nextStepMs(qreal baseLength, qreal phaseMs) {
    const int now = drawnLength(baseLength, phaseMs);
    qreal from = phaseMs;
    // The drawn length changes where the exact one crosses half-way to the next even length: in this half
    // of the pulse, or else in the next one, where it turns.
    for (int half = 0; half < 3; ++half) {
        const qreal cycleStart = from - std::fmod(from, kCycle);
        const qreal inCycle = from - cycleStart;
        const bool growing = inCycle < kHalf;
        const qreal edge = ((growing ? now + 1 : now - 1) / baseLength - 1) / kGrowth;
        if (growing ? edge <= 1 : edge >= 0) {
            const qreal at = growing ? kHalf * uneased(edge) : kHalf + kHalf * uneased(1 - edge);
            return std::max(phaseMs, cycleStart + at);
        }
        from = cycleStart + (growing ? kHalf : kCycle);
    }
    return phaseMs + kHalf; // a picture too small to change size
}

void PulsingIcon::setTimeScale(qreal scale) {
    g_timeScale = scale > 0 ? scale : 1;
}

qreal PulsingIcon::phaseMs() const {
    return m_phaseAtStartMs + (m_running ? qreal(m_clock.nsecsElapsed()) / 1e6 * g_timeScale : 0);
}

qreal PulsingIcon::baseLength() const {
    const QSizeF logical = m_pixmap.deviceIndependentSize();
    return std::max(logical.width(), logical.height()) * devicePixelRatioF();
}

QSize PulsingIcon::drawnSize() const {
    const QSizeF device = m_pixmap.deviceIndependentSize() * devicePixelRatioF() * scale();
    return {evenPixels(device.width()), evenPixels(device.height())};
}

void PulsingIcon::step() {
    const qreal phase = phaseMs();
    const qreal next = nextStepMs(baseLength(), phase);
    if (next >= m_restAtMs) {
        // The last change of this pulse has been drawn: the picture is back at its own size, which is
        // where phase 0 draws it.
        m_running = false;
        m_phaseAtStartMs = 0;
        m_wake.stop();
    }
    if (drawnSize() != m_painted)
        update();
    if (m_running)
        // A wake-up a little early finds the size unchanged and simply waits for the rest.
        m_wake.start(std::max(1, int(std::ceil((next - phase) / g_timeScale))));
}

void PulsingIcon::pulse() {
    if (!isVisible())
        return;
    const qreal phase = phaseMs();
    m_restAtMs = phase - std::fmod(phase, kCycle) + kPulses * kCycle;
    if (m_running)
        return;
    m_phaseAtStartMs = phase;
    m_running = true;
    m_clock.start();
    step();
}

void PulsingIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pulse();
}

void PulsingIcon::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!m_running)
        return;
    // Shown again, it goes on from where it was.
    m_phaseAtStartMs = phaseMs();
    m_running = false;
    m_wake.stop();
}

void PulsingIcon::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    pulse();
}

void PulsingIcon::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        pulse();
}

QSize PulsingIcon::sizeHint() const {
    const QSizeF logical = m_pixmap.deviceIndependentSize() * (1 + kGrowth);
    return logical.toSize() + QSize(2, 2);
}

void PulsingIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_painted = drawnSize();
    const QSizeF logical = QSizeF(m_painted) / devicePixelRatioF();
    const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
    painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
}

} // namespace tarnwick
