/*
 * Shows the control provider's state to the my-assistants list as a plain view, and passes start
 * requests the other way. It keeps no state of its own, only a reference to the provider, which
 * must outlive it.
 */
#include "control/ControlStatusSource.h"

#include "control/AssistantControlProvider.h"

namespace tarnwick {

ControlStatusSource::ControlStatusSource(AssistantControlProvider& control)
    : m_control(control) {}

std::optional<AssistantStatusView> ControlStatusSource::statusOf(const QString& assistantId) const {
    const auto status = m_control.statusOf(assistantId);
    if (!status)
        return std::nullopt;
    static constexpr AssistantActivity activities[] = {
        AssistantActivity::idle,     AssistantActivity::starting, AssistantActivity::running,
        AssistantActivity::stopping, AssistantActivity::stopped,  AssistantActivity::deleting,
        AssistantActivity::updating,
    };
    // The table above must follow the variant's order. Error details exist only in IdleStatus, so
    // other statuses leave both fields empty.
    AssistantStatusView view{activities[status->index()], std::nullopt, std::nullopt};
    if (const auto* idle = std::get_if<IdleStatus>(&*status)) {
        view.lastError = idle->lastError;
        view.lastErrorCode = idle->lastErrorCode;
    }
    return view;
}

QCoro::Task<bool> ControlStatusSource::start(ScriptModel script) {
    const bool attempted = co_await m_control.start(std::move(script));
    co_return attempted;
}

} // namespace tarnwick
