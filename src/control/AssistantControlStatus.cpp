/*
 * Turns a control status into its log name or its AssistantActivity by using the variant's index
 * as a position in a table. Both tables must list entries in the order of the variant's
 * alternatives: a RunningStatus has index 2 and gives "running".
 */
#include "control/AssistantControlStatus.h"

namespace tarnwick {

QString statusName(const AssistantControlStatus& status) {
    static const char* const names[] = {"idle",    "starting", "running", "stopping",
                                        "stopped", "deleting", "updating"};
    return QString::fromLatin1(names[status.index()]);
}

AssistantActivity activityOf(const AssistantControlStatus& status) {
    static constexpr AssistantActivity activities[] = {
        AssistantActivity::idle,     AssistantActivity::starting, AssistantActivity::running,
        AssistantActivity::stopping, AssistantActivity::stopped,  AssistantActivity::deleting,
        AssistantActivity::updating,
    };
    static_assert(std::size(activities) == std::variant_size_v<AssistantControlStatus>);
    return activities[status.index()];
}

} // namespace tarnwick
