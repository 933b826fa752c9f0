/*
 * Runs the life of each assistant on this client: launch, update, forced stop, deletion, and
 * reactions to what running copies report over the link. All of it is kept in one value, m_state,
 * which holds a status, a process record and a mirror of the last report for each id, and which is
 * changed through replaceState. Reports move the status on, while timers, exit watches and
 * reconnect events settle runs that fall silent. After a wait, a coroutine checks a QPointer to
 * this object before touching members, since the object may be gone.
 */
#include "control/AssistantControlProvider.h"

#include "accounts/SdkTokenStore.h"
#include "analytics/AnalyticsService.h"
#include "control/AssistantLink.h"
#include "control/LinkEventRules.h"
#include "core/AppLogger.h"
#include "core/AssistantErrorCodes.h"
#include "core/EventBus.h"
#include "lifecycle/DownloadSpeedTracker.h"
#include "net/TokenManager.h"

#include <algorithm>

namespace tarnwick {

namespace {

const QString kTag = QStringLiteral("[AssistantControl] ");

QString codeText(const std::optional<int>& code) {
    return code ? QString::number(*code) : QStringLiteral("null");
}

} // namespace

AssistantControlProvider::AssistantControlProvider(AssistantLink& link, ControlServices& services,
                                                   SdkTokenStore& sdkTokens, TokenManager& sessionTokens,
                                                   EventBus& eventBus, const Clock& clock,
                                                   ControlTimings timings, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_services(services)
    , m_sdkTokens(sdkTokens)
    , m_sessionTokens(sessionTokens)
    , m_eventBus(eventBus)
    , m_clock(clock)
    , m_timings(timings)
    , m_createdAtMs(clock.nowMs()) {
    // The connections are kept so that dispose() can cut exactly these while the object itself
    // still exists.
    m_linkConnections = {
        connect(&m_link, &AssistantLink::statusReported, this, &AssistantControlProvider::handleStatusReport),
        connect(&m_link, &AssistantLink::sdkErrorRaised, this,
                [this](const QString& id, std::optional<int> code, const QString& message) {
                    handleSdkError(id, code, message);
                }),
        connect(&m_link, &AssistantLink::assistantReconnected, this,
                &AssistantControlProvider::handleReconnect),
        connect(&m_link, &AssistantLink::connectionLost, this,
                &AssistantControlProvider::handleConnectionLost),
        connect(&m_link, &AssistantLink::reconnectEventRaised, this,
                &AssistantControlProvider::handleReconnectEvent),
    };
}

AssistantControlProvider::~AssistantControlProvider() {
    dispose();
}

// ---- state -------------------------------------------------------------------------------------------

void AssistantControlProvider::replaceState(AssistantControlState next) {
    // An equal state is dropped without a signal, so setting the same status twice notifies
    // nobody. The new state is stored before the signal goes out, because directly connected
    // listeners run inside this call and may read it.
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

void AssistantControlProvider::setStatus(const QString& id, AssistantControlStatus status) {
    // Changes a copy and hands it over whole, which costs one signal per call. Code that changes a
    // status together with a mirror or a process record builds its own copy instead of calling
    // these helpers in a row, so listeners do not see a half-finished step.
    AssistantControlState next = m_state;
    next.statuses.insert(id, std::move(status));
    replaceState(std::move(next));
}

void AssistantControlProvider::removeStatus(const QString& id) {
    AssistantControlState next = m_state;
    next.statuses.remove(id);
    replaceState(std::move(next));
}

void AssistantControlProvider::setMirror(const QString& id, AssistantStatusMirror mirror) {
    AssistantControlState next = m_state;
    next.statusMirrors.insert(id, std::move(mirror));
    replaceState(std::move(next));
}

// ---- entry points ------------------------------------------------------------------------------------

QCoro::Task<bool> AssistantControlProvider::start(ScriptModel script) {
    // The result tells whether the start was accepted, not whether it worked: a failed token or
    // launch still returns true and leaves its reason in an IdleStatus. False means that the start
    // was refused or the provider was already disposed.
    QPointer<AssistantControlProvider> self(this);
    const QString id = script.id;
    if (!m_mounted)
        co_return false;
    const auto current = statusOf(id);
    // An id without a status counts as idle. Starting, running, stopping, updating and deleting
    // all refuse a start.
    if (current && !holds<IdleStatus>(current) && !holds<StoppedStatus>(current)) {
        AppLogger::info(kTag + QStringLiteral("辅助 %1 已在运行中，拒绝重复启动").arg(id));
        co_return false;
    }
    // After a failed forced stop the status is idle although the process may live on, so the
    // status check above is not enough. A process that is still alive refuses the start; if it is
    // gone, or no pid is known, the old record is released and the start goes on.
    if (m_failedStops.contains(id)) {
        const auto process = m_state.processOf(id);
        const auto pid = knownPid(id);
        if (pid && m_services.isProcessAlive(*pid, process ? std::optional<QDateTime>(process->startTime)
                                                           : std::nullopt)) {
            AppLogger::info(kTag + QStringLiteral("辅助 %1 强制终止失败，进程仍在运行，拒绝启动").arg(id));
            setStatus(id, IdleStatus{QStringLiteral("辅助已在运行中，请先停止后再启动"), std::nullopt});
            co_return false;
        }
        cleanupProcess(id);
    }
    // A watch left from the previous run must not go on to judge the new one.
    cancelExitWatch(id);
    // Set before the first wait, so a second start that arrives while the token is being issued is
    // refused by the status check.
    setStatus(id, StartingStatus{m_clock.now()});

    const Result<SdkTokenData> token = co_await m_services.issueSdkToken(id, true);
    if (!self || !m_mounted)
        co_return true;
    if (token.isFailure()) {
        AppLogger::error(kTag + QStringLiteral("SDK token 预签发失败，中止启动: ") + id);
        setStatus(id, IdleStatus{QStringLiteral("SDK token 签发失败: ") + token.failure()->message(),
                                 token.failure()->code()});
        co_return true;
    }
    // Marked only after the token was issued. When the assistant then asks for a token,
    // sendTokenOnSdk2001 finds the mark and reuses this one instead of forcing another.
    m_tokenGuard.markPreIssued(id);

    auto tracker = std::make_shared<DownloadSpeedTracker>(m_clock);
    UpdateCallbacks callbacks = buildUpdateCallbacks(id, tracker);
    const Result<ControlledProcess> launched =
        co_await m_services.startAssistant(script, std::move(callbacks));
    if (!self || !m_mounted)
        co_return true;
    if (launched.isFailure()) {
        AppLogger::error(kTag + QStringLiteral("启动失败: ") + id);
        setStatus(id, IdleStatus{launched.failure()->message(), launched.failure()->code()});
        co_return true;
    }
    // Copied after the wait, so it includes whatever reports and callbacks changed during the
    // launch. A copy taken earlier would overwrite those changes.
    AssistantControlState next = m_state;
    next.processes.insert(id, launched.value());
    // The launch may have run an update, whose callbacks moved the status to Updating. Only that
    // status is turned back to Starting; one that a quick report has already set, such as Running,
    // is left alone.
    if (holds<UpdatingStatus>(statusOf(id))) {
        AppLogger::info(kTag + QStringLiteral("🔧 修复：更新成功，状态转换 Updating → Starting: ") + id);
        next.statuses.insert(id, StartingStatus{m_clock.now()});
        replaceState(std::move(next));
        m_services.reloadUserList();
    } else {
        replaceState(std::move(next));
    }
    // Starts once the launch has returned, so time spent downloading an update does not count
    // towards the startup timeout.
    startStartupTimer(id);
    co_return true;
}

QCoro::Task<> AssistantControlProvider::deleteAssistant(QString id) {
    QPointer<AssistantControlProvider> self(this);
    if (!m_mounted)
        co_return;
    // An update in progress refuses the deletion before the user is asked anything.
    const AssistantControlStatus current = statusOf(id).value_or(IdleStatus{});
    if (holds<UpdatingStatus>(current)) {
        AppLogger::info(kTag + QStringLiteral("辅助 %1 正在更新中，拒绝删除").arg(id));
        toast(ToastKind::Warning, QStringLiteral("辅助正在更新中，请稍后再删除"));
        co_return;
    }
    const bool confirmed = co_await confirmDelete(id, current);
    if (!self || !m_mounted)
        co_return;
    if (!confirmed) {
        AppLogger::info(kTag + QStringLiteral("用户取消删除: ") + id);
        co_return;
    }
    // Holds off a new start while the deletion is awaited, since start() accepts only idle,
    // stopped or absent statuses.
    setStatus(id, DeletingStatus{m_clock.now()});
    const VoidResult result = co_await m_services.deleteAssistant(id, current);
    if (!self || !m_mounted)
        co_return;
    if (result.isSuccess()) {
        // The timers and the watch go first, so that none of them is left to act on an id that no
        // longer has a status or a process record.
        cancelStartupTimer(id);
        cancelStopTimer(id);
        cancelExitWatch(id);
        cleanupProcess(id);
        removeStatus(id);
        toast(ToastKind::Success, QStringLiteral("✓ 辅助已删除"));
    } else {
        // A deleting status would refuse every later start: fall back to idle with the reason.
        setStatus(id, IdleStatus{result.failure()->message(), result.failure()->code()});
        toast(ToastKind::Error, result.failure()->message());
        AppLogger::error(kTag + QStringLiteral("删除失败: ") + id, result.failure()->toString());
    }
}

QCoro::Task<bool> AssistantControlProvider::confirmDelete(QString id, AssistantControlStatus status) {
    QPointer<AssistantControlProvider> self(this);
    const Result<ScriptModel> detail = co_await m_services.scriptDetail(id);
    if (!self)
        co_return false;
    // A failed lookup does not block the deletion; the dialog just shows a placeholder name.
    const QString name = detail.isSuccess() ? detail.value().name : QStringLiteral("未知辅助");
    const QString text = holds<RunningStatus>(status)
                             ? QStringLiteral("辅助正在运行，删除将自动停止。确定删除「%1」？").arg(name)
                             : QStringLiteral("确定删除「%1」？").arg(name);
    // Without a presenter nobody can agree, so the answer is no and nothing is deleted.
    if (!m_presenter) {
        AppLogger::error(kTag + QStringLiteral("无法获取 BuildContext，无法显示对话框"));
        co_return false;
    }
    const QString title = QStringLiteral("删除辅助");
    // Only a local value is used after this wait, so no check of self follows; the caller makes
    // its own before it goes on.
    const bool confirmed = co_await m_presenter->confirmDelete(title, text);
    co_return confirmed;
}

void AssistantControlProvider::forceOfflineCleanup(const QString& id) {
    // Leaves no status behind, unlike handleForceOffline, which records a StoppedStatus and shows
    // a toast.
    if (!m_mounted)
        return;
    AppLogger::info(kTag + QStringLiteral("强制下架清理: ") + id);
    cancelStopTimer(id);
    cleanupProcess(id);
    removeStatus(id);
}

void AssistantControlProvider::dispose() {
    // May be called more than once: the destructor calls it again, and the second call ends here.
    if (!m_mounted)
        return;
    // The link is cut first, so no event can start new timers or watches while the existing ones
    // are being removed.
    for (const auto& connection : std::as_const(m_linkConnections))
        disconnect(connection);
    m_linkConnections.clear();
    m_tokenGuard.reset();
    // The timers are children of this object and would go with it anyway, but dispose() can run
    // long before destruction and they must not fire in between.
    for (QTimer* timer : std::as_const(m_startupTimers))
        delete timer;
    m_startupTimers.clear();
    for (QTimer* timer : std::as_const(m_stopTimers))
        delete timer;
    m_stopTimers.clear();
    for (const ExitWatch& watch : std::as_const(m_exitWatches))
        delete watch.timer;
    m_exitWatches.clear();
    // Coroutines that are still waiting see this when they resume and stop without changing state.
    m_mounted = false;
}

// ---- timers ------------------------------------------------------------------------------------------

void AssistantControlProvider::startStartupTimer(const QString& id) {
    // Keeps one timer per id; starting it again gives the full interval anew instead of adding a
    // second timeout.
    cancelStartupTimer(id);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_timings.startup);
    connect(timer, &QTimer::timeout, this, [this, id] { onStartupTimeout(id); });
    m_startupTimers.insert(id, timer);
    timer->start();
}

void AssistantControlProvider::cancelStartupTimer(const QString& id) {
    // take() gives a null pointer for an unknown id, and deleting null does nothing, so this may
    // be called without knowing whether a timer runs.
    delete m_startupTimers.take(id);
}

void AssistantControlProvider::startStopTimer(const QString& id) {
    cancelStopTimer(id);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_timings.stop);
    connect(timer, &QTimer::timeout, this, [this, id] { onStopTimeout(id); });
    m_stopTimers.insert(id, timer);
    timer->start();
}

void AssistantControlProvider::cancelStopTimer(const QString& id) {
    delete m_stopTimers.take(id);
}

void AssistantControlProvider::onStartupTimeout(const QString& id) {
    // This runs inside the timer's own signal, so the timer is released later rather than deleted
    // on the spot. The id passed in lives in the timer's lambda and stays valid for the same
    // reason. Taking the timer out of the map keeps cancelStartupTimer from deleting it in the
    // meantime.
    if (QTimer* timer = m_startupTimers.take(id))
        timer->deleteLater();
    // Only a start that is still waiting can time out; by now a report or an error may have moved
    // the status on.
    if (!m_mounted || !holds<StartingStatus>(statusOf(id)))
        return;
    AppLogger::info(kTag + QStringLiteral("启动超时: ") + id);
    setStatus(id,
              IdleStatus{QStringLiteral("辅助启动超时，请稍后重试"), AssistantErrorCodes::kStartupTimeout});
    cleanupProcess(id);
}

QCoro::Task<> AssistantControlProvider::onStopTimeout(QString id) {
    QPointer<AssistantControlProvider> self(this);
    if (QTimer* timer = m_stopTimers.take(id))
        timer->deleteLater();
    // If the assistant reported its stop in time, the status is no longer Stopping and nothing is
    // killed.
    if (!m_mounted || !holds<StoppingStatus>(statusOf(id)))
        co_return;
    AppLogger::info(kTag + QStringLiteral("停止超时，强制终止: ") + id);
    const VoidResult stopped = co_await m_services.forceStop(id);
    if (!self || !m_mounted)
        co_return;
    // Only a confirmed termination is reported as one.
    if (stopped.isSuccess()) {
        setStatus(id, IdleStatus{QStringLiteral("停止超时，已强制终止"), std::nullopt});
        cleanupProcess(id);
        co_return;
    }
    // The process may still run: its record stays, so no second copy can be started, until the exit
    // watch sees it gone.
    AppLogger::error(kTag + QStringLiteral("强制终止失败: ") + id, stopped.failure()->toString());
    setStatus(id, IdleStatus{stopped.failure()->message(), stopped.failure()->code()});
    // The idle status alone would let a new start through, so the id also goes into m_failedStops,
    // which start() checks. Without a pid there is nothing to watch and the id is not marked.
    if (const auto pid = knownPid(id)) {
        const auto process = m_state.processOf(id);
        m_failedStops.insert(id);
        startExitWatch(id, *pid, process ? std::optional<QDateTime>(process->startTime) : std::nullopt);
    }
}

void AssistantControlProvider::startExitWatch(const QString& id, qint64 pid,
                                              std::optional<QDateTime> expectedStart) {
    // One watch per id. The timer repeats until the watch is cancelled, and each tick passes the
    // pid and the expected start time to isProcessAlive, because the system may hand an old pid to
    // a new process.
    cancelExitWatch(id);
    auto* timer = new QTimer(this);
    timer->setInterval(m_timings.exitRecheck);
    connect(timer, &QTimer::timeout, this, [this, id] { onExitWatchTick(id); });
    m_exitWatches.insert(id, ExitWatch{timer, pid, std::move(expectedStart), 0});
    timer->start();
}

void AssistantControlProvider::cancelExitWatch(const QString& id) {
    const auto it = m_exitWatches.find(id);
    if (it == m_exitWatches.end())
        return;
    // onExitWatchTick cancels the watch from inside its own timer's signal, so the timer is
    // stopped now and destroyed later. Its lambda holds the id that the tick is still using.
    it->timer->stop();
    it->timer->deleteLater();
    m_exitWatches.erase(it);
}

void AssistantControlProvider::onExitWatchTick(const QString& id) {
    const auto it = m_exitWatches.find(id);
    if (it == m_exitWatches.end() || !m_mounted)
        return;
    const int tick = ++it->ticks;
    const qint64 watchedPid = it->pid;
    const auto status = statusOf(id).value_or(IdleStatus{});
    // After a failed forced stop the record is kept until the process is seen gone, however long that
    // takes; otherwise the watch only follows a live run for a while.
    const bool failedStop = m_failedStops.contains(id);
    // The watch also ends when the known pid is missing or has changed, since it would then follow
    // the wrong process. For a live run with a limit of 5, ticks 1 to 4 probe the process and tick
    // 5 ends the watch. After a failed stop the limit does not apply.
    const bool stillRelevant = knownPid(id) == watchedPid &&
                               (failedStop || (tick < m_timings.exitRecheckLimit &&
                                               !holds<StoppedStatus>(status) && !holds<IdleStatus>(status)));
    if (!stillRelevant) {
        cancelExitWatch(id);
        return;
    }
    if (m_services.isProcessAlive(watchedPid, it->expectedStart))
        return;
    // The status already carries the reason for the failed stop, so only the record is released
    // here. Going through handleProcessExited would replace that reason with a plain idle status
    // and report a silent exit.
    if (failedStop) {
        AppLogger::info(
            kTag + QStringLiteral("强制终止失败的进程已退出，释放记录: %1 (pid=%2)").arg(id).arg(watchedPid));
        cancelExitWatch(id);
        cleanupProcess(id);
        return;
    }
    AppLogger::info(kTag + QStringLiteral("进程退出复查发现进程已死，立即切 Idle: %1 (pid=%2, 第 %3 次复查)")
                               .arg(id)
                               .arg(watchedPid)
                               .arg(tick));
    cancelExitWatch(id);
    handleProcessExited(id);
}

// ---- processes ---------------------------------------------------------------------------------------

void AssistantControlProvider::cleanupProcess(const QString& id) {
    // Ends the failed-stop mark together with the record it protects, which lets start() through
    // again. The mirror is left in place, so knownPid can still answer from the last report
    // afterwards.
    m_failedStops.remove(id);
    AssistantControlState next = m_state;
    next.processes.remove(id);
    replaceState(std::move(next));
    m_tokenGuard.forgetPreIssued(id);
    m_services.dropProcessRecord(id);
}

void AssistantControlProvider::handleProcessExited(const QString& id) {
    // Shared end for a process that went away without saying so, reached from a lost connection or
    // from an exit watch. The status becomes idle with no message, so the user sees no error.
    cancelExitWatch(id);
    cleanupProcess(id);
    setStatus(id, IdleStatus{});
    cancelStartupTimer(id);
    cancelStopTimer(id);
    AnalyticsService::reportEvent(QStringLiteral("client_process_exited_silently"),
                                  {{QStringLiteral("assistant_id"), id}});
}

std::optional<qint64> AssistantControlProvider::knownPid(const QString& id) const {
    // The pid from the assistant's own report comes before the one recorded at launch. A mirror
    // without a pid falls through to the launch record.
    const auto mirror = m_state.mirrorOf(id);
    if (mirror && mirror->processId)
        return mirror->processId;
    if (const auto process = m_state.processOf(id))
        return process->pid;
    return std::nullopt;
}

// ---- updates -----------------------------------------------------------------------------------------

UpdateCallbacks
AssistantControlProvider::buildUpdateCallbacks(const QString& id,
                                               std::shared_ptr<DownloadSpeedTracker> tracker) {
    // The callbacks are handed to the services and may be called after this object is gone, so
    // they hold a QPointer rather than a bare this. The progress callback shares ownership of the
    // tracker and keeps it alive for as long as it is needed.
    QPointer<AssistantControlProvider> self(this);
    UpdateCallbacks callbacks;
    callbacks.onUpdateStart = [self, id] {
        // runVersionMismatch sets Updating before the update begins; returning here keeps its
        // start time. In start() the status is still Starting, and this call makes the switch.
        if (!self || !self->m_mounted || holds<UpdatingStatus>(self->statusOf(id)))
            return;
        self->setStatus(id,
                        UpdatingStatus{.startTime = self->m_clock.now(), .phase = UpdatePhase::downloading});
    };
    callbacks.onPhaseChange = [self, id](UpdatePhase phase) {
        if (!self || !self->m_mounted)
            return;
        const auto current = self->statusOf(id);
        // A late callback must not bring back an update that has already ended with another
        // status.
        if (!holds<UpdatingStatus>(current))
            return;
        UpdatingStatus next = std::get<UpdatingStatus>(*current);
        next.phase = phase;
        // The last progress call may have stopped short of the end, so the bar is filled when
        // installing begins.
        if (phase == UpdatePhase::installing)
            next.progress = 1.0;
        self->setStatus(id, next);
    };
    callbacks.onProgress = [self, id, tracker](qint64 received, qint64 total) {
        if (!self || !self->m_mounted)
            return;
        // Recorded before the status check, so the speed is measured over every call.
        tracker->record(received);
        const auto current = self->statusOf(id);
        if (!holds<UpdatingStatus>(current))
            return;
        UpdatingStatus next = std::get<UpdatingStatus>(*current);
        // With a known size, 512 of 2048 bytes gives 0.25, and receiving more than the total is
        // held at 1.0. A total of 0 or less means the size is unknown: both values are cleared,
        // and no division by zero can happen.
        if (total >= 1) {
            next.progress = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
            next.totalBytes = total;
        } else {
            next.progress.reset();
            next.totalBytes.reset();
        }
        next.downloadedBytes = received;
        next.speedBytesPerSec = tracker->speedBytesPerSec();
        next.remainingSeconds = tracker->estimateRemainingSeconds(received, total);
        self->setStatus(id, next);
    };
    return callbacks;
}

// ---- link events -------------------------------------------------------------------------------------

void AssistantControlProvider::handleStatusReport(const StatusReportMessage& report) {
    if (!m_mounted || report.assistantId.isEmpty())
        return;
    // Qt does not support exceptions that leave a slot, so they are caught and logged here.
    try {
        const QString& id = report.assistantId;
        // A report shows that the assistant is connected, so its process needs no probing. After a
        // failed forced stop the watch stays, because it is what releases the kept record once the
        // process has gone.
        if (!m_failedStops.contains(id))
            cancelExitWatch(id);
        if (report.state == PurpleState::Running)
            cancelStartupTimer(id);
        if (report.state == PurpleState::Stopped)
            cancelStopTimer(id);

        // Both are taken before this report changes anything; the steps below compare against
        // them, and the recovery check at the end needs to know how things stood before.
        const auto statusBefore = statusOf(id);
        const auto previous = m_state.mirrorOf(id);
        // The steps below treat the report as the newest word, so a stale one leaves before it can
        // trigger a token, a state event or a change of mirror.
        if (LinkEventRules::isStale(previous, report)) {
            AppLogger::info(kTag + QStringLiteral("陈旧 STATUS 帧丢弃: %1 (msg.ts=%2 < mirror.ts=%3)")
                                       .arg(id)
                                       .arg(report.timestamp)
                                       .arg(previous->lastUpdateTime));
            return;
        }
        // Started without waiting: the report is processed further while the token is on its way.
        // The coroutine takes the id by value because it outlives this call.
        if (report.validateErrorCode == AssistantErrorCodes::kSessionExpired)
            sendTokenOnSdk2001(id);

        // The first report for an id has nothing to compare with, so it raises no state_change
        // event.
        if (previous && previous->state != report.state)
            handleStateChanged(id, previous->state, report.state);

        const auto process = m_state.processOf(id);
        std::optional<LinkEventRules::ProcessFacts> facts;
        if (process)
            facts = LinkEventRules::ProcessFacts{process->pid, process->startTime};
        const auto outcome = LinkEventRules::mapReport(report, statusBefore, facts, m_clock.now());

        // Mirror and status change in one step, so listeners never see the new report beside the
        // old status. When the rules give no status, the present one stays.
        AssistantControlState next = m_state;
        next.statusMirrors.insert(id, LinkEventRules::mirrorFromReport(report, previous));
        if (outcome.status)
            next.statuses.insert(id, *outcome.status);
        replaceState(std::move(next));
        if (outcome.cleanUpProcess)
            cleanupProcess(id);

        // Shown at most once per id in this object's life, and only considered when no mirror
        // existed before the report.
        if (!previous && !m_recoveryNoticeShown.contains(id)) {
            m_recoveryNoticeShown.insert(id);
            // Only an assistant that was already running when this client came up is a recovery; one this
            // run is launching simply connected for the first time.
            const bool launchedByThisRun =
                process || holds<StartingStatus>(statusBefore) || holds<UpdatingStatus>(statusBefore);
            if (!launchedByThisRun)
                showCrashRecoveryNotice(id);
        }
    } catch (const std::exception& e) {
        AppLogger::error(kTag + QStringLiteral("_handleStatusReport 异常"), QString::fromUtf8(e.what()));
    }
}

void AssistantControlProvider::handleStateChanged(const QString& id, PurpleState oldState,
                                                  PurpleState newState) {
    AppLogger::info(kTag + QStringLiteral("状态变化: %1 (%2 → %3)")
                               .arg(id, purpleStateToJson(oldState), purpleStateToJson(newState)));
    AnalyticsService::reportEvent(QStringLiteral("state_change"),
                                  {{QStringLiteral("assistant_id"), id},
                                   {QStringLiteral("old_state"), LinkEventRules::lowerStateName(oldState)},
                                   {QStringLiteral("new_state"), LinkEventRules::lowerStateName(newState)},
                                   {QStringLiteral("timestamp"), m_clock.nowMs()}});
}

void AssistantControlProvider::showCrashRecoveryNotice(const QString& id) {
    // Measured from the creation of this object. Created at 5000 and now at 8000 gives 3000; if
    // the clock was set back to 4200, the result is 0 rather than -800.
    const qint64 recoveryMs = std::max<qint64>(0, m_clock.nowMs() - m_createdAtMs);
    AnalyticsService::reportEvent(
        QStringLiteral("client_crash_recovery"),
        {{QStringLiteral("assistant_id"), id}, {QStringLiteral("recovery_duration_ms"), recoveryMs}});
    toast(ToastKind::Success, QStringLiteral("✓ 已恢复连接"));
    AppLogger::info(
        kTag + QStringLiteral("客户端崩溃恢复，SDK 重连成功: %1 (recovery=%2ms)").arg(id).arg(recoveryMs));
}

QCoro::Task<> AssistantControlProvider::sendTokenOnSdk2001(QString id) {
    QPointer<AssistantControlProvider> self(this);
    // Tested before the guard is asked, so a refused id does not begin a hand-over that would
    // never be finished.
    if (!m_services.isInUserList(id)) {
        AppLogger::warning(kTag + QStringLiteral("2001 来自不在用户列表中的辅助，不签发 SDK token: ") + id);
        co_return;
    }
    TokenHandOverGuard::Source source{};
    // Each hand-over the guard accepts is closed by finish() below, which learns whether the token
    // arrived and how long to back off. If the provider is disposed during the wait, dispose() has
    // already reset the guard.
    if (!m_tokenGuard.tryBegin(id, m_clock.nowMs(), &source))
        co_return;
    // A new token is the default. Only the one that start() has just issued is reused, because the
    // assistant is asking for it for the first time.
    bool forceNew = true;
    if (source == TokenHandOverGuard::Source::ForcedRefresh) {
        AppLogger::info(kTag + QStringLiteral("2001 触发：强制刷新标记命中，跳过缓存签发新 SDK token: ") +
                        id);
    } else if (source == TokenHandOverGuard::Source::PreIssued) {
        AppLogger::info(kTag + QStringLiteral("2001 触发：复用 start() 刚签发的 SDK token: ") + id);
        forceNew = false;
    }
    const bool delivered = co_await issueAndSendToken(id, forceNew);
    if (!self || !m_mounted)
        co_return;
    m_tokenGuard.finish(id, delivered, m_clock.nowMs(), m_timings.tokenRetryBackoff.count());
}

QCoro::Task<bool> AssistantControlProvider::issueAndSendToken(QString id, bool forceNew) {
    QPointer<AssistantControlProvider> self(this);
    const Result<SdkTokenData> token = co_await m_services.issueSdkToken(id, forceNew);
    if (!self || !m_mounted)
        co_return false;
    if (token.isFailure()) {
        AppLogger::error(kTag + QStringLiteral("SDK token 签发失败，不下发 TOKEN 帧: %1, reason=%2")
                                    .arg(id, token.failure()->toString()));
        co_return false;
    }
    const SdkTokenData& data = token.value();
    // If the token carries no expiry, one is made from the present time: now at 1000 and a
    // fallback of 5000 gives 6000.
    const qint64 expiresAtMs =
        data.expiresAtMs().value_or(m_clock.nowMs() + m_timings.tokenFallbackLifetime.count());
    // The refresh token goes before the access token in this call; keep that order when touching
    // the arguments.
    const bool sent = co_await m_link.sendToken(id, expiresAtMs, data.refreshToken, data.accessToken);
    if (!sent)
        AppLogger::info(kTag + QStringLiteral("TOKEN 下发失败（连接不存在）: ") + id);
    co_return sent;
}

void AssistantControlProvider::handleReconnect(const QString& id) {
    if (!m_mounted)
        return;
    AppLogger::info(kTag + QStringLiteral("辅助重连，触发状态同步: ") + id);
    // Losing the connection cancels the timers of a starting or running assistant, so they are
    // armed again here. For a running one the timeout changes nothing, since onStartupTimeout acts
    // only on Starting. A stop in progress gets its full interval again.
    const auto status = statusOf(id);
    if (holds<StartingStatus>(status) || holds<RunningStatus>(status))
        startStartupTimer(id);
    else if (holds<StoppingStatus>(status))
        startStopTimer(id);
}

void AssistantControlProvider::handleConnectionLost(const QString& id) {
    if (!m_mounted)
        return;
    const auto status = statusOf(id);
    // Only starting and running assistants are handled here. One that is stopping is expected to
    // disconnect and remains under its stop timer.
    if (!holds<StartingStatus>(status) && !holds<RunningStatus>(status)) {
        AppLogger::info(kTag + QStringLiteral("WS 断开，当前状态 %1 无需处理: %2")
                                   .arg(status ? statusName(*status) : QStringLiteral("idle"), id));
        return;
    }
    const auto pid = knownPid(id);
    const auto mirror = m_state.mirrorOf(id);
    std::optional<QDateTime> expectedStart;
    // A start time of 0 means the report gave none, so the probe then goes by the pid alone.
    if (mirror && mirror->startTime > 0)
        expectedStart = QDateTime::fromMSecsSinceEpoch(mirror->startTime);
    // Three outcomes follow. Without a pid nothing can be probed, and the link's later events
    // decide. A living process gets the same patience plus a watch in case it dies meanwhile. A
    // dead one becomes idle at once.
    if (!pid) {
        fallbackToSilencePeriod(id);
        return;
    }
    if (m_services.isProcessAlive(*pid, expectedStart)) {
        fallbackToSilencePeriod(id);
        startExitWatch(id, *pid, expectedStart);
        return;
    }
    AppLogger::info(kTag +
                    QStringLiteral("SDK WS 断连 + 进程已死，立即切 Idle: %1 (pid=%2)").arg(id).arg(*pid));
    handleProcessExited(id);
}

void AssistantControlProvider::fallbackToSilencePeriod(const QString& id) {
    AppLogger::info(kTag + QStringLiteral("SDK WS 连接断开，等待 60s 静默期判定: ") + id);
    // A short drop must not end as a startup or stop timeout. From here a reconnect, a heartbeat
    // event or the exit watch settles the run.
    cancelStartupTimer(id);
    cancelStopTimer(id);
}

void AssistantControlProvider::handleReconnectEvent(const ReconnectEvent& event) {
    if (!m_mounted)
        return;
    try {
        // The usual path is a heartbeat timeout, which marks the mirror as reconnecting, followed
        // either by a regained connection that restores the earlier state or by a cleaned-up one
        // that makes the assistant idle.
        switch (event.eventType) {
        case ReconnectEventType::HeartbeatTimeout:
            handleHeartbeatTimeout(event);
            break;
        case ReconnectEventType::Regained:
            handleReconnectRegained(event);
            break;
        case ReconnectEventType::DeadConnectionCleaned:
            handleDeadConnectionCleaned(event);
            break;
        }
    } catch (const std::exception& e) {
        AppLogger::error(kTag + QStringLiteral("_handleReconnectEvent 异常: ") +
                             reconnectEventTypeName(event.eventType),
                         QString::fromUtf8(e.what()));
    }
}

void AssistantControlProvider::handleHeartbeatTimeout(const ReconnectEvent& event) {
    const QString& id = event.assistantId;
    const auto mirror = m_state.mirrorOf(id);
    const auto next = LinkEventRules::onHeartbeatTimeout(mirror, event);
    if (!next) {
        AppLogger::info(kTag +
                        QStringLiteral("60s 静默期事件无需处理: %1 (state=%2)")
                            .arg(id, mirror ? purpleStateToJson(mirror->state) : QStringLiteral("无镜像")));
        return;
    }
    // Only the mirror changes; the status stays as it was, so a regained connection can carry on
    // from it.
    setMirror(id, *next);
    handleStateChanged(id, mirror->state, PurpleState::Reconnecting);
    AppLogger::info(kTag + QStringLiteral("60s 静默期判定断连，切换 RECONNECTING: %1 (preState=%2)")
                               .arg(id, purpleStateToJson(mirror->state)));
}

void AssistantControlProvider::handleReconnectRegained(const ReconnectEvent& event) {
    const QString& id = event.assistantId;
    const auto outcome = LinkEventRules::onRegained(m_state.mirrorOf(id), event, m_clock.nowMs());
    if (!outcome) {
        AppLogger::info(kTag + QStringLiteral("重连事件无需恢复（非 RECONNECTING）: ") + id);
        return;
    }
    AnalyticsService::reportEvent(QStringLiteral("ws_reconnect_success"),
                                  {{QStringLiteral("assistant_id"), id},
                                   {QStringLiteral("reconnect_duration_ms"), outcome->reconnectDurationMs},
                                   {QStringLiteral("reconnect_outcome"), QStringLiteral("success")}});
    AssistantControlState next = m_state;
    next.statusMirrors.insert(id, outcome->mirror);
    // An existing running status is left alone and keeps its start time. If another status has
    // taken its place, it is rebuilt from the process record; without a record the pid is 0 and
    // the run counts from now.
    if (outcome->restoredState == PurpleState::Running && !holds<RunningStatus>(statusOf(id))) {
        const auto process = m_state.processOf(id);
        next.statuses.insert(
            id, RunningStatus{process ? process->pid : 0,
                              process && process->startTime.isValid() ? process->startTime : m_clock.now(),
                              std::nullopt, std::nullopt});
    }
    replaceState(std::move(next));
    AppLogger::info(kTag + QStringLiteral("SDK 重连成功，恢复 state=%1: %2 (duration=%3ms)")
                               .arg(purpleStateToJson(outcome->restoredState), id)
                               .arg(outcome->reconnectDurationMs));
}

void AssistantControlProvider::handleDeadConnectionCleaned(const ReconnectEvent& event) {
    const QString& id = event.assistantId;
    // The link has given up on this connection, so the watch ends even when the rules find nothing
    // else to do.
    cancelExitWatch(id);
    const auto mirror = m_state.mirrorOf(id);
    const auto outcome = LinkEventRules::onDeadConnectionCleaned(mirror, event, m_clock.nowMs(),
                                                                 m_timings.deadConnectionTimeout.count());
    if (!outcome) {
        AppLogger::info(kTag +
                        QStringLiteral("deadConnectionCleaned 但当前非 RECONNECTING (%1)，跳过: ")
                            .arg(purpleStateToJson(mirror->state)) +
                        id);
        return;
    }
    // The mirror and the idle status are published together, and the process record is released
    // afterwards, so a new start is possible again.
    AssistantControlState next = m_state;
    next.statusMirrors.insert(id, outcome->mirror);
    next.statuses.insert(id, IdleStatus{});
    replaceState(std::move(next));
    AnalyticsService::reportEvent(QStringLiteral("ws_reconnect_timeout"),
                                  {{QStringLiteral("assistant_id"), id},
                                   {QStringLiteral("timeout_duration_ms"), outcome->timeoutDurationMs}});
    cleanupProcess(id);
    cancelStartupTimer(id);
    AppLogger::info(kTag + QStringLiteral("90s 死连接清理，状态切 NOT_STARTED: ") + id);
}

// ---- SDK errors --------------------------------------------------------------------------------------

QCoro::Task<> AssistantControlProvider::handleSdkError(QString id, std::optional<int> errorCode,
                                                       QString message) {
    // Takes its arguments by value because it goes on after the signal that delivered them has
    // returned.
    QPointer<AssistantControlProvider> self(this);
    if (!m_mounted || id.isEmpty())
        co_return;
    // An error without a code is treated as a failed start, which takes the default path: idle
    // with the message, and everything belonging to the run released.
    const int code = errorCode.value_or(AssistantErrorCodes::kStartFailed);
    AppLogger::info(kTag + QStringLiteral("SDK 错误: %1 (code: %2, msg: %3)").arg(id).arg(code).arg(message));
    switch (code) {
    case AssistantErrorCodes::kVersionMismatch:
        co_await handleVersionMismatch(id);
        co_return;
    case AssistantErrorCodes::kStartedOnOtherDevice:
        co_await handleAssistantKicked(id);
        co_return;
    case AssistantErrorCodes::kForceOffline:
        handleForceOffline(id);
        co_return;
    default:
        break;
    }
    // The run is over: a new start must be accepted.
    setStatus(id, IdleStatus{message, code});
    cleanupProcess(id);
    cancelStartupTimer(id);
    cancelStopTimer(id);
    cancelExitWatch(id);
    // Here the expired session ends the user's login. The same code inside a status report is
    // milder: handleStatusReport answers it by handing the assistant a token.
    if (code == AssistantErrorCodes::kSessionExpired) {
        AppLogger::info(kTag + QStringLiteral("SDK 上报 token 过期，触发重新登录: ") + id);
        co_await endExpiredSession();
    }
}

QCoro::Task<> AssistantControlProvider::endExpiredSession() {
    QPointer<AssistantControlProvider> self(this);
    // Cleared first, so the expired session is not silently restored at the next start.
    const VoidResult cleared = co_await m_sessionTokens.clearTokens();
    if (!self)
        co_return;
    if (cleared.isFailure())
        AppLogger::error(kTag + QStringLiteral("清除会话 token 失败"), cleared.failure()->toString());
    // Sent even when clearing failed, so the user is asked to sign in again either way.
    m_eventBus.emitEvent(TokenExpiredEvent(QStringLiteral("refresh_failed")));
}

void AssistantControlProvider::handleForceOffline(const QString& id) {
    AppLogger::info(kTag + QStringLiteral("辅助被强制下架，自动停止: ") + id);
    // The mirror is set to stopped along with the status, so the two agree; an id that has no
    // mirror does not get one. The stopped status does not block a later start.
    AssistantControlState next = m_state;
    if (const auto mirror = m_state.mirrorOf(id))
        next.statusMirrors.insert(id, mirror->copyWith(PurpleState::Stopped));
    next.statuses.insert(id, StoppedStatus{m_clock.now(), QStringLiteral("FORCE_OFFLINE")});
    replaceState(std::move(next));
    cleanupProcess(id);
    cancelStartupTimer(id);
    cancelStopTimer(id);
    cancelExitWatch(id);
    toast(ToastKind::Warning, QStringLiteral("该辅助已被强制下架，已自动停止"));
}

QCoro::Task<> AssistantControlProvider::handleAssistantKicked(QString id) {
    QPointer<AssistantControlProvider> self(this);
    AppLogger::info(kTag + QStringLiteral("辅助被新设备互踢: ") + id);
    AssistantControlState next = m_state;
    if (const auto mirror = m_state.mirrorOf(id))
        next.statusMirrors.insert(id, mirror->copyWith(PurpleState::Stopped));
    next.statuses.insert(id, StoppedStatus{m_clock.now(), QStringLiteral("kicked_by_new_device")});
    replaceState(std::move(next));
    cancelStartupTimer(id);
    cancelStopTimer(id);
    cancelExitWatch(id);

    bool cleared = false;
    // The stored token counts as gone only when reading it back finds nothing. If the first
    // removal fails and the second succeeds with an empty read, the loop ends after two attempts.
    for (int attempt = 1; attempt <= 3 && !cleared; ++attempt) {
        const VoidResult removed = co_await m_sdkTokens.remove(id);
        if (!self || !m_mounted)
            co_return;
        // Begins as a failure, so a removal that failed and a read that failed take the same
        // branch below.
        Result<std::optional<SdkTokenData>> readBack(CacheFailure(QStringLiteral("SDK token 删除失败")));
        if (removed.isSuccess()) {
            readBack = co_await m_sdkTokens.get(id);
            if (!self || !m_mounted)
                co_return;
        }
        if (readBack.isFailure()) {
            AppLogger::info(kTag +
                            QStringLiteral("清理 SDK token 抛异常(尝试 %1/3): %2").arg(attempt).arg(id));
        } else if (readBack.value()) {
            AppLogger::info(kTag +
                            QStringLiteral("SDK token 清理后仍存在(尝试 %1/3): %2").arg(attempt).arg(id));
        } else {
            cleared = true;
        }
    }
    if (cleared) {
        m_tokenGuard.clearForceRefresh(id);
    } else {
        // The old token may still be stored, so the mark makes the next hand-over skip the cache
        // and issue a new one.
        m_tokenGuard.markForceRefresh(id);
        AppLogger::error(kTag + QStringLiteral("SDK token 3 次清理均失败，已标记下次启动强制刷新: ") + id);
    }
    cleanupProcess(id);
    cancelStartupTimer(id);
    cancelStopTimer(id);
    toast(ToastKind::Warning, QStringLiteral("辅助已在其他设备启动,当前会话已停止"));
}

QCoro::Task<> AssistantControlProvider::handleVersionMismatch(QString id) {
    QPointer<AssistantControlProvider> self(this);
    if (!m_mounted)
        co_return;
    if (m_versionMismatchInProgress.contains(id)) {
        AppLogger::info(kTag + QStringLiteral("辅助 %1 已在处理版本不匹配，忽略重复触发").arg(id));
        co_return;
    }
    // Held until the whole flow is over, including the failure dialog and an automatic restart, so
    // repeated errors for the same id do not start a second update.
    m_versionMismatchInProgress.insert(id);
    co_await runVersionMismatch(id);
    if (self)
        m_versionMismatchInProgress.remove(id);
}

QCoro::Task<> AssistantControlProvider::runVersionMismatch(QString id) {
    QPointer<AssistantControlProvider> self(this);
    if (holds<UpdatingStatus>(statusOf(id))) {
        AppLogger::info(kTag + QStringLiteral("辅助 %1 已在更新中，拒绝重复触发").arg(id));
        co_return;
    }
    // The update takes the place of the start, so the startup timeout must not strike during the
    // download.
    cancelStartupTimer(id);
    if (!m_services.isInUserList(id)) {
        // Link input never downloads or launches anything outside the user's own list.
        AppLogger::warning(kTag + QStringLiteral("版本不匹配来自不在用户列表中的辅助，不自动更新: ") + id);
        setStatus(id, IdleStatus{QStringLiteral("辅助版本不匹配"), AssistantErrorCodes::kVersionMismatch});
        cleanupProcess(id);
        co_return;
    }
    AppLogger::info(kTag + QStringLiteral("版本不匹配，触发自动更新: ") + id);
    // Set before the old record is released, so the id does not look free for a new start in
    // between.
    setStatus(id, UpdatingStatus{.startTime = m_clock.now(), .phase = UpdatePhase::downloading});
    cleanupProcess(id);

    auto tracker = std::make_shared<DownloadSpeedTracker>(m_clock);
    UpdateCallbacks callbacks = buildUpdateCallbacks(id, tracker);
    const Result<bool> updated = co_await m_services.checkAndUpdate(id, std::move(callbacks));
    if (!self || !m_mounted)
        co_return;
    // Only success or failure counts; the bool inside the result is not read.
    if (updated.isFailure()) {
        const Failure& failure = *updated.failure();
        AppLogger::error(kTag + QStringLiteral("自动更新失败: ") + id, failure.toString());
        // Forgets the restart mark, so the next successful update may restart the assistant by
        // itself again.
        m_autoRestartedAfterUpdate.remove(id);
        setStatus(id, IdleStatus{QStringLiteral("更新失败: ") + failure.message(), failure.code()});
        co_await showUpdateFailureDialog(id, failure);
        co_return;
    }
    AppLogger::info(kTag + QStringLiteral("自动更新成功: ") + id);
    m_updateFailureCounts.remove(id);
    m_services.reloadUserList();
    // remove() returns true if the mark was there. The first mismatch updates, sets the mark and
    // restarts; a second one updates, finds the mark and stops here, which prevents an endless
    // loop of updates and restarts.
    if (m_autoRestartedAfterUpdate.remove(id)) {
        // Restarted once already and still mismatched: leave the next start to the user.
        setStatus(id, IdleStatus{});
        toast(ToastKind::Success, QStringLiteral("已更新到最新版本，请重新启动"));
        co_return;
    }
    m_autoRestartedAfterUpdate.insert(id);
    // Must come before start() below, which would refuse an assistant that is still Updating.
    setStatus(id, IdleStatus{});
    toast(ToastKind::Success, QStringLiteral("✓ 已更新到最新版本"));

    const auto accessToken = co_await m_sessionTokens.getAccessToken();
    if (!self || !m_mounted)
        co_return;
    // Without a signed-in session the restart is given up quietly; the update stands and the
    // assistant stays idle for the user to start.
    if (accessToken.isFailure() || !accessToken.value() || accessToken.value()->isEmpty()) {
        AppLogger::info(kTag + QStringLiteral("自动重启失败：无法获取 userToken: ") + id);
        co_return;
    }
    // This flow knows only the id, while start() needs the full model, so it is fetched after the
    // update.
    const Result<ScriptModel> detail = co_await m_services.scriptDetail(id);
    if (!self || !m_mounted)
        co_return;
    if (detail.isFailure()) {
        AppLogger::info(kTag + QStringLiteral("自动重启失败：无法获取辅助详情: ") +
                        detail.failure()->message());
        co_return;
    }
    AppLogger::info(kTag + QStringLiteral("自动重启辅助: ") + id);
    const ScriptModel script = detail.value();
    co_await start(script);
}

QCoro::Task<> AssistantControlProvider::showUpdateFailureDialog(QString id, Failure failure) {
    QPointer<AssistantControlProvider> self(this);
    // A missing entry counts from 0. Failures 1 and 2 accept a retry; from the third on, usedUp is
    // set and a retry answer is ignored until a successful update clears the count.
    const int count = ++m_updateFailureCounts[id];
    const bool usedUp = count >= 3;
    if (!m_presenter) {
        AppLogger::error(kTag + QStringLiteral("无法获取 BuildContext，无法显示更新失败对话框"));
        co_return;
    }
    const UpdateFailureDialogRequest request{id, failure.message(), count, usedUp};
    const UpdateFailureChoice choice = co_await m_presenter->showUpdateFailure(request);
    if (!self || !m_mounted || choice != UpdateFailureChoice::Retry || usedUp)
        co_return;
    AppLogger::info(kTag + QStringLiteral("用户点击重试，第 %1 次: %2").arg(count).arg(id));
    // Put off to the next pass of the event loop because this dialog is still part of the flow
    // that handleVersionMismatch has marked as in progress. A direct call would be turned away as
    // a duplicate.
    QTimer::singleShot(0, this, [this, id] { handleVersionMismatch(id); });
}

// ---- screens -----------------------------------------------------------------------------------------

void AssistantControlProvider::toast(ToastKind kind, const QString& text) {
    // The presenter may be absent; the message is then logged as undeliverable and dropped, and
    // the calling flow goes on.
    if (!m_presenter) {
        AppLogger::error(kTag + QStringLiteral("无法获取 BuildContext，无法显示 Toast"));
        return;
    }
    m_presenter->showToast(kind, text);
}

} // namespace tarnwick
