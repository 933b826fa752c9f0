/*
 * Tracks one screen weakly: its destruction clears the pointer without emitting the signal.
 */
#include "app/NavigatorKey.h"

namespace tarnwick {

void NavigatorKey::attach(QObject* screen) {
    if (m_current == screen)
        return;
    m_current = screen;
    emit currentContextChanged();
}

} // namespace tarnwick
