#include "update/UpdateNotifier.h"

#include "core/AppLogger.h"
#include "platform/Preferences.h"
#include "update/AppUpdater.h"
#include "update/UpdateCheckService.h"

#include <QPointer>

namespace tarnwick {

QString UpdateClientInfo::defaultPlatform() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

UpdateNotifier::UpdateNotifier(UpdateCheckService& checker, AppUpdater& updater, Preferences* preferences,
                               UpdateClientInfo client, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_checker(checker)
    , m_updater(updater)
    , m_preferences(preferences)
    , m_client(std::move(client))
    , m_clock(clock) {}

void UpdateNotifier::setState(UpdateState next) {
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

QCoro::Task<UpdateCheckOutcome> UpdateNotifier::checkForUpdate() {
    if (m_state.isChecking)
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Busy, std::nullopt, {}};
    QPointer<UpdateNotifier> self(this);
    UpdateState checking = m_state;
    checking.isChecking = true;
    checking.errorMessage.reset();
    setState(checking);

    const auto result =
        co_await m_checker.checkVersion(m_client.platform, m_client.version, m_client.versionCode);
    if (!self)
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Failed, std::nullopt, {}};
    UpdateState next = m_state;
    next.isChecking = false;
    if (result.isFailure()) {
        AppLogger::error(QStringLiteral("检查更新失败: ") + result.failure()->message());
        setState(next);
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Failed, std::nullopt,
                                     result.failure()->message()};
    }
    const ClientVersionCheckResponse& answer = result.value();
    // A download or installation of an answer already held keeps its state.
    const bool busyWithHeld = next.isDownloading || next.isDownloaded || next.isInstalling;
    if (answer.hasUpdate) {
        if (!busyWithHeld)
            next.updateInfo = answer;
    } else if (!busyWithHeld) {
        next.updateInfo.reset();
    }
    setState(next);
    if (!answer.hasUpdate)
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::NoUpdate, std::nullopt, {}};
    co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::Available, m_state.updateInfo, {}};
}

QCoro::Task<UpdateCheckOutcome> UpdateNotifier::checkAtStartup() {
    QPointer<UpdateNotifier> self(this);
    UpdateCheckOutcome outcome = co_await checkForUpdate();
    if (!self || !outcome.isAvailable() || outcome.info->isForceUpdate || !m_preferences)
        co_return outcome;
    const auto skipped = m_preferences->getString(kSkippedVersionKey);
    if (skipped && !skipped->isEmpty() && outcome.info->latestVersion == *skipped) {
        AppLogger::info(QStringLiteral("[UpdateNotifier] 已跳过版本 %1，启动时不再提示").arg(*skipped));
        co_return UpdateCheckOutcome{UpdateCheckOutcome::Kind::NoUpdate, std::nullopt, {}};
    }
    co_return outcome;
}

void UpdateNotifier::onProgress(qint64 received, qint64 total) {
    if (!m_state.isDownloading)
        return;
    if (!m_speed)
        m_speed.emplace(m_clock);
    m_speed->record(received);
    UpdateState next = m_state;
    next.receivedBytes = received;
    next.totalBytes = total;
    if (total > 0)
        next.downloadProgress = qBound(0.0, double(received) / double(total), 1.0);
    next.speedBytesPerSec = m_speed->speedBytesPerSec();
    next.remainingSeconds = total > 0 ? m_speed->estimateRemainingSeconds(received, total) : std::nullopt;
    setState(next);
}

bool UpdateNotifier::selfUpdates() const {
    return m_updater.selfUpdates();
}

QCoro::Task<void> UpdateNotifier::startDownload() {
    if (!m_state.updateInfo || !m_state.updateInfo->downloadUrl || m_state.isDownloading || !selfUpdates())
        co_return;
    QPointer<UpdateNotifier> self(this);
    const ClientVersionCheckResponse info = *m_state.updateInfo;
    UpdateState next = m_state;
    next.isDownloading = true;
    next.isDownloaded = false;
    next.downloadProgress = 0;
    next.errorMessage.reset();
    next.downloadedFilePath.reset();
    next.receivedBytes = 0;
    next.totalBytes = info.fileSize.value_or(-1) > 0 ? *info.fileSize : -1;
    next.speedBytesPerSec.reset();
    next.remainingSeconds.reset();
    m_speed.emplace(m_clock);
    setState(next);

    // Named arguments: temporaries inside a co_await expression are not safe with every compiler.
    const QString url = *info.downloadUrl;
    const InstallerChecksum checksum{info.md5, info.sha256, info.signature, info.fileSize};
    const UpdateProgress onProgress = [self](qint64 received, qint64 total) {
        if (self)
            self->onProgress(received, total);
    };
    const auto result = co_await m_updater.download(url, checksum, onProgress);
    if (!self)
        co_return;
    next = m_state;
    next.isDownloading = false;
    next.speedBytesPerSec.reset();
    next.remainingSeconds.reset();
    if (result.isFailure()) {
        next.errorMessage = result.failure()->message();
    } else {
        next.isDownloaded = true;
        next.downloadProgress = 1;
        next.downloadedFilePath = result.value();
    }
    setState(next);
}

void UpdateNotifier::cancelDownload() {
    m_updater.cancelDownload();
    UpdateState next = m_state;
    next.isDownloading = false;
    next.downloadProgress = 0;
    next.receivedBytes = 0;
    next.speedBytesPerSec.reset();
    next.remainingSeconds.reset();
    setState(next);
}

void UpdateNotifier::resetDownload() {
    UpdateState next = m_state;
    next.isDownloading = false;
    next.isDownloaded = false;
    next.downloadProgress = 0;
    next.errorMessage.reset();
    next.downloadedFilePath.reset();
    next.receivedBytes = 0;
    next.speedBytesPerSec.reset();
    next.remainingSeconds.reset();
    setState(next);
}

QCoro::Task<void> UpdateNotifier::installUpdate() {
    if (!m_state.downloadedFilePath || m_state.isInstalling || !selfUpdates())
        co_return;
    QPointer<UpdateNotifier> self(this);
    UpdateState next = m_state;
    next.isInstalling = true;
    next.errorMessage.reset();
    setState(next);
    const auto result = co_await m_updater.install(*m_state.downloadedFilePath);
    if (!self || result.isSuccess())
        co_return;
    next = m_state;
    next.isInstalling = false;
    next.errorMessage = result.failure()->message();
    setState(next);
}

void UpdateNotifier::dismissUpdate() {
    if (!m_state.updateInfo || m_state.updateInfo->isForceUpdate)
        return;
    if (m_preferences && m_state.updateInfo->latestVersion)
        m_preferences->setString(kSkippedVersionKey, *m_state.updateInfo->latestVersion);
    UpdateState next = m_state;
    next.updateInfo.reset();
    setState(next);
}

} // namespace tarnwick
