#pragma once

#include "control/AssistantControlStatus.h"
#include "control/ControlledProcess.h"
#include "link/AssistantStatusMirror.h"

#include <QMap>
#include <QString>
#include <optional>

namespace tarnwick {

// Everything the client knows about the signed-in user's assistants: what it is doing with each, the
// processes it started, and each assistant's own last report. Replaced whole on every change.
struct AssistantControlState {
    QMap<QString, AssistantControlStatus> statuses; // a missing entry reads as idle
    QMap<QString, ControlledProcess> processes;
    QMap<QString, AssistantStatusMirror> statusMirrors;

    std::optional<AssistantControlStatus> statusOf(const QString& id) const;
    std::optional<ControlledProcess> processOf(const QString& id) const;
    std::optional<AssistantStatusMirror> mirrorOf(const QString& id) const;

    friend bool operator==(const AssistantControlState&, const AssistantControlState&) = default;
};

} // namespace tarnwick
