#pragma once

#include "core/Events.h"

#include <QtGlobal>
#include <functional>
#include <map>
#include <typeindex>
#include <vector>

namespace tarnwick {

// Application event bus. Listeners are registered for exactly one event type and called, in
// registration order, only for events of exactly that type. A listener that throws is logged and the
// next one still runs. Removal takes the handle `on` returned (a std::function has no identity).
class EventBus {
public:
    using ListenerId = quint64;

    template <typename T> ListenerId on(std::function<void(const T&)> listener) {
        const ListenerId id = ++m_lastId;
        m_listeners[std::type_index(typeid(T))].push_back(
            {id, [l = std::move(listener)](const AppEvent& e) { l(static_cast<const T&>(e)); }});
        return id;
    }

    template <typename T> void off(ListenerId id) { offType(std::type_index(typeid(T)), id); }

    // Named emitEvent because `emit` is a Qt keyword macro.
    template <typename T> void emitEvent(const T& event) {
        static_assert(std::is_base_of_v<AppEvent, T>);
        dispatch(std::type_index(typeid(T)), event);
    }

    int listenerCount(std::type_index type) const;

private:
    struct Entry {
        ListenerId id;
        std::function<void(const AppEvent&)> call;
    };
    void offType(std::type_index type, ListenerId id);
    void dispatch(std::type_index type, const AppEvent& event);

    std::map<std::type_index, std::vector<Entry>> m_listeners;
    ListenerId m_lastId = 0;
};

} // namespace tarnwick
