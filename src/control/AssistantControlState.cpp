/*
 * Finds one assistant's entry in each of the three maps by its id. All lookups go through one
 * template that returns a copy, or nullopt when the id is missing, so callers never hold an
 * iterator into a map.
 */
#include "control/AssistantControlState.h"

namespace tarnwick {

namespace {
template <typename Map>
auto lookup(const Map& map, const QString& id) -> std::optional<typename Map::mapped_type> {
    const auto it = map.constFind(id);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}
} // namespace

std::optional<AssistantControlStatus> AssistantControlState::statusOf(const QString& id) const {
    return lookup(statuses, id);
}

std::optional<ControlledProcess> AssistantControlState::processOf(const QString& id) const {
    return lookup(processes, id);
}

std::optional<AssistantStatusMirror> AssistantControlState::mirrorOf(const QString& id) const {
    return lookup(statusMirrors, id);
}

} // namespace tarnwick
