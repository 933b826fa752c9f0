/*
 * Watches the events of the whole application and keeps one ring widget around the control that
 * got keyboard focus. A focus event leads to follow, which records the target and puts the ring in
 * the target's window; place then computes its position, and runs again when the target moves or
 * resizes.
 */
#include "ui/kit/FocusRing.h"

#include "ui/kit/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

namespace tarnwick {

namespace {
constexpr int kGap = 3; // the ring sits this far outside the control

class RingWidget : public QWidget {
public:
    explicit RingWidget(QWidget* window)
        : QWidget(window) {
        setObjectName(QStringLiteral("FocusRing"));
        // The ring lies over the control it surrounds, so clicks have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::instance().isDark() ? ThemeColors::secondary : ThemeColors::primary);
        pen.setWidthF(2.0);
        painter.setPen(pen);
        // The 2-pixel pen is centred on the path, so an inset of 1 keeps the whole stroke inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
};
} // namespace

FocusRing::FocusRing(QObject* parent)
    : QObject(parent) {
    qApp->installEventFilter(this);
}

FocusRing& FocusRing::install() {
    // The application owns the ring and deletes it; the QPointer then turns null instead of
    // dangling.
    static QPointer<FocusRing> ring;
    if (!ring)
        ring = new FocusRing(qApp);
    return *ring;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (widget && widget != m_ring &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
             reason == Qt::ShortcutFocusReason))
            follow(widget);
        else if (widget && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            hide();
        break;
    }
    case QEvent::MouseButtonPress:
        hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_target)
            place();
        break;
    case QEvent::Hide:
    case QEvent::FocusOut:
        if (watched == m_target && m_ring)
            m_ring->hide();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget* target) {
    m_target = target;
    // Following the same control again must not add a second connection.
    connect(target, &QObject::destroyed, this, &FocusRing::hide, Qt::UniqueConnection);
    if (!m_ring || m_ring->window() != target->window()) {
        delete m_ring;
        m_ring = new RingWidget(target->window());
    }
    place();
}

void FocusRing::hide() {
    m_target = nullptr;
    if (m_ring)
        m_ring->hide();
}

void FocusRing::place() {
    if (!m_target || !m_ring || !m_target->isVisible())
        return;
    // A control at (40, 20) sized 100 by 30 gives a ring at (37, 17) sized 106 by 36.
    const QPoint topLeft = m_target->mapTo(m_target->window(), QPoint(0, 0));
    m_ring->setGeometry(QRect(topLeft, m_target->size()).adjusted(-kGap, -kGap, kGap, kGap));
    m_ring->show();
    m_ring->raise();
}

} // namespace tarnwick
