/*
 * Draws a three-quarter arc whose start angle follows an endless 900 ms animation; the show and
 * hide events run and pause it, so a hidden spinner asks for no repaints.
 */
#include "ui/kit/Spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tarnwick {

Spinner::Spinner(QWidget* parent, int size, QColor color)
    : QWidget(parent)
    , m_color(color)
    , m_animation(new QVariantAnimation(this)) {
    setFixedSize(size, size);
    setAccessibleDescription(QStringLiteral("加载中"));
    m_animation->setStartValue(0);
    m_animation->setEndValue(360);
    m_animation->setDuration(900);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toInt();
        update();
    });
}

bool Spinner::isTurning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

// A paused animation is resumed, not started over, so the arc goes on from the angle at which it
// was hidden.
void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    else if (m_animation->state() == QAbstractAnimation::Stopped)
        m_animation->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->pause();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(2.0, width() / 10.0);
    QPen arc(m_color, pen, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // The stroke is centred on the box's edge, so the inset keeps it inside the widget: 20 px wide
    // gives a 2 px pen.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Angles are in sixteenths of a degree, counter-clockwise; negating the start makes it turn
    // clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

} // namespace tarnwick
