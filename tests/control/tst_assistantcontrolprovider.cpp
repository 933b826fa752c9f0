/*
 * Drives one AssistantControlProvider through starts, status reports, lost connections, SDK
 * errors, updates and deletes, and checks the status, the records and the toasts that result. Each
 * test builds its own Fixture, feeds events in through the fake link and reads the outcome from
 * the provider and the fakes. Plain checks right after an event cover what the provider does
 * synchronously, while the QTRY macros run the event loop for timers and resumed coroutines. Only
 * the analytics recorder is shared between tests, and it is emptied before each one.
 */
#include "ControlFakes.h"

#include "accounts/SdkTokenStore.h"
#include "control/AssistantControlProvider.h"
#include "control/ControlStatusSource.h"
#include "core/EventBus.h"
#include "net/TokenManager.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Shortens the waits to milliseconds so that timeouts really elapse inside a test. Fields not set
// here, such as exitRecheckLimit, keep their defaults.
ControlTimings fastTimings() {
    ControlTimings t;
    t.startup = 60ms;
    t.stop = 30ms;
    t.exitRecheck = 5ms;
    return t;
}

ScriptModel script(const QString& id) {
    ScriptModel model;
    model.id = id;
    model.name = QStringLiteral("辅助-") + id;
    model.isDownloaded = true;
    return model;
}

// One assistant control with fakes around it. The SDK token store runs on real (in-memory or sticky)
// encrypted storage so the kick-off clean-up is exercised for real.
struct Fixture {
    // With true, removing an SDK token reports success but leaves it stored. The initialisers
    // follow the declaration order of the members, which is the order C++ uses whatever is written
    // here.
    explicit Fixture(bool stickySdkStorage = false)
        : sdkStorage(stickySdkStorage ? std::unique_ptr<SecureDataService>(new StickySecureData)
                                      : std::unique_ptr<SecureDataService>(new MemorySecureDataService))
        , sdkTokens(*sdkStorage)
        , sessionTokens(sessionStorage, clock)
        , provider(link, services, sdkTokens, sessionTokens, bus, clock, fastTimings()) {
        // Gives launched processes the manual time instead of the system time.
        services.clock = &clock;
        provider.setPresenter(&presenter);
    }

    // Builds a report newer than the ones built before it, because each call raises lastTimestamp
    // by one. The order of building counts, not the order of sending. A test that needs an old
    // report overwrites timestamp afterwards.
    StatusReportMessage report(const QString& id, PurpleState state, std::optional<int> validateError = {}) {
        StatusReportMessage r;
        r.assistantId = id;
        r.state = state;
        r.sessionId = "session";
        r.startTime = clock.nowMs() - 1000;
        r.duration = 5;
        r.remainingTime = 100;
        r.timestamp = ++lastTimestamp;
        r.validateErrorCode = validateError;
        return r;
    }
    void send(const StatusReportMessage& r) { emit link.statusReported(r); }
    void sdkError(const QString& id, std::optional<int> code, const QString& message = "sdk says no") {
        emit link.sdkErrorRaised(id, code, message);
    }
    // Turns a missing entry into a plain IdleStatus. A test that must tell "no entry" from "idle"
    // has to ask provider.statusOf directly.
    AssistantControlStatus status(const QString& id) const {
        return provider.statusOf(id).value_or(IdleStatus{});
    }

    // Moves only when a test advances it, so exact comparisons of times and back-off periods hold.
    // Startup and stop timeouts still elapse in real time, which is why fastTimings keeps them
    // short.
    ManualClock clock{1'760'000'000'000};
    // Counts separately from clock, so advancing the clock does not change the timestamps of later
    // reports.
    qint64 lastTimestamp = 1'760'000'000'000;
    FakeLink link;
    FakeServices services;
    FakePresenter presenter;
    std::unique_ptr<SecureDataService> sdkStorage;
    SdkTokenStore sdkTokens;
    MemorySecureDataService sessionStorage;
    TokenManager sessionTokens;
    EventBus bus;
    // Declared last because it is constructed from the members above. It is therefore also
    // destroyed first, while the link, services and stores it refers to still exist.
    AssistantControlProvider provider;
};

} // namespace

class TestAssistantControlProvider : public QObject {
    Q_OBJECT

    AnalyticsRecorder* analytics = nullptr;

private slots:
    void initTestCase() {
        auto recorder = std::make_unique<AnalyticsRecorder>();
        // The pointer is taken before ownership moves to the service, since the unique_ptr is
        // empty after the move.
        analytics = recorder.get();
        AnalyticsService::setInstance(std::move(recorder));
    }
    // Qt Test calls this before each test function and each data row, so event counts start from
    // zero every time.
    void init() { analytics->events.clear(); }

    // ---- start --------------------------------------------------------------------------------------

    void startIssuesAFreshTokenAndHandsItOverOnTheFirst2001() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QVERIFY(holds<StartingStatus>(f.status("a1")));
        QCOMPARE(f.services.started, QStringList{"a1"});
        QCOMPARE(f.provider.state().processOf("a1")->pid, qint64(1000));
        QCOMPARE(f.services.tokenRequests.size(), 1);
        // A start forces a new token; the hand-over further down asks without forcing.
        QCOMPARE(f.services.tokenRequests[0].second, true);

        f.send(f.report("a1", PurpleState::Running, 2001));
        QTRY_COMPARE(f.link.sent.size(), 1);
        const auto running = std::get<RunningStatus>(f.status("a1"));
        QCOMPARE(running.pid, qint64(1000));
        QCOMPARE(running.durationSeconds, std::optional<qint64>(5));
        // The token start issued is handed over, not a second forced one.
        QCOMPARE(f.services.tokenRequests.size(), 2);
        QCOMPARE(f.services.tokenRequests[1].second, false);
        // The fake numbers each token it issues, so access-2 proves that the result of the second
        // request was sent: start used up access-1.
        QCOMPARE(f.link.sent[0].accessToken, QStringLiteral("access-2"));
        QCOMPARE(f.link.sent[0].expiresAtMs,
                 QDateTime::fromString("2030-01-01T00:00:00Z", Qt::ISODate).toMSecsSinceEpoch());

        // A later 2001 forces a new token.
        f.send(f.report("a1", PurpleState::Running, 2001));
        QTRY_COMPARE(f.link.sent.size(), 2);
        QCOMPARE(f.services.tokenRequests[2].second, true);
    }

    // A start must be refused from the moment the first one is accepted, not only once the process
    // exists. The closed gate keeps the first start waiting for its token while the second
    // arrives.
    void secondStartWhileStartingIsRefused() {
        Fixture f;
        f.services.tokenGate.closed = true;
        // The coroutine runs up to the closed gate before the call returns, so the status is
        // already Starting on the next line.
        auto first = f.provider.start(script("a1"));
        QVERIFY(holds<StartingStatus>(f.status("a1")));
        QCOMPARE(QCoro::waitFor(f.provider.start(script("a1"))), false);
        f.services.tokenGate.release();
        // The refused second start must not have disturbed the first, which still completes and
        // launches exactly once.
        QVERIFY(QCoro::waitFor(std::move(first)));
        QCOMPARE(f.services.started, QStringList{"a1"});
    }

    void busyStatusesRefuseStart_data() {
        QTest::addColumn<int>("busy");
        QTest::newRow("running") << 0;
        QTest::newRow("stopping") << 1;
        QTest::newRow("updating") << 2;
    }
    void busyStatusesRefuseStart() {
        QFETCH(int, busy);
        Fixture f;
        const PurpleState states[] = {PurpleState::Running, PurpleState::Stopping, PurpleState::Updating};
        // The report alone creates the busy status; no start comes first. The row value picks the
        // state, so row 1 sends Stopping.
        f.send(f.report("a1", states[busy]));
        QCOMPARE(QCoro::waitFor(f.provider.start(script("a1"))), false);
        QVERIFY(f.services.started.isEmpty());
    }

    void noRunningReportInTimeGivesIdle1002AndANewStartIsAccepted() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        // No Running report is sent, so the 60 ms startup timer ends the start. The time-out must
        // also remove the process entry and its stored record, or the second start below would
        // find the old run.
        QTRY_VERIFY(holds<IdleStatus>(f.status("a1")));
        const auto idle = std::get<IdleStatus>(f.status("a1"));
        QCOMPARE(idle.lastError, std::optional<QString>("辅助启动超时，请稍后重试"));
        QCOMPARE(idle.lastErrorCode, std::optional<int>(1002));
        QVERIFY(!f.provider.state().processOf("a1"));
        QVERIFY(f.services.droppedRecords.contains("a1"));
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QCOMPARE(f.services.started.size(), 2);
    }

    void tokenFailureNeverLaunches() {
        Fixture f;
        f.services.tokenFailure = NetworkFailure("签发 SDK token 失败，请稍后重试", 9001);
        // The result is true although nothing gets launched: it says the start was accepted, and
        // the failure shows only in the status.
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QVERIFY(f.services.started.isEmpty());
        const auto idle = std::get<IdleStatus>(f.status("a1"));
        // The provider puts its own prefix before the message of the failure but takes over the
        // code unchanged.
        QCOMPARE(*idle.lastError, QStringLiteral("SDK token 签发失败: 签发 SDK token 失败，请稍后重试"));
        QCOMPARE(idle.lastErrorCode, std::optional<int>(9001));
    }

    void launchFailureEndsIdleWithItsMessageAndCode() {
        Fixture f;
        f.services.startFailure = PermissionFailure("该辅助已被强制下架，无法启动", 4003);
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        // Compares the whole status, so an extra prefix on the message would fail here. A launch
        // failure keeps its text as it is, unlike a token failure.
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{"该辅助已被强制下架，无法启动", 4003}));
    }

    void updateOnTheWayShowsProgressThenStarting() {
        Fixture f;
        f.services.simulateUpdate = true;
        QList<AssistantControlStatus> seen;
        // Reads the status on each change signal, because the updating steps are over by the time
        // start returns.
        connect(&f.provider, &AssistantControlProvider::changed, this, [&] { seen.append(f.status("a1")); });
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));

        QList<UpdatingStatus> updates;
        for (const auto& s : seen)
            if (holds<UpdatingStatus>(s))
                updates.append(std::get<UpdatingStatus>(s));
        // One status for each callback of the fake: update start without progress, 250 of 1000,
        // 500 of 1000, then installing. Entry 2 is therefore 500 / 1000 = 0.5, and the installing
        // phase counts as 1.0.
        QCOMPARE(updates.size(), 4);
        QVERIFY(!updates[0].progress);
        QCOMPARE(*updates[2].progress, 0.5);
        QCOMPARE(*updates[2].totalBytes, qint64(1000));
        QCOMPARE(*updates[2].downloadedBytes, qint64(500));
        QCOMPARE(updates[3].phase, UpdatePhase::installing);
        QCOMPARE(*updates[3].progress, 1.0);
        // After the update the control goes back to Starting, since the process has been launched
        // but has not reported yet.
        QVERIFY(holds<StartingStatus>(seen.last()));
        QVERIFY(f.provider.state().processOf("a1"));
        QCOMPARE(f.services.reloads, 1);
    }

    // Once disposed, the provider must ignore a coroutine that resumes late as well as new link
    // events. The start is held at the token gate, so it wakes up only after dispose.
    void disposeStopsLateResults() {
        Fixture f;
        f.services.tokenGate.closed = true;
        auto pending = f.provider.start(script("a1"));
        f.provider.dispose();
        // Taken after dispose, so the comparison at the end covers only what arrives later.
        const AssistantControlState before = f.provider.state();
        f.services.tokenGate.release();
        QCoro::waitFor(std::move(pending));
        QVERIFY(f.services.started.isEmpty());
        f.send(f.report("a1", PurpleState::Running));
        f.sdkError("a1", 4003);
        QCOMPARE(f.provider.state(), before);
    }

    // ---- status reports and token hand-over ---------------------------------------------------------

    void staleReportIsDroppedAndStoppedReasonKept() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        auto running = f.report("a1", PurpleState::Running);
        f.send(running);
        auto stale = f.report("a1", PurpleState::Stopped);
        // Overrides the newer timestamp that report() assigned. The message is now 500 behind the
        // Running report and must not stop the assistant.
        stale.timestamp = running.timestamp - 500;
        f.send(stale);
        QVERIFY(holds<RunningStatus>(f.status("a1")));

        auto crashed = f.report("a1", PurpleState::Stopped);
        crashed.reason = "SCRIPT_CRASH";
        f.send(crashed);
        // The time of stopping can be compared exactly because the manual clock has not moved.
        QVERIFY(f.status("a1") == AssistantControlStatus(StoppedStatus{f.clock.now(), "SCRIPT_CRASH"}));
        QVERIFY(!f.provider.state().processOf("a1"));
        const auto changes = analytics->named("state_change");
        // One event in all: neither the first Running report nor the dropped stale one adds a
        // state_change, only the step from running to stopped.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].value("old_state").toString(), QStringLiteral("running"));
        QCOMPARE(changes[0].value("new_state").toString(), QStringLiteral("stopped"));
    }

    void recoveryNoticeOnlyForAssistantsThisRunDidNotStart() {
        Fixture f;
        f.send(f.report("a2", PurpleState::Running));
        // A second report from the same assistant must not announce the recovery again.
        f.send(f.report("a2", PurpleState::Running));
        QCOMPARE(f.presenter.toastTexts(), QStringList{"✓ 已恢复连接"});
        QCOMPARE(analytics->named("client_crash_recovery").size(), 1);

        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.send(f.report("a1", PurpleState::Running));
        // Still only the toast for a2, because a1 was started by this provider and has nothing to
        // recover.
        QCOMPARE(f.presenter.toasts.size(), 1);
    }

    // A request already on its way has to absorb further 2001 reports, or the assistant would be
    // sent several tokens. The closed gate keeps the first hand-over open while the second report
    // arrives.
    void concurrent2001ReportsHandOverOneToken() {
        Fixture f;
        f.services.tokenGate.closed = true;
        f.send(f.report("a1", PurpleState::Running, 2001));
        f.send(f.report("a1", PurpleState::Running, 2001));
        QCOMPARE(f.services.tokenRequests.size(), 1);
        f.services.tokenGate.release();
        QTRY_COMPARE(f.link.sent.size(), 1);
    }

    void failedHandOverWaitsThirtySeconds() {
        Fixture f;
        f.link.deliver = false;
        f.send(f.report("a1", PurpleState::Running, 2001));
        // The fake records the attempt even though it reports failure, so a size of 1 means tried
        // and not delivered.
        QTRY_COMPARE(f.link.sent.size(), 1);
        f.clock.advanceMs(29'000);
        f.send(f.report("a1", PurpleState::Running, 2001));
        QCOMPARE(f.services.tokenRequests.size(), 1);
        // Brings the wait to 29 000 + 1 000 = 30 000 ms. The limit is inclusive: at exactly thirty
        // seconds a new attempt is made.
        f.clock.advanceMs(1'000);
        f.link.deliver = true;
        f.send(f.report("a1", PurpleState::Running, 2001));
        QTRY_COMPARE(f.link.sent.size(), 2);

        // Issuance failures back off the same way and send nothing.
        Fixture g;
        g.services.tokenFailure = NetworkFailure("签发 SDK token 失败，请稍后重试");
        g.send(g.report("a1", PurpleState::Running, 2001));
        // The clock has not moved since the failure, so this report falls inside the back-off and
        // adds no request.
        g.send(g.report("a1", PurpleState::Running, 2001));
        QCOMPARE(g.services.tokenRequests.size(), 1);
        QVERIFY(g.link.sent.isEmpty());
    }

    void noTokenForAnAssistantOutsideTheUserList() {
        Fixture f;
        f.send(f.report("stranger", PurpleState::Running, 2001));
        QVERIFY(f.services.tokenRequests.isEmpty());
        // The assistant is still tracked from its report; only the token is withheld.
        QVERIFY(holds<RunningStatus>(f.status("stranger")));
    }

    // ---- connection events --------------------------------------------------------------------------

    void connectionLostWithLiveProcessWatchesItsExit() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        auto running = f.report("a1", PurpleState::Running);
        // The report brings its own pid, which replaces the 1000 from the launch. Only 4242 is
        // listed as alive below, so a check of the old pid would end the run at once.
        running.processId = 4242;
        f.send(running);
        f.services.alivePids = {4242};
        emit f.link.connectionLost("a1");
        QVERIFY(holds<RunningStatus>(f.status("a1")));
        // Waits for several checks to show that the watch repeats and that a live process keeps
        // the status at Running.
        QTRY_VERIFY(f.services.livenessChecks >= 3);
        QVERIFY(holds<RunningStatus>(f.status("a1")));

        f.services.alivePids.clear();
        QTRY_VERIFY(holds<IdleStatus>(f.status("a1")));
        // A silent exit is not an error, so the idle status carries neither message nor code.
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{}));
        QVERIFY(!f.provider.state().processOf("a1"));
        QCOMPARE(analytics->named("client_process_exited_silently").size(), 1);
        QCOMPARE(QCoro::waitFor(f.provider.start(script("a1"))), true);
    }

    void connectionLostWithDeadProcessIsIdleAtOnce() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        // The alivePids set is empty, so the first check already finds the process gone. The
        // status is tested without running the event loop, which shows that no re-check delay is
        // involved.
        emit f.link.connectionLost("a1");
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{}));
    }

    void connectionLostWhileStoppedDoesNothing() {
        Fixture f;
        auto stopped = f.report("a1", PurpleState::Stopped);
        f.send(stopped);
        const auto before = f.provider.state();
        emit f.link.connectionLost("a1");
        // The zero shows that the stopped status is considered before any process is looked up.
        QCOMPARE(f.services.livenessChecks, 0);
        QCOMPARE(f.provider.state(), before);
    }

    void exitWatchEndsWithAStatusReport() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QVERIFY(QCoro::waitFor(f.provider.start(script("a2"))));
        f.send(f.report("a1", PurpleState::Running));
        f.send(f.report("a2", PurpleState::Running));
        // The pids follow the order of the two starts: a1 has 1000 and a2 has 1001.
        f.services.alivePids = {1000, 1001};
        emit f.link.connectionLost("a1");
        emit f.link.connectionLost("a2");
        QTRY_VERIFY(f.services.livenessChecksByPid.value(1000) >= 2);
        f.send(f.report("a1", PurpleState::Running));
        const int a1Checks = f.services.livenessChecksByPid.value(1000);
        f.services.alivePids = {1001};
        // a2's watch keeps ticking; a1's ended with its report and never notices the dead pid.
        const int a2Checks = f.services.livenessChecksByPid.value(1001);
        // The progress of a2 serves as the clock: three more rounds there give a watch on a1
        // enough time to show itself if it were still running.
        QTRY_VERIFY(f.services.livenessChecksByPid.value(1001) >= a2Checks + 3);
        QCOMPARE(f.services.livenessChecksByPid.value(1000), a1Checks);
        QVERIFY(holds<RunningStatus>(f.status("a1")));
    }

    void silenceThenRegainThenDeadConnection() {
        Fixture f;
        f.send(f.report("a1", PurpleState::Running));
        emit f.link.reconnectEventRaised(ReconnectEvent::heartbeatTimeout("a1", f.clock.nowMs()));
        // The mirror follows the state of the connection while the status follows the run. Silence
        // changes only the mirror, and the user still sees a running assistant.
        QCOMPARE(f.provider.state().mirrorOf("a1")->state, PurpleState::Reconnecting);
        QVERIFY(holds<RunningStatus>(f.status("a1")));

        f.clock.advanceMs(4000);
        emit f.link.reconnectEventRaised(
            ReconnectEvent::regained("a1", f.clock.nowMs() - 4000, f.clock.nowMs()));
        QCOMPARE(f.provider.state().mirrorOf("a1")->state, PurpleState::Running);
        QCOMPARE(analytics->named("ws_reconnect_success").at(0).value("reconnect_duration_ms").toLongLong(),
                 qint64(4000));

        emit f.link.reconnectEventRaised(ReconnectEvent::heartbeatTimeout("a1", f.clock.nowMs()));
        // Here the silence does end the run: the status turns idle and the mirror goes back to
        // NotStarted.
        emit f.link.reconnectEventRaised(
            ReconnectEvent::deadConnectionCleaned("a1", f.clock.nowMs() + 90'000, 0));
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{}));
        QCOMPARE(f.provider.state().mirrorOf("a1")->state, PurpleState::NotStarted);

        // For a2 no heartbeat timeout came first, so there is no start of silence to subtract. The
        // event must still report 90 000 ms, the same as the measured value for a1.
        emit f.link.reconnectEventRaised(ReconnectEvent::deadConnectionCleaned("a2", f.clock.nowMs(), 0));
        const auto timeouts = analytics->named("ws_reconnect_timeout");
        QCOMPARE(timeouts.size(), 2);
        QCOMPARE(timeouts[0].value("timeout_duration_ms").toLongLong(), qint64(90'000));
        QCOMPARE(timeouts[1].value("timeout_duration_ms").toLongLong(), qint64(90'000));
    }

    void reconnectWhileStoppingForcesTheStopAfterTheTimeout() {
        Fixture f;
        f.send(f.report("a1", PurpleState::Stopping));
        emit f.link.assistantReconnected("a1");
        // No final report arrives, so the 30 ms stop timeout triggers the forced stop. Without it
        // the assistant would stay in Stopping.
        QTRY_VERIFY(holds<IdleStatus>(f.status("a1")));
        QCOMPARE(std::get<IdleStatus>(f.status("a1")).lastError,
                 std::optional<QString>("停止超时，已强制终止"));
        QCOMPARE(f.services.forceStopped, QStringList{"a1"});

        Fixture g;
        g.services.forceStopFailure = StopFailure("强制停止辅助失败: a1");
        g.send(g.report("a1", PurpleState::Stopping));
        emit g.link.assistantReconnected("a1");
        // The status must leave Stopping even when the forced stop fails; the message then comes
        // from the failure.
        QTRY_VERIFY(holds<IdleStatus>(g.status("a1")));
        QCOMPARE(std::get<IdleStatus>(g.status("a1")).lastError,
                 std::optional<QString>("强制停止辅助失败: a1"));
    }

    // A forced stop that could not terminate leaves a process that may still run: its record must stay,
    // so no second copy starts, until the process is seen gone.
    void failedForcedStopKeepsTheRecordUntilTheProcessIsGone() {
        Fixture f;
        f.services.forceStopFailure = StopFailure("强制停止辅助失败: a1");
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        const qint64 pid = f.provider.state().processOf("a1")->pid;
        // Has to be set before the stop times out, so that the re-checks find the process still
        // running.
        f.services.alivePids.insert(pid);
        f.send(f.report("a1", PurpleState::Running));
        f.send(f.report("a1", PurpleState::Stopping));
        emit f.link.assistantReconnected("a1");
        QTRY_COMPARE(f.services.forceStopped, QStringList{"a1"});
        QTRY_VERIFY(holds<IdleStatus>(f.status("a1")));
        QCOMPARE(std::get<IdleStatus>(f.status("a1")).lastError,
                 std::optional<QString>("强制停止辅助失败: a1"));
        // Idle status and process entry exist side by side here: the user sees the failure, while
        // the entry blocks a second copy.
        QVERIFY(f.provider.state().processOf("a1"));
        QVERIFY(!f.services.droppedRecords.contains("a1"));

        // Still alive: a new start is refused and launches nothing, also after many exit re-checks.
        QTRY_VERIFY(f.services.livenessChecksByPid.value(pid) > fastTimings().exitRecheckLimit);
        // The number of checks has passed exitRecheckLimit by now, so reaching that limit must not
        // drop the entry of a live process.
        QCOMPARE(QCoro::waitFor(f.provider.start(script("a1"))), false);
        QCOMPARE(f.services.started, QStringList{"a1"});
        QVERIFY(f.provider.state().processOf("a1"));

        // Once the process is gone the record goes, and a start is accepted again.
        f.services.alivePids.remove(pid);
        QTRY_VERIFY(!f.provider.state().processOf("a1"));
        QVERIFY(f.services.droppedRecords.contains("a1"));
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QCOMPARE(f.services.started.size(), 2);
    }

    // The my-assistants list learns from the control's answer whether anything was launched.
    void statusSourceReportsARefusedStart() {
        Fixture f;
        ControlStatusSource source(f.provider);
        QVERIFY(QCoro::waitFor(source.start(script("a1"))));
        f.send(f.report("a1", PurpleState::Running));
        QVERIFY(holds<RunningStatus>(f.status("a1")));
        // The source has to pass on the refusal. Answering true would tell the list that a launch
        // took place.
        QCOMPARE(QCoro::waitFor(source.start(script("a1"))), false);
        QCOMPARE(f.services.started, QStringList{"a1"});
    }

    // ---- SDK errors ---------------------------------------------------------------------------------

    void otherSdkErrorsEndTheRunSoANewStartIsAccepted_data() {
        QTest::addColumn<std::optional<int>>("code");
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("unknown code") << std::optional<int>(3007) << 3007;
        // An error without a code must not leave the code empty in the status; 9001 takes its
        // place.
        QTest::newRow("no code counts as 9001") << std::optional<int>() << 9001;
    }
    void otherSdkErrorsEndTheRunSoANewStartIsAccepted() {
        QFETCH(std::optional<int>, code);
        QFETCH(int, expectedCode);
        Fixture f;
        QSignalSpy expired(&f.provider, &AssistantControlProvider::changed);
        int expiredEvents = 0;
        f.bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent&) { ++expiredEvents; });
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.sdkError("a1", code, "任务异常");
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{"任务异常", expectedCode}));
        QVERIFY(!f.provider.state().processOf("a1"));
        // These codes end only the run of one assistant and must not sign the user out.
        QCOMPARE(expiredEvents, 0);
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QCOMPARE(f.services.started.size(), 2);
    }

    // As an SDK error, 2001 ends the user's session, whereas the same number in a status report
    // only asks for an SDK token. The stored tokens must be gone before listeners hear of it, so
    // that none of them can pick up the old ones.
    void sessionExpiredClearsTokensBeforeSigningOut() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.sessionTokens.saveTokens("user-access", std::nullopt, "user-refresh"))
                    .isSuccess());
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        QStringList reasons;
        bool tokensGoneAtEmit = false;
        f.bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) {
            reasons.append(e.reason);
            // Looks at the storage inside the handler, because a check after the event could not
            // tell which of the two came first.
            tokensGoneAtEmit = f.sessionStorage.values().isEmpty();
        });
        f.sdkError("a1", 2001, "token 已过期");
        QTRY_COMPARE(reasons, QStringList{"refresh_failed"});
        QVERIFY(tokensGoneAtEmit);
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{"token 已过期", 2001}));
        QVERIFY(!f.provider.state().processOf("a1"));
    }

    void forceOfflineStopsEvenWithoutAMirror() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.sdkError("a1", 4003);
        QCOMPARE(std::get<StoppedStatus>(f.status("a1")).stopReason, std::optional<QString>("FORCE_OFFLINE"));
        QVERIFY(!f.provider.state().processOf("a1"));
        // No report was ever sent, so there is no mirror to update, and the stop must not depend
        // on one or create one.
        QVERIFY(!f.provider.state().mirrorOf("a1"));
        QCOMPARE(f.presenter.toastTexts(), QStringList{"该辅助已被强制下架，已自动停止"});

        f.provider.forceOfflineCleanup("a1");
        // Asks statusOf directly, because the status() helper would answer idle for a removed
        // entry as well.
        QVERIFY(!f.provider.statusOf("a1"));

        f.send(f.report("a2", PurpleState::Running));
        f.sdkError("a2", 4003);
        // When a mirror does exist it has to follow, or it would go on showing Running beside a
        // stopped status.
        QCOMPARE(f.provider.state().mirrorOf("a2")->state, PurpleState::Stopped);
    }

    // After a kick-off by another device the stored SDK token has to be removed as well as the run
    // stopped. The clean-up is asynchronous, so the status and the process entry are awaited
    // before the store is read.
    void kickOffClearsTheStoredSdkToken() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.sdkTokens.save({"a1", "acc", "ref", "2030-01-01T00:00:00Z"})).isSuccess());
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.sdkError("a1", 2013);
        QTRY_COMPARE(std::get<StoppedStatus>(f.status("a1")).stopReason,
                     std::optional<QString>("kicked_by_new_device"));
        QTRY_VERIFY(!f.provider.state().processOf("a1"));
        QVERIFY(!QCoro::waitFor(f.sdkTokens.get("a1")).value());
        QCOMPARE(f.presenter.toastTexts(), QStringList{"辅助已在其他设备启动,当前会话已停止"});
    }

    void kickOffWithAStickyTokenForcesANewTokenNextTime() {
        Fixture f(true);
        QVERIFY(QCoro::waitFor(f.sdkTokens.save({"a1", "acc", "ref", "2030-01-01T00:00:00Z"})).isSuccess());
        f.sdkError("a1", 2013);
        QTRY_VERIFY(holds<StoppedStatus>(f.status("a1")));
        QTRY_COMPARE(f.presenter.toasts.size(), 1);
        // The remove call reported success, yet the token is still there. The provider therefore
        // cannot rely on that result and has to remember to force a new token.
        QVERIFY(QCoro::waitFor(f.sdkTokens.get("a1")).value());

        // Even the token start issues is not reused: the forced refresh wins.
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.send(f.report("a1", PurpleState::Running, 2001));
        QTRY_COMPARE(f.link.sent.size(), 1);
        // In an ordinary run the first hand-over after a start asks without forcing. True here
        // shows that the memory of the kick-off outlasts the new start.
        QCOMPARE(f.services.tokenRequests.last().second, true);
    }

    // A mismatch right after an update would otherwise loop through update and restart. The first
    // 5001 updates and restarts, the second updates but leaves the restart to the user.
    void versionMismatchUpdatesRestartsOnceThenAsksTheUser() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.sessionTokens.saveTokens("user-access", std::nullopt, "r")).isSuccess());
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.send(f.report("a1", PurpleState::Running));

        f.sdkError("a1", 5001);
        QTRY_COMPARE(f.services.started.size(), 2);
        QCOMPARE(f.services.updateCalls, 1);
        // The fake has no queued results, so the check succeeds and the control launches again by
        // itself.
        QVERIFY(holds<StartingStatus>(f.status("a1")));
        QCOMPARE(f.presenter.toastTexts().last(), QStringLiteral("✓ 已更新到最新版本"));
        QCOMPARE(f.services.reloads, 1);

        f.send(f.report("a1", PurpleState::Running));
        f.sdkError("a1", 5001);
        QTRY_COMPARE(f.services.updateCalls, 2);
        QTRY_COMPARE(f.presenter.toastTexts().last(), QStringLiteral("已更新到最新版本，请重新启动"));
        // Two launches in all: the one by the test and the automatic restart. The second mismatch
        // adds none and ends in a plain idle status.
        QCOMPARE(f.services.started.size(), 2);
        QVERIFY(f.status("a1") == AssistantControlStatus(IdleStatus{}));
    }

    void versionMismatchDuringAnUpdateIsIgnored() {
        Fixture f;
        f.services.updateGate.closed = true;
        f.sdkError("a1", 5001);
        // The update is held at its gate, so the second error arrives while the first is still
        // being handled.
        QVERIFY(holds<UpdatingStatus>(f.status("a1")));
        f.sdkError("a1", 5001);
        QCOMPARE(f.services.updateCalls, 1);
        f.services.updateGate.release();
        QTRY_VERIFY(!holds<UpdatingStatus>(f.status("a1")));
        // Checked again after the release, because a second error that had been queued would run
        // only now.
        QCOMPARE(f.services.updateCalls, 1);
    }

    void versionMismatchOutsideTheUserListDownloadsNothing() {
        Fixture f;
        f.sdkError("stranger", 5001);
        // The check can follow at once, since updateCalls goes up at the very start of a download,
        // before any waiting.
        QCOMPARE(f.services.updateCalls, 0);
        QVERIFY(f.services.started.isEmpty());
        QCOMPARE(std::get<IdleStatus>(f.status("stranger")).lastErrorCode, std::optional<int>(5001));
    }

    void updateFailuresCountUpToTheCustomerServiceDialog() {
        Fixture f;
        // Queues three failures in a row. With Retry as the answer, one SDK error leads to three
        // update attempts and three dialogs.
        for (int i = 0; i < 3; ++i)
            f.services.updateResults.push_back(UpdateFailure("下载失败，请检查网络后重试", 3, 9001));
        f.presenter.failureChoice = UpdateFailureChoice::Retry;
        f.sdkError("a1", 5001);
        // Each retry runs the procedure again on the next turn of the event loop.
        QTRY_COMPARE(f.presenter.failureDialogs.size(), 3);
        QCOMPARE(f.services.updateCalls, 3);
        QCOMPARE(f.presenter.failureDialogs[0].attemptsUsedUp, false);
        QCOMPARE(f.presenter.failureDialogs[1].attemptsUsedUp, false);
        // Only the third failure in a row marks the attempts as used up; the first two still offer
        // a retry.
        QCOMPARE(f.presenter.failureDialogs[2].attemptsUsedUp, true);
        QCOMPARE(f.presenter.failureDialogs[2].errorMessage, QStringLiteral("下载失败，请检查网络后重试"));
        QVERIFY(f.status("a1") ==
                AssistantControlStatus(IdleStatus{"更新失败: 下载失败，请检查网络后重试", 9001}));

        // A success clears the count.
        f.sdkError("a1", 5001);
        // The three queued failures are used up, so this fourth check succeeds and resets the
        // count.
        QTRY_COMPARE(f.services.updateCalls, 4);
        f.services.updateResults.push_back(UpdateFailure("x", 3, 9001));
        f.presenter.failureChoice = UpdateFailureChoice::Close;
        f.sdkError("a1", 5001);
        QTRY_COMPARE(f.presenter.failureDialogs.size(), 4);
        // The count starts again at 1. Without the reset this would be the fourth failure in a
        // row.
        QCOMPARE(f.presenter.failureDialogs[3].failureCount, 1);
    }

    // ---- delete -------------------------------------------------------------------------------------

    void deleteWhileUpdatingIsRefused() {
        Fixture f;
        f.send(f.report("a1", PurpleState::Updating));
        const auto before = f.provider.state();
        QCoro::waitFor(f.provider.deleteAssistant("a1"));
        // The first toast comes from the Updating report, since this provider did not start a1;
        // only the second is the refusal. The parentheses round the list keep its comma from
        // splitting the macro arguments.
        QCOMPARE(f.presenter.toastTexts(), QStringList({"✓ 已恢复连接", "辅助正在更新中，请稍后再删除"}));
        // The refusal comes before the question, so the user is not asked to confirm something
        // that cannot happen.
        QVERIFY(f.presenter.confirmTexts.isEmpty());
        QCOMPARE(f.provider.state(), before);
    }

    void deleteAsksAndRemovesTheEntry() {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
        f.send(f.report("a1", PurpleState::Running));
        QCoro::waitFor(f.provider.deleteAssistant("a1"));
        QCOMPARE(f.presenter.confirmTexts,
                 QStringList{"辅助正在运行，删除将自动停止。确定删除「辅助-a1」？"});
        QCOMPARE(f.services.deleted.size(), 1);
        // The service receives the status from before the delete began. Without it, it could not
        // tell that a process was running.
        QVERIFY(holds<RunningStatus>(f.services.deleted[0].second));
        // The entry is removed altogether and not set to idle.
        QVERIFY(!f.provider.statusOf("a1"));
        QCOMPARE(f.presenter.toastTexts().last(), QStringLiteral("✓ 辅助已删除"));
    }

    // A failed delete has to lead back to a status that accepts a start, or the assistant would be
    // blocked for good. The failure text is shown both in the status and as a toast.
    void deleteNeverStaysDeleting() {
        Fixture f;
        f.services.deleteFailure = DeleteFailure("删除操作超时，请稍后重试");
        QCoro::waitFor(f.provider.deleteAssistant("a1"));
        QVERIFY(f.status("a1") ==
                AssistantControlStatus(IdleStatus{"删除操作超时，请稍后重试", std::nullopt}));
        QCOMPARE(f.presenter.toastTexts(), QStringList{"删除操作超时，请稍后重试"});
        QVERIFY(QCoro::waitFor(f.provider.start(script("a1"))));
    }

    void deleteDeclinedOrWithoutScreenDoesNothing() {
        Fixture f;
        f.presenter.confirmAnswer = false;
        QCoro::waitFor(f.provider.deleteAssistant("a9"));
        // The id a9 is not in the user list, so its details cannot be loaded. The question is
        // still asked, with a placeholder for the name.
        QCOMPARE(f.presenter.confirmTexts, QStringList{"确定删除「未知辅助」？"});
        f.provider.setPresenter(nullptr);
        // Without a presenter nobody can confirm, and this counts as a refusal: nothing is deleted
        // and no status entry is left behind.
        QCoro::waitFor(f.provider.deleteAssistant("a1"));
        QVERIFY(f.services.deleted.isEmpty());
        QVERIFY(!f.provider.statusOf("a1"));
    }
};

// Creates an application object without a GUI, which supplies the event loop that the timers and
// the QTRY macros need.
QTEST_GUILESS_MAIN(TestAssistantControlProvider)
#include "tst_assistantcontrolprovider.moc"
