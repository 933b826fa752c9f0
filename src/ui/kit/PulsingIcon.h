#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace tarnwick {

// Draws a picture that grows from 1.0 to 1.1 times its size and back, easing in and out, 1.5 s each way.
// It pulses a few times when it is shown, when its window becomes active and when the pointer comes over
// it, then rests at its own size: a window nobody touches draws nothing (a pulse for ever kept the idle
// sign-in window repainting). The picture is drawn at whole, even numbers of device pixels (so it stays
// centred on the same point), and while it pulses the widget wakes only when that size is due to change:
// about seven times a second instead of at an animation's frame rate.
class PulsingIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHalfPeriodMs = 1500;
    static constexpr qreal kGrowth = 0.1;
    // Whole pulses after each of the occasions above.
    static constexpr int kPulses = 3;

    explicit PulsingIcon(QPixmap pixmap, QWidget* parent = nullptr);

    qreal scale() const { return scaleAt(phaseMs()); }
    bool isAnimating() const { return m_running; }
    // The size the picture is drawn at now, in device pixels.
    QSize drawnSize() const;
    QSize sizeHint() const override;

    // The pulse as a function of the time into it: the scale, the drawn length of a side `baseLength`
    // device pixels long, and the first time after `phaseMs` at which that drawn length changes.
    static qreal scaleAt(qreal phaseMs);
    static int drawnLength(qreal baseLength, qreal phaseMs);
    static qreal nextStepMs(qreal baseLength, qreal phaseMs);
    // Runs every pulse `scale` times as fast (tests); 1 is real time.
    static void setTimeScale(qreal scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qreal phaseMs() const;
    // The longer side of the picture in device pixels: it sets the pace.
    qreal baseLength() const;
    void step();
    // Pulses (again) for kPulses whole pulses from the end of the one under way.
    void pulse();

    QPixmap m_pixmap;
    QTimer m_wake;
    QElapsedTimer m_clock;
    qreal m_phaseAtStartMs = 0;
    qreal m_restAtMs = 0; // the phase at which the pulse stops
    bool m_running = false;
    QSize m_painted; // drawn size of the last paint
};

} // namespace tarnwick
