#pragma once

#include "catalogue/AssistantActivity.h"
#include "catalogue/ScriptModel.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// What the my-assistants list needs of the control state machine: each assistant's live status and the
// start action.
struct AssistantStatusView {
    AssistantActivity activity = AssistantActivity::idle;
    std::optional<QString> lastError;
    std::optional<int> lastErrorCode;
};

class AssistantStatusSource {
public:
    virtual ~AssistantStatusSource() = default;
    virtual std::optional<AssistantStatusView> statusOf(const QString& assistantId) const = 0;
    // False when the start was refused (the assistant is busy) and nothing was launched; true when the
    // launch was attempted, its outcome then being in the status.
    virtual QCoro::Task<bool> start(ScriptModel script) = 0;
};

} // namespace tarnwick
