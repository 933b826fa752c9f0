#pragma once

#include "core/Clock.h"
#include "lifecycle/DownloadSpeedTracker.h"
#include "update/UpdateState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace tarnwick {

class AppUpdater;
class Preferences;
class UpdateCheckService;

// Who is asking: the platform the client was built for, its version text and build number.
struct UpdateClientInfo {
    QString platform = defaultPlatform();
    QString version;
    int versionCode = 1;

    static QString defaultPlatform();
};

// The process-wide state of the client update: the version check, the installer download (progress,
// speed, remaining time, cancel), verification and installation. The update dialog watches it.
class UpdateNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kSkippedVersionKey = QStringLiteral("skipped_version");

    UpdateNotifier(UpdateCheckService& checker, AppUpdater& updater, Preferences* preferences,
                   UpdateClientInfo client, const Clock& clock = Clock::system(), QObject* parent = nullptr);

    const UpdateState& state() const { return m_state; }
    const UpdateClientInfo& client() const { return m_client; }
    // False in a build whose updates come from a package manager: updates are only told of.
    bool selfUpdates() const;

    // A manual check: every available update is offered.
    QCoro::Task<UpdateCheckOutcome> checkForUpdate();
    // The check after the first frame: an optional update the user chose to skip is not offered.
    QCoro::Task<UpdateCheckOutcome> checkAtStartup();

    QCoro::Task<void> startDownload();
    void cancelDownload();
    void resetDownload();
    QCoro::Task<void> installUpdate();
    // Skips an optional update: remembers its version and forgets the answer. A forced one stays.
    void dismissUpdate();

signals:
    void changed();

private:
    void setState(UpdateState next);
    void onProgress(qint64 received, qint64 total);

    UpdateCheckService& m_checker;
    AppUpdater& m_updater;
    Preferences* m_preferences;
    UpdateClientInfo m_client;
    const Clock& m_clock;
    UpdateState m_state;
    std::optional<DownloadSpeedTracker> m_speed;
};

} // namespace tarnwick
