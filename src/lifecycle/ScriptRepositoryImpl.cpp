/*
 * Joins the remote catalogue, the user's assistant list, local records and the downloader into the
 * operations the client runs on assistants. List calls fetch from the server and mark or merge the
 * result with local download records. checkAndUpdateVersion() compares version codes, downloads to
 * a temporary file, verifies it, moves it into place and only then updates the local records.
 * deleteScript() works the other way round: server first, then file and records, with the file
 * itself removed later from the event loop. Failures are returned as Result values, and the update
 * path also reports its stages to analytics.
 */
#include "lifecycle/ScriptRepositoryImpl.h"

#include "accounts/UserApiService.h"
#include "analytics/AnalyticsService.h"
#include "catalogue/JsonDecode.h"
#include "catalogue/ScriptModelMapper.h"
#include "core/AppLogger.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace tarnwick {

namespace {

// A missing version is sent as an invalid QVariant, so an event can tell "unknown" from a real
// code of 0.
QVariant optionalValue(const std::optional<qint64>& v) {
    return v ? QVariant(*v) : QVariant();
}

void report(const QString& name, QVariantMap params) {
    AnalyticsService::reportEvent(name, params);
}

} // namespace

ScriptRepositoryImpl::ScriptRepositoryImpl(ScriptRemoteDatasource& remote, ScriptLocalDatasource& local,
                                           ScriptDownloader& downloader, UserApiService& userApi,
                                           LatestVersionLookup latestVersionLookup,
                                           ScriptRepositoryTimings timings, const Clock& clock)
    : m_remote(remote)
    , m_local(local)
    , m_downloader(downloader)
    , m_userApi(userApi)
    , m_latestVersion(std::move(latestVersionLookup))
    , m_timings(std::move(timings))
    , m_clock(clock) {}

QCoro::Task<Result<QList<ScriptModel>>> ScriptRepositoryImpl::getScriptList() {
    const auto items = co_await m_remote.getAssistantList();
    // The cause goes to the log, while the caller gets a fixed message.
    if (items.isFailure()) {
        AppLogger::error(QStringLiteral("[ScriptRepository] ") + items.failure()->message());
        co_return UnknownFailure(QStringLiteral("获取辅助列表失败"));
    }
    // Read after the request has finished, so a download or delete completed during the wait is
    // reflected in the flags.
    const QStringList downloaded = m_local.getDownloadedScriptIds();
    QList<ScriptModel> out;
    out.reserve(items.value().size());
    for (const AssistantItem& item : items.value()) {
        ScriptModel s = ScriptModelMapper::convertToScriptModel(item, m_clock);
        s.isDownloaded = downloaded.contains(s.id);
        out.append(std::move(s));
    }
    co_return out;
}

// Requests pages from 1 upwards, one after the other, until a page comes back empty or
// isLastPage() says so. A failure on any page discards what was gathered, so a caller never takes
// a partial list for the full one.
QCoro::Task<Result<QList<UserAssistantItem>>> ScriptRepositoryImpl::fetchAllMyAssistants() {
    QList<UserAssistantItem> all;
    for (int page = 1;; ++page) {
        const auto result = co_await m_userApi.getMyAssistants(page);
        if (result.isFailure())
            co_return NetworkFailure(QStringLiteral("获取我的辅助列表失败: ") + result.failure()->message());
        // An empty payload ends the list before decoding, so it is not treated as a malformed
        // page.
        if (result.value().isEmpty())
            break;
        // fromJson() reports bad data by throwing; the exception is turned into a failure here so
        // that it does not leave the coroutine.
        try {
            const auto pageData = UserAssistantListResponse::fromJson(result.value());
            all.append(pageData.items);
            if (ScriptRemoteDatasource::isLastPage(page, pageData.total, pageData.pageSize))
                break;
        } catch (const std::exception& e) {
            co_return NetworkFailure(QStringLiteral("获取我的辅助列表失败: ") + QString::fromUtf8(e.what()));
        }
    }
    co_return all;
}

QCoro::Task<Result<QList<ScriptModel>>> ScriptRepositoryImpl::getMyScripts() {
    // The store and the my-assistants list ask at the same moments (sign-in, after a purchase).
    return m_myScriptsFetch.run([this] { return fetchMyScripts(); });
}

// Raising the generation makes a fetchMyScripts() that still waits for its assistant entries
// notice the change when it resumes. Detaching the shared fetch goes with it, since that fetch
// belongs to the earlier session.
void ScriptRepositoryImpl::invalidateCatalogue() {
    ++m_sessionGeneration;
    m_remote.invalidateCatalogue();
    m_myScriptsFetch.detach();
}

QCoro::Task<Result<QList<ScriptModel>>> ScriptRepositoryImpl::fetchMyScripts() {
    // Taken before the first suspension. If it is 4 here and invalidateCatalogue() raises the
    // member to 5 during the wait, the comparison below ends this fetch.
    const quint64 generation = m_sessionGeneration;
    const auto entries = co_await fetchAllMyAssistants();
    if (entries.isFailure()) {
        AppLogger::error(QStringLiteral("[ScriptRepository] ") + entries.failure()->message());
        co_return *entries.failure();
    }
    // With no entries there is nothing to merge, so the catalogue request is skipped.
    if (entries.value().isEmpty())
        co_return QList<ScriptModel>{};
    // The session ended while the list was on its way: its catalogue must not be fetched for the next one.
    if (generation != m_sessionGeneration)
        co_return UnknownFailure(QStringLiteral("获取我的辅助列表失败: 登录状态已变化"));

    const auto catalogue = co_await m_remote.getAssistantList();
    // A missing catalogue fails the whole call, rather than returning entries without their
    // catalogue data.
    if (catalogue.isFailure()) {
        AppLogger::error(QStringLiteral("[ScriptRepository] ") + catalogue.failure()->message());
        co_return NetworkFailure(QStringLiteral("辅助信息加载不完整，请检查网络后重试"));
    }
    // Indexed once so that each entry is a hash lookup and not a scan of the catalogue. For a
    // duplicate id the first item wins.
    QHash<QString, AssistantItem> byId;
    for (const AssistantItem& item : catalogue.value()) {
        if (!byId.contains(item.id))
            byId.insert(item.id, item);
    }
    const QStringList downloaded = m_local.getDownloadedScriptIds();
    QList<ScriptModel> out;
    for (const UserAssistantItem& entry : entries.value()) {
        const auto it = byId.constFind(entry.assistant.id);
        // An assistant the user owns may be absent from the catalogue. It is still listed, and the
        // mapper gets nullopt in place of the item.
        const std::optional<AssistantItem> item = it == byId.constEnd() ? std::nullopt : std::optional(*it);
        out.append(ScriptModelMapper::convertMyAssistant(entry, item, downloaded));
    }
    co_return out;
}

QCoro::Task<Result<ScriptModel>> ScriptRepositoryImpl::getScriptDetail(QString id) {
    const auto detail = co_await m_remote.getAssistantDetail(id);
    if (detail.isFailure()) {
        AppLogger::error(QStringLiteral("[ScriptRepository] ") + detail.failure()->message());
        co_return UnknownFailure(QStringLiteral("获取辅助详情失败"));
    }
    co_return ScriptModelMapper::convertDetailToScriptModel(detail.value());
}

QCoro::Task<Result<QList<TagModel>>> ScriptRepositoryImpl::getTags() {
    const auto tags = co_await m_remote.getTags();
    if (tags.isFailure()) {
        AppLogger::error(QStringLiteral("[ScriptRepository] ") + tags.failure()->message());
        co_return UnknownFailure(QStringLiteral("获取标签列表失败"));
    }
    co_return tags.value();
}

// The service takes the assistant id first and the user id second, the reverse of this method.
// Both are QString, so the compiler would not notice a swap.
QCoro::Task<VoidResult> ScriptRepositoryImpl::addToMyScripts(QString userId, QString assistantId) {
    co_return co_await m_userApi.addToMyAssistants(assistantId, userId);
}

// Handles the one record of this id. The record goes only after the file was removed, so a failed
// removal leaves it available for a later attempt. Returning right after the removal also ends the
// walk over records that have just changed.
void ScriptRepositoryImpl::cleanupPendingDelete(ScriptLocalDatasource& local, ScriptDownloader& downloader,
                                                const QString& id) {
    for (const auto& [key, path] : local.getPendingDeleteRecords()) {
        if (key != id)
            continue;
        if (const auto err = downloader.remove(path)) {
            AppLogger::warning(
                QStringLiteral("[ScriptRepository] 删除待删除文件失败，保留记录: %1 (%2)").arg(path, *err));
            return;
        }
        local.removePendingDeleteRecord(id);
        return;
    }
}

// The server is asked first, and if it refuses, the local file and records stay untouched. After
// that the delete succeeds from the caller's view: a file that cannot be renamed is only logged,
// and the local records are cleared all the same.
QCoro::Task<VoidResult> ScriptRepositoryImpl::deleteScript(QString assistantId) {
    const auto removed = co_await m_userApi.removeFromMyAssistants(assistantId);
    if (removed.isFailure())
        co_return removed;

    // Stays empty when there was no recorded path or the rename failed; in both cases no
    // pending-delete record is written.
    std::optional<QString> renamedTo;
    if (const auto path = m_local.getScriptPath(assistantId)) {
        const auto renamed = m_downloader.renameToDelete(*path);
        if (renamed.isSuccess())
            renamedTo = renamed.value();
        else
            AppLogger::warning(QStringLiteral("[ScriptRepository] 重命名待删除文件失败，保留原文件: %1 (%2)")
                                   .arg(*path, renamed.failure()->message()));
    }
    m_local.removeScriptPath(assistantId);
    if (renamedTo) {
        // A record about to be overwritten must not orphan the file it points to.
        for (const auto& [key, oldPath] : m_local.getPendingDeleteRecords()) {
            // The path comparison matters: if the old record names the very file just renamed, it
            // is left for the clean-up below.
            if (key == assistantId && oldPath != *renamedTo)
                m_downloader.remove(oldPath);
        }
        m_local.addPendingDeleteRecord(assistantId, *renamedTo);
    }
    // With path and version code gone, the next checkAndUpdateVersion() treats the assistant as a
    // first install.
    m_local.removeDownloadedScript(assistantId);
    m_local.clearVersionCode(assistantId);

    // The zero timer runs from the event loop, after this call has gone on to its return. The
    // downloader is the timer's context object, so destroying it cancels the callback.
    QPointer<ScriptDownloader> downloader(&m_downloader);
    ScriptLocalDatasource* local = &m_local;
    QTimer::singleShot(0, &m_downloader, [downloader, local, assistantId] {
        if (downloader)
            cleanupPendingDelete(*local, *downloader, assistantId);
    });
    co_return VoidResult{};
}

QCoro::Task<VoidResult> ScriptRepositoryImpl::downloadWithRetry(std::optional<QString> expectedMd5,
                                                                DownloadProgress onProgress, QString tempPath,
                                                                QString downloadUrl) {
    // One attempt more than there are waits: 1000, 2000 and 4000 ms give 4 attempts, and an empty
    // list gives a single attempt.
    const int attempts = static_cast<int>(m_timings.retryWaitsMs.size()) + 1;
    std::optional<Failure> last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const auto result =
            co_await m_downloader.downloadWithChecksum(expectedMd5, onProgress, tempPath, downloadUrl);
        if (result.isSuccess())
            co_return VoidResult{};
        // At least one attempt runs, so this is set whenever the loop ends without success and can
        // be dereferenced after it.
        last = *result.failure();
        AppLogger::warning(QStringLiteral("[ScriptRepository] 下载失败 (attempt %1/%2): %3")
                               .arg(attempt)
                               .arg(attempts)
                               .arg(last->message()));
        // A download cut short because the client quits is not tried again.
        if (m_downloader.isClosed())
            break;
        // No pause follows the final attempt. Attempt 1 uses index 0 (1000 ms by default) and
        // attempt 3 uses index 2 (4000 ms), so the index stays in range.
        if (attempt < attempts) {
            // A timer of the downloader paces the attempts: quitting (which closes it) ends the pause at
            // once, so this loop finishes instead of staying suspended.
            co_await m_downloader.pause(m_timings.retryWaitsMs.at(attempt - 1));
            if (m_downloader.isClosed())
                break;
        }
    }
    // Keeps the message and code of the last failure, which checkAndUpdateVersion() passes on to
    // its caller and to analytics.
    co_return UpdateFailure(last->message(), attempts - 1, last->code());
}

// Returns false when the installed file is already current, true after a new file was put in
// place, and a failure otherwise. The steps are ordered so that the target file is replaced only
// after download and signature check have passed, and the records change only after the file has.
QCoro::Task<Result<bool>> ScriptRepositoryImpl::checkAndUpdateVersion(QString assistantId,
                                                                      UpdateStartCallback onUpdateStart,
                                                                      PhaseChangeCallback onPhaseChange,
                                                                      DownloadProgress onProgress) {
    const auto infoResult = co_await m_remote.getDownloadInfo(assistantId);
    // A successful reply without download information is treated like a failed request, with a
    // generic message and no code.
    if (infoResult.isFailure() || !infoResult.value()) {
        const auto failure = infoResult.failure();
        co_return VersionCheckFailure(QStringLiteral("获取版本信息失败: ") +
                                          (failure ? failure->message() : QStringLiteral("未知错误")),
                                      failure ? failure->code() : std::nullopt);
    }
    const AssistantDownloadResponse info = *infoResult.value();
    const QVariant id(assistantId);

    std::optional<QString> tempPath;
    // Shared exit for failures while the target path is being worked out: logs and reports the
    // real error, and returns a general message for the user.
    auto unexpected = [&](const QString& error) -> Failure {
        if (tempPath)
            m_downloader.cleanupTempFile(*tempPath);
        AppLogger::error(QStringLiteral("[ScriptRepository] 版本检查与更新异常: ") + error);
        report(QStringLiteral("script_update_fail"), {{QStringLiteral("script_id"), id},
                                                      {QStringLiteral("error_code"), 9001},
                                                      {QStringLiteral("error_message"), error},
                                                      {QStringLiteral("retry_count"), 0}});
        return VersionCheckFailure(QStringLiteral("版本检查与更新失败，请稍后重试"));
    };

    // Without a lookup the code is 0, which the test below treats as "the list knows nothing".
    const qint64 listCode = m_latestVersion ? m_latestVersion(assistantId) : 0;
    const std::optional<qint64> stored = m_local.getVersionCode(assistantId);
    const std::optional<qint64> remote = info.versionCode;
    const std::optional<QString> storedPath = m_local.getScriptPath(assistantId);
    // A recorded path is not enough: if the file has disappeared, neither "match" branch applies
    // and it is downloaded again.
    const bool fileExists = storedPath && m_downloader.files().exists(*storedPath);

    // The list's code decides only which event is reported; the download information decides
    // whether to download. With 7 stored, list 9 and remote 9, an update starts with source
    // "list_api". With list 7 and remote 8, it starts with source "download_api".
    if (listCode < 1 || !stored || listCode == *stored) {
        // Codes are compared for equality, not order, so a lower remote code also leads to a
        // download: 9 stored and 7 remote installs 7. If either code is missing there is no match.
        if (fileExists && stored && remote && *stored == *remote) {
            report(QStringLiteral("script_version_check"),
                   {{QStringLiteral("script_id"), id},
                    {QStringLiteral("current_version"), *stored},
                    {QStringLiteral("latest_version"), *remote},
                    {QStringLiteral("result"), QStringLiteral("match")}});
            co_return false;
        }
        report(QStringLiteral("script_version_mismatch"),
               {{QStringLiteral("script_id"), id},
                {QStringLiteral("current_version"), optionalValue(stored)},
                {QStringLiteral("latest_version"), optionalValue(remote)},
                {QStringLiteral("source"), QStringLiteral("download_api")}});
    } else {
        // The list may be ahead of or behind the download information. With 7 stored, list 9 and
        // remote 7, a download would fetch the version already present, so nothing is done. Here
        // stored is known to hold a value, because the first test sent the empty case to the other
        // branch.
        if (fileExists && remote && *stored == *remote) {
            report(QStringLiteral("script_version_check"),
                   {{QStringLiteral("script_id"), id},
                    {QStringLiteral("current_version"), *stored},
                    {QStringLiteral("latest_version"), *remote},
                    {QStringLiteral("result"), QStringLiteral("match_after_list_mismatch")}});
            co_return false;
        }
        report(QStringLiteral("script_version_mismatch"),
               {{QStringLiteral("script_id"), id},
                {QStringLiteral("current_version"), *stored},
                {QStringLiteral("latest_version"), listCode},
                {QStringLiteral("source"), QStringLiteral("list_api")}});
    }
    // Called only once a download is certain to be wanted, so a caller sees no update start for a
    // current file.
    if (onUpdateStart)
        onUpdateStart();

    QString target;
    // An existing installation keeps its path, even if the assistant's name or download address
    // has changed since. Only a first install needs the name, hence the extra request.
    if (storedPath) {
        target = *storedPath;
    } else {
        const auto item = co_await m_remote.getAssistantInfo(assistantId);
        if (item.isFailure())
            co_return unexpected(item.failure()->message());
        const auto path = co_await m_downloader.computeLocalPath(
            info.downloadUrl, assistantId, item.value().name, m_local.currentUsername());
        if (path.isFailure())
            co_return unexpected(path.failure()->message());
        target = path.value();
    }
    // Placed beside the target, so moving it into place stays within one directory. The name
    // depends only on the target, so a later attempt finds the same partial file.
    tempPath = target + QStringLiteral(".tmp");

    const qint64 startedMs = m_clock.nowMs();
    // The numeric code is preferred; the version string is used when there is none, and an empty
    // string when both are missing.
    const QString versionText = remote ? QString::number(*remote) : info.version.value_or(QString());
    report(QStringLiteral("script_download_start"), {{QStringLiteral("script_id"), id},
                                                     {QStringLiteral("version"), versionText},
                                                     {QStringLiteral("file_size"), info.fileSize}});

    const auto downloaded = co_await downloadWithRetry(info.fileMd5, onProgress, *tempPath, info.downloadUrl);
    if (downloaded.isFailure()) {
        const Failure& f = *downloaded.failure();
        // What arrived before the network failed stays for the user's retry to continue.
        if (!m_downloader.keepsPartialDownload(*tempPath))
            m_downloader.cleanupTempFile(*tempPath);
        // Only an Update failure carries a retry count; other kinds are reported with 0.
        const int retries = f.is(FailureKind::Update) ? f.retryCount() : 0;
        const int code = f.code().value_or(9001);
        report(QStringLiteral("script_download_fail"), {{QStringLiteral("script_id"), id},
                                                        {QStringLiteral("error_code"), code},
                                                        {QStringLiteral("error_message"), f.message()},
                                                        {QStringLiteral("retry_count"), retries}});
        report(QStringLiteral("script_update_fail"), {{QStringLiteral("script_id"), id},
                                                      {QStringLiteral("error_code"), code},
                                                      {QStringLiteral("retry_count"), retries}});
        co_return f;
    }

    // The checksum only proves the bytes are the ones the server described; the publisher's signature
    // proves they are the publisher's. A wrong or missing one is not worth another download.
    const auto signatureCheck = co_await m_downloader.verifySignature(*tempPath, info.signature);
    // The check runs on the temporary file, so on failure the installed version and its records
    // are still as they were.
    if (signatureCheck.isFailure()) {
        const Failure& f = *signatureCheck.failure();
        report(QStringLiteral("script_update_fail"), {{QStringLiteral("script_id"), id},
                                                      {QStringLiteral("error_code"), f.code().value_or(9001)},
                                                      {QStringLiteral("retry_count"), 0}});
        co_return f;
    }

    const qint64 elapsed = m_clock.nowMs() - startedMs;
    // Bytes per second: 5000000 bytes in 2000 ms give 2500000. A time below 1 ms or an unknown
    // size gives 0, which also avoids dividing by zero. The time includes failed attempts, their
    // pauses and the signature check.
    const qint64 speed = elapsed < 1 || info.fileSize < 1 ? 0 : info.fileSize * 1000 / elapsed;
    report(QStringLiteral("script_download_success"), {{QStringLiteral("script_id"), id},
                                                       {QStringLiteral("version"), versionText},
                                                       {QStringLiteral("download_speed"), speed}});
    if (onPhaseChange)
        onPhaseChange(UpdatePhase::installing);

    // A first install has no earlier file, so a plain rename is enough. An update goes through
    // atomicReplace() on the recorded path. On failure both branches remove the temporary file and
    // return before the records are touched.
    if (!storedPath) {
        if (!m_downloader.rename(*tempPath, target)) {
            m_downloader.cleanupTempFile(*tempPath);
            report(QStringLiteral("script_update_fail"), {{QStringLiteral("script_id"), id},
                                                          {QStringLiteral("error_code"), 9002},
                                                          {QStringLiteral("retry_count"), 0}});
            AppLogger::error(
                QStringLiteral("[ScriptRepository] 首次下载重命名失败: %1 → %2").arg(*tempPath, target));
            co_return UpdateFailure(QStringLiteral("文件更新失败，请重试"), 0, 9002);
        }
    } else {
        const auto replaced = m_downloader.atomicReplace(target, *tempPath);
        if (replaced.isFailure()) {
            const Failure& f = *replaced.failure();
            m_downloader.cleanupTempFile(*tempPath);
            report(QStringLiteral("script_update_fail"),
                   {{QStringLiteral("script_id"), id},
                    {QStringLiteral("error_code"), f.code().value_or(9002)},
                    {QStringLiteral("retry_count"), 0}});
            co_return f;
        }
    }
    // Done on the final path. A failure does not undo the installation; it is only logged.
    if (const auto err = m_downloader.files().makeExecutable(target))
        AppLogger::warning(QStringLiteral("[ScriptRepository] 设置执行权限失败: ") + *err);

    // Written after the file is in place, so a recorded path does not point to a download that
    // never finished. An update already has both records.
    if (!storedPath) {
        m_local.saveScriptPath(assistantId, target);
        m_local.addDownloadedScript(assistantId);
    }
    // Without a remote code the stored one is left unchanged, and the next check cannot match
    // unless the server then sends a code.
    if (remote)
        m_local.saveVersionCode(assistantId, *remote);

    report(QStringLiteral("script_update_success"),
           {{QStringLiteral("script_id"), id},
            {QStringLiteral("version"), info.version.value_or(QString())},
            {QStringLiteral("version_code"), remote.value_or(0)},
            {QStringLiteral("file_size"), info.fileSize}});
    co_return true;
}

std::optional<QString> ScriptRepositoryImpl::getScriptLocalPath(const QString& assistantId) {
    return m_local.getScriptPath(assistantId);
}

void ScriptRepositoryImpl::setCurrentUser(const std::optional<QString>& username) {
    m_local.setCurrentUser(username);
}

} // namespace tarnwick
