/*
 * Stores listeners in one list per exact event type and calls them synchronously from dispatch(),
 * so emitEvent returns after the last listener has run. Types without listeners are simply
 * skipped.
 */
#include "core/EventBus.h"

#include "core/AppLogger.h"

#include <algorithm>
#include <exception>

namespace tarnwick {

int EventBus::listenerCount(std::type_index type) const {
    const auto it = m_listeners.find(type);
    return it == m_listeners.end() ? 0 : static_cast<int>(it->second.size());
}

// The id is searched only in the list of the given type; an unknown id, or one registered for
// another type, changes nothing.
void EventBus::offType(std::type_index type, ListenerId id) {
    const auto it = m_listeners.find(type);
    if (it == m_listeners.end())
        return;
    auto& list = it->second;
    const auto pos = std::find_if(list.begin(), list.end(), [id](const Entry& e) { return e.id == id; });
    if (pos != list.end())
        list.erase(pos);
}

void EventBus::dispatch(std::type_index type, const AppEvent& event) {
    const auto it = m_listeners.find(type);
    if (it == m_listeners.end())
        return;
    // A copy, so a listener that registers or removes listeners cannot invalidate this loop.
    const std::vector<Entry> listeners = it->second;
    // Because the copy is walked, a listener removed during this event is still called for it, and
    // one added waits for the next event.
    for (const Entry& entry : listeners) {
        try {
            entry.call(event);
        } catch (const std::exception& e) {
            AppLogger::error(QStringLiteral("EventBus 监听器错误: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            AppLogger::error(QStringLiteral("EventBus 监听器错误: unknown"));
        }
    }
}

} // namespace tarnwick
