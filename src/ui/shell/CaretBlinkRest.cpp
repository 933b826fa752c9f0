/*
 * Switches the application-wide cursor flash time between zero and the value read at construction.
 * An event filter on the application watches for input, and each such event wakes the caret and
 * restarts a single-shot timer whose timeout puts it to rest.
 */
#include "ui/shell/CaretBlinkRest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace tarnwick {

namespace {
std::chrono::milliseconds g_restAfter = CaretBlinkRest::kRestAfter;
} // namespace

void CaretBlinkRest::setRestAfter(std::chrono::milliseconds restAfter) {
    g_restAfter = restAfter;
}

CaretBlinkRest::CaretBlinkRest(QObject* parent)
    : QObject(parent)
    , m_flashTime(QGuiApplication::styleHints()->cursorFlashTime()) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(g_restAfter);
    connect(&m_idle, &QTimer::timeout, this, &CaretBlinkRest::rest);
    qApp->installEventFilter(this);
    m_idle.start();
}

// Wakes first, because the flash time is a global hint that would otherwise stay at zero after
// this object is gone.
CaretBlinkRest::~CaretBlinkRest() {
    qApp->removeEventFilter(this);
    wake();
}

bool CaretBlinkRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
        wake();
        m_idle.start();
        break;
    default:
        break;
    }
    // The input is observed and passed on, not consumed.
    return QObject::eventFilter(watched, event);
}

void CaretBlinkRest::rest() {
    // With a flash time of zero or less the caret does not blink anyway, so there is nothing to
    // stop or to restore.
    if (m_resting || m_flashTime <= 0)
        return;
    m_resting = true;
    // Zero: the caret is drawn and not blinked (the fields follow the hint as it changes).
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkRest::wake() {
    if (!m_resting)
        return;
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

} // namespace tarnwick
