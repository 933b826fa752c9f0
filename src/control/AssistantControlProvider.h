#pragma once

#include "control/AssistantControlState.h"
#include "control/ControlPresenter.h"
#include "control/ControlServices.h"
#include "control/ControlTimings.h"
#include "control/TokenHandOverGuard.h"
#include "core/Clock.h"
#include "link/ReconnectEvent.h"
#include "link/StatusReportMessage.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>

namespace tarnwick {

class AssistantLink;
class DownloadSpeedTracker;
class EventBus;
class SdkTokenStore;
class TokenManager;

// The one state holder that knows, for every assistant of the signed-in user, what the client is doing
// with it and what the assistant last reported about itself over the link. Screens read `state()` and
// call `start` and `deleteAssistant`; the link's events, the SDK's errors and the timers below drive the
// rest. Everything runs on the event loop; every continuation after a wait re-reads the state and does
// nothing once the provider was disposed.
class AssistantControlProvider : public QObject {
    Q_OBJECT
public:
    AssistantControlProvider(AssistantLink& link, ControlServices& services, SdkTokenStore& sdkTokens,
                             TokenManager& sessionTokens, EventBus& eventBus,
                             const Clock& clock = Clock::system(), ControlTimings timings = {},
                             QObject* parent = nullptr);
    ~AssistantControlProvider() override;

    const AssistantControlState& state() const { return m_state; }
    std::optional<AssistantControlStatus> statusOf(const QString& assistantId) const {
        return m_state.statusOf(assistantId);
    }

    // The screens' presenter for toasts and dialogs (not owned); nullptr removes it.
    void setPresenter(ControlPresenter* presenter) { m_presenter = presenter; }

    // Starts one assistant. False when refused because it is busy (neither idle nor stopped); otherwise
    // the launch was attempted and its outcome is in the state.
    QCoro::Task<bool> start(ScriptModel script);
    // Asks the user, then stops and removes the assistant. The status never stays "deleting".
    QCoro::Task<> deleteAssistant(QString assistantId);
    // Forgets a forcibly delisted assistant: stop timer, process record and status entry.
    void forceOfflineCleanup(const QString& assistantId);
    // Cancels the link subscriptions and every timer; afterwards nothing changes any more.
    void dispose();
    bool isMounted() const { return m_mounted; }

signals:
    void changed();

private:
    // State replacement.
    void replaceState(AssistantControlState next);
    void setStatus(const QString& id, AssistantControlStatus status);
    void removeStatus(const QString& id);
    void setMirror(const QString& id, AssistantStatusMirror mirror);

    // Timers.
    void startStartupTimer(const QString& id);
    void cancelStartupTimer(const QString& id);
    void startStopTimer(const QString& id);
    void cancelStopTimer(const QString& id);
    void startExitWatch(const QString& id, qint64 pid, std::optional<QDateTime> expectedStart);
    void cancelExitWatch(const QString& id);
    void onStartupTimeout(const QString& id);
    QCoro::Task<> onStopTimeout(QString id);
    void onExitWatchTick(const QString& id);

    // Processes.
    void cleanupProcess(const QString& id);
    void handleProcessExited(const QString& id);
    std::optional<qint64> knownPid(const QString& id) const;

    // Updates.
    UpdateCallbacks buildUpdateCallbacks(const QString& id, std::shared_ptr<DownloadSpeedTracker> tracker);

    // Link events.
    void handleStatusReport(const StatusReportMessage& report);
    void handleStateChanged(const QString& id, PurpleState oldState, PurpleState newState);
    void showCrashRecoveryNotice(const QString& id);
    QCoro::Task<> sendTokenOnSdk2001(QString id);
    QCoro::Task<bool> issueAndSendToken(QString id, bool forceNew);
    void handleReconnect(const QString& id);
    void handleConnectionLost(const QString& id);
    void fallbackToSilencePeriod(const QString& id);
    void handleReconnectEvent(const ReconnectEvent& event);
    void handleHeartbeatTimeout(const ReconnectEvent& event);
    void handleReconnectRegained(const ReconnectEvent& event);
    void handleDeadConnectionCleaned(const ReconnectEvent& event);

    // SDK errors.
    QCoro::Task<> handleSdkError(QString id, std::optional<int> errorCode, QString message);
    void handleForceOffline(const QString& id);
    QCoro::Task<> handleAssistantKicked(QString id);
    QCoro::Task<> handleVersionMismatch(QString id);
    QCoro::Task<> runVersionMismatch(QString id);
    QCoro::Task<> showUpdateFailureDialog(QString id, Failure failure);
    QCoro::Task<> endExpiredSession();

    // Screens.
    void toast(ToastKind kind, const QString& text);
    QCoro::Task<bool> confirmDelete(QString id, AssistantControlStatus status);

    AssistantLink& m_link;
    ControlServices& m_services;
    SdkTokenStore& m_sdkTokens;
    TokenManager& m_sessionTokens;
    EventBus& m_eventBus;
    const Clock& m_clock;
    const ControlTimings m_timings;
    ControlPresenter* m_presenter = nullptr;

    AssistantControlState m_state;

    QHash<QString, QTimer*> m_startupTimers;
    QHash<QString, QTimer*> m_stopTimers;
    struct ExitWatch {
        QTimer* timer = nullptr;
        qint64 pid = 0;
        std::optional<QDateTime> expectedStart;
        int ticks = 0;
    };
    QHash<QString, ExitWatch> m_exitWatches;

    TokenHandOverGuard m_tokenGuard;
    QSet<QString> m_recoveryNoticeShown;
    // Assistants whose forced stop failed: their process record stays until the process is gone.
    QSet<QString> m_failedStops;
    QSet<QString> m_versionMismatchInProgress;
    QSet<QString> m_autoRestartedAfterUpdate;
    QHash<QString, int> m_updateFailureCounts;
    const qint64 m_createdAtMs;
    bool m_mounted = true;
    QList<QMetaObject::Connection> m_linkConnections;
};

} // namespace tarnwick
