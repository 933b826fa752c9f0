#include "ui/kit/PulsingIcon.h"

#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace tarnwick {

PulsingIcon::PulsingIcon(QPixmap pixmap, QWidget* parent)
    : QWidget(parent)
    , m_pixmap(std::move(pixmap))
    , m_group(new QSequentialAnimationGroup(this)) {
    for (const auto& [from, to] : {std::pair{1.0, 1.1}, std::pair{1.1, 1.0}}) {
        auto* step = new QVariantAnimation(m_group);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(1500);
        step->setEasingCurve(QEasingCurve::InOutSine);
        connect(step, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_scale = value.toReal();
            update();
        });
        m_group->addAnimation(step);
    }
    m_group->setLoopCount(-1);
}

bool PulsingIcon::isAnimating() const {
    return m_group->state() == QAbstractAnimation::Running;
}

void PulsingIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_group->state() == QAbstractAnimation::Paused)
        m_group->resume();
    else if (m_group->state() == QAbstractAnimation::Stopped)
        m_group->start();
}

void PulsingIcon::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_group->state() == QAbstractAnimation::Running)
        m_group->pause();
}

QSize PulsingIcon::sizeHint() const {
    const QSizeF logical = m_pixmap.deviceIndependentSize() * 1.1;
    return logical.toSize() + QSize(2, 2);
}

void PulsingIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = m_pixmap.deviceIndependentSize() * m_scale;
    const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
    painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
}

} // namespace tarnwick
