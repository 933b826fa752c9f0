#pragma once

#include "control/AssistantControlState.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tarnwick {

class AssistantControlProvider;
class ScriptRunning;

// Keeps the running-assistant record (the tray tooltip) in step with assistant control for the whole
// client run, whichever screen is shown: an assistant that goes from starting to running is marked, and
// any assistant that goes from starting, running or stopping to stopped or idle clears the record, as does
// deleting the tracked assistant.
class RunningStateFollower : public QObject {
    Q_OBJECT
public:
    // `nameOf` answers the display name of an assistant in the user's list, or none when it is not there.
    using NameLookup = std::function<std::optional<QString>(const QString& assistantId)>;

    RunningStateFollower(AssistantControlProvider& control, ScriptRunning& running, NameLookup nameOf,
                         QObject* parent = nullptr);

private:
    void onChanged();

    AssistantControlProvider& m_control;
    ScriptRunning& m_running;
    NameLookup m_nameOf;
    AssistantControlState m_previous;
};

} // namespace tarnwick
