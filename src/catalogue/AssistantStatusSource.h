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
    virtual QCoro::Task<> start(ScriptModel script) = 0;
};

} // namespace tarnwick
