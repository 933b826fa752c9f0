#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// An assistant's own state as it reports it over the link.
enum class PurpleState {
    NotStarted,
    Running,
    Reconnecting,
    Stopping,
    Stopped,
    Updating,
    Offline,
    Validating
};

// Upper-cases the text and matches it against the eight names; anything else is no state.
std::optional<PurpleState> purpleStateFromJson(const QString& text);
// The upper-case wire name ("NOT_STARTED", "RUNNING", …).
QString purpleStateToJson(PurpleState state);

} // namespace tarnwick
