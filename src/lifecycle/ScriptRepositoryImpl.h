/*
 * Declares the repository behind the client's assistant lists, downloads and deletions, together
 * with the retry waits it uses. It owns none of its data sources: it coordinates the remote and
 * local datasources, the downloader and the user service by reference. Its operations are
 * coroutines that resume on this object, so the repository and everything it refers to must stay
 * alive until they finish. The string parameters of the coroutines are taken by value, because a
 * reference could dangle after the first suspension.
 */
#pragma once

#include "catalogue/ScriptLocalDatasource.h"
#include "catalogue/ScriptRemoteDatasource.h"
#include "catalogue/ScriptRepository.h"
#include "catalogue/UserAssistantListResponse.h"
#include "lifecycle/ScriptDownloader.h"

#include <QList>
#include <functional>

namespace tarnwick {

class UserApiService;

// The length of the list sets the number of attempts, so adding a wait also adds an attempt.
struct ScriptRepositoryTimings {
    // Waits after failed download attempts 1, 2 and 3 (attempt 4 is the last).
    QList<int> retryWaitsMs{1000, 2000, 4000};
};

class ScriptRepositoryImpl : public ScriptRepository {
public:
    // Latest version code of an assistant as the my-assistants list currently knows it, or 0.
    using LatestVersionLookup = std::function<qint64(const QString&)>;

    ScriptRepositoryImpl(ScriptRemoteDatasource& remote, ScriptLocalDatasource& local,
                         ScriptDownloader& downloader, UserApiService& userApi,
                         LatestVersionLookup latestVersionLookup, ScriptRepositoryTimings timings = {},
                         const Clock& clock = Clock::system());

    QCoro::Task<Result<QList<ScriptModel>>> getScriptList() override;
    QCoro::Task<Result<QList<ScriptModel>>> getMyScripts() override;
    QCoro::Task<Result<ScriptModel>> getScriptDetail(QString id) override;
    QCoro::Task<Result<QList<TagModel>>> getTags() override;
    QCoro::Task<VoidResult> addToMyScripts(QString userId, QString assistantId) override;
    QCoro::Task<VoidResult> deleteScript(QString assistantId) override;
    // The value tells whether a new file was installed; false means the present one was already
    // current. onPhaseChange is called with installing after the signature check, before the file
    // is moved.
    QCoro::Task<Result<bool>> checkAndUpdateVersion(QString assistantId, UpdateStartCallback onUpdateStart,
                                                    PhaseChangeCallback onPhaseChange,
                                                    DownloadProgress onProgress) override;
    std::optional<QString> getScriptLocalPath(const QString& assistantId) override;
    void setCurrentUser(const std::optional<QString>& username) override;
    void invalidateCatalogue() override;

    // Up to 1 + retryWaits attempts of downloadWithChecksum; the last failure as an UpdateFailure.
    QCoro::Task<VoidResult> downloadWithRetry(std::optional<QString> expectedMd5, DownloadProgress onProgress,
                                              QString tempPath, QString downloadUrl);

private:
    QCoro::Task<Result<QList<ScriptModel>>> fetchMyScripts();
    // Yields either the complete list over all pages or a failure, never a part of it.
    QCoro::Task<Result<QList<UserAssistantItem>>> fetchAllMyAssistants();
    // Pending-delete clean-up of one assistant, run after the delete returned.
    static void cleanupPendingDelete(ScriptLocalDatasource& local, ScriptDownloader& downloader,
                                     const QString& id);

    ScriptRemoteDatasource& m_remote;
    ScriptLocalDatasource& m_local;
    ScriptDownloader& m_downloader;
    UserApiService& m_userApi;
    // May be empty; the version check then works from the download information alone.
    LatestVersionLookup m_latestVersion;
    ScriptRepositoryTimings m_timings;
    const Clock& m_clock;
    // Holds the my-assistants fetch started by getMyScripts(); invalidateCatalogue() detaches it.
    SharedFetch<Result<QList<ScriptModel>>> m_myScriptsFetch;
    // Bumped by invalidateCatalogue() (refresh, sign-out).
    quint64 m_sessionGeneration = 0;
};

} // namespace tarnwick
