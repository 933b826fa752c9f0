#pragma once

#include "catalogue/AssistantItem.h"
#include "catalogue/ScriptModel.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace tarnwick {

enum class UpdatePhase { downloading, installing };

// Received bytes, total bytes (below 1 when the server sends no length).
using DownloadProgress = std::function<void(qint64, qint64)>;
using UpdateStartCallback = std::function<void()>;
using PhaseChangeCallback = std::function<void(UpdatePhase)>;

// The one entry point to the catalogue, the user's own list and the local package store. The catalogue is
// fetched once per session and shared by every reader until `invalidateCatalogue()`; the user's own list
// is read from the server each time (concurrent reads share one fetch). Never throws.
class ScriptRepository {
public:
    virtual ~ScriptRepository() = default;

    virtual QCoro::Task<Result<QList<ScriptModel>>> getScriptList() = 0;
    virtual QCoro::Task<Result<QList<ScriptModel>>> getMyScripts() = 0;
    virtual QCoro::Task<Result<ScriptModel>> getScriptDetail(QString id) = 0;
    virtual QCoro::Task<Result<QList<TagModel>>> getTags() = 0;
    virtual QCoro::Task<VoidResult> addToMyScripts(QString userId, QString assistantId) = 0;
    // Removes it from the user's list and retires its package; a locked package never fails the delete.
    virtual QCoro::Task<VoidResult> deleteScript(QString assistantId) = 0;
    // True when a new package was installed, false when the installed one is current.
    virtual QCoro::Task<Result<bool>> checkAndUpdateVersion(QString assistantId,
                                                            UpdateStartCallback onUpdateStart,
                                                            PhaseChangeCallback onPhaseChange,
                                                            DownloadProgress onProgress) = 0;
    virtual std::optional<QString> getScriptLocalPath(const QString& assistantId) = 0;
    virtual void setCurrentUser(const std::optional<QString>& username) = 0;
    // Forgets the session's catalogue (a refresh, or sign-out); reads under way no longer fill it.
    virtual void invalidateCatalogue() {}
};

} // namespace tarnwick
