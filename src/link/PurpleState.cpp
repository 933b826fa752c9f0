/*
 * Translates between states and their wire names by searching one shared table, so both directions
 * use the same spelling.
 */
#include "link/PurpleState.h"

#include <array>
#include <utility>

namespace tarnwick {

namespace {
// A new state needs a row here and a larger array size. Without the row, its name parses to no
// state and writing it gives a null string.
const std::array<std::pair<PurpleState, const char*>, 8> kNames{{
    {PurpleState::NotStarted, "NOT_STARTED"},
    {PurpleState::Running, "RUNNING"},
    {PurpleState::Reconnecting, "RECONNECTING"},
    {PurpleState::Stopping, "STOPPING"},
    {PurpleState::Stopped, "STOPPED"},
    {PurpleState::Updating, "UPDATING"},
    {PurpleState::Offline, "OFFLINE"},
    {PurpleState::Validating, "VALIDATING"},
}};
} // namespace

std::optional<PurpleState> purpleStateFromJson(const QString& text) {
    const QString upper = text.toUpper();
    for (const auto& [state, name] : kNames) {
        if (upper == QLatin1String(name))
            return state;
    }
    return std::nullopt;
}

QString purpleStateToJson(PurpleState state) {
    for (const auto& [s, name] : kNames) {
        if (s == state)
            return QString::fromLatin1(name);
    }
    return {};
}

} // namespace tarnwick
