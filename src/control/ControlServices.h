#pragma once

#include "accounts/SdkTokenData.h"
#include "catalogue/ScriptModel.h"
#include "control/AssistantControlStatus.h"
#include "control/ControlledProcess.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace tarnwick {

// How an update reports back while it runs; every member may be empty.
struct UpdateCallbacks {
    UpdateStartCallback onUpdateStart;
    PhaseChangeCallback onPhaseChange;
    DownloadProgress onProgress;
};

// The lifecycle, catalogue and token operations assistant control drives. The production wiring adapts
// the use cases and repositories; tests substitute their own.
class ControlServices {
public:
    virtual ~ControlServices() = default;

    // A new SDK token pair for the assistant (or a stored, still valid one unless forceNew).
    virtual QCoro::Task<Result<SdkTokenData>> issueSdkToken(QString assistantId, bool forceNew) = 0;

    // Checks the package (updating it through the callbacks) and launches it.
    virtual QCoro::Task<Result<ControlledProcess>> startAssistant(ScriptModel script,
                                                                  UpdateCallbacks callbacks) = 0;
    // Stops the assistant when it runs and removes it; `status` is its status when the user confirmed.
    virtual QCoro::Task<VoidResult> deleteAssistant(QString assistantId, AssistantControlStatus status) = 0;
    // True when a new package was installed.
    virtual QCoro::Task<Result<bool>> checkAndUpdate(QString assistantId, UpdateCallbacks callbacks) = 0;
    virtual QCoro::Task<Result<ScriptModel>> scriptDetail(QString assistantId) = 0;

    // Whether the assistant is in the signed-in user's own list. Link input for any other id never
    // starts a download or a launch.
    virtual bool isInUserList(const QString& assistantId) const = 0;
    // Makes the my-assistants list load again.
    virtual void reloadUserList() = 0;

    // Forgets the process record (the process itself is left alone).
    virtual void dropProcessRecord(const QString& assistantId) = 0;
    // Terminates the recorded process.
    virtual QCoro::Task<VoidResult> forceStop(QString assistantId) = 0;
    // Whether `pid` runs and is the process that started around `expectedStart`.
    virtual bool isProcessAlive(qint64 pid, std::optional<QDateTime> expectedStart) const = 0;
};

} // namespace tarnwick
