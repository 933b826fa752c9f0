#pragma once

#include "catalogue/AssistantStatusSource.h"

namespace tarnwick {

class AssistantControlProvider;

// Assistant control as the my-assistants list reads it.
class ControlStatusSource final : public AssistantStatusSource {
public:
    explicit ControlStatusSource(AssistantControlProvider& control);

    std::optional<AssistantStatusView> statusOf(const QString& assistantId) const override;
    QCoro::Task<bool> start(ScriptModel script) override;

private:
    AssistantControlProvider& m_control;
};

} // namespace tarnwick
