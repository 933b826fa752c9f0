/*
 * Checks the rules that turn link reports and reconnect events into a new control status or a new
 * mirror of the assistant. Each rule is called with plain values and returns its result, with an
 * empty result where the event changes nothing. The current time and the process facts are passed
 * in, so expected values are exact and no server or process is needed. The helpers build a report
 * and a mirror with fixed values, and a test changes just the fields it is about.
 */
#include "control/LinkEventRules.h"

#include <QTest>

using namespace tarnwick;

// A status for the data tables (QMetaType cannot order a variant of these).
struct MaybeStatus {
    // Empty has two uses in the tables: no status so far in the current column, and no new status
    // from the report in the expected column.
    std::optional<AssistantControlStatus> value;
};
// Lets QTest store these types in table columns and fetch them back as QVariant.
Q_DECLARE_METATYPE(PurpleState)
Q_DECLARE_METATYPE(MaybeStatus)

namespace {
// A table cell must have exactly the column's type, so this converts a single status such as
// IdleStatus into the variant and wraps it.
MaybeStatus some(AssistantControlStatus status) {
    return MaybeStatus{std::move(status)};
}
} // namespace

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000);
// Thirty seconds before kNow, so a result shows whether it took the launch time or the current
// time.
const QDateTime kLaunched = kNow.addSecs(-30);

// The default timestamp equals the default of mirror(), and an equal time counts as fresh. The
// duration 42 and the remaining time 600 mark values that came from the report.
StatusReportMessage report(PurpleState state, qint64 timestamp = 2000) {
    StatusReportMessage r;
    r.assistantId = "a1";
    r.state = state;
    r.sessionId = "s1";
    r.startTime = 1000;
    r.duration = 42;
    r.remainingTime = 600;
    r.timestamp = timestamp;
    return r;
}

AssistantStatusMirror mirror(PurpleState state, qint64 lastUpdate = 2000) {
    AssistantStatusMirror m;
    m.state = state;
    m.lastUpdateTime = lastUpdate;
    return m;
}

} // namespace

class TestLinkEventRules : public QObject {
    Q_OBJECT
private slots:
    void staleReports_data() {
        QTest::addColumn<bool>("hasMirror");
        QTest::addColumn<qint64>("mirrorTs");
        QTest::addColumn<qint64>("reportTs");
        QTest::addColumn<bool>("stale");
        // Without a mirror there is nothing to compare with, so even timestamp 5 is accepted; the
        // 0 in the mirror column is not used.
        QTest::newRow("first report") << false << qint64(0) << qint64(5) << false;
        // Only a strictly older report is stale: 1500 against 2000 is dropped, while 2000 against
        // 2000 passes in the next row.
        QTest::newRow("older is dropped") << true << qint64(2000) << qint64(1500) << true;
        QTest::newRow("equal is accepted") << true << qint64(2000) << qint64(2000) << false;
        QTest::newRow("newer is accepted") << true << qint64(2000) << qint64(2001) << false;
    }
    void staleReports() {
        QFETCH(bool, hasMirror);
        QFETCH(qint64, mirrorTs);
        QFETCH(qint64, reportTs);
        QFETCH(bool, stale);
        const auto m = hasMirror ? std::optional(mirror(PurpleState::Running, mirrorTs)) : std::nullopt;
        QCOMPARE(LinkEventRules::isStale(m, report(PurpleState::Running, reportTs)), stale);
    }

    void reportMapping_data() {
        QTest::addColumn<PurpleState>("reported");
        QTest::addColumn<MaybeStatus>("current");
        QTest::addColumn<MaybeStatus>("expected");
        // Tells whether the process record is to be cleaned up. Of the states listed, that is so
        // for NOT_STARTED and STOPPED, where no assistant is left running.
        QTest::addColumn<bool>("cleanUp");

        const MaybeStatus none;
        // The times 10 and 20 differ from the report's 42 and 600, so the rows show which source
        // was used.
        const MaybeStatus runningWithTimes{RunningStatus{77, kLaunched, 10, 20}};
        QTest::newRow("NOT_STARTED") << PurpleState::NotStarted << none << some(IdleStatus{}) << true;
        QTest::newRow("RUNNING") << PurpleState::Running << some(StartingStatus{kNow})
                                 << some(RunningStatus{77, kLaunched, 42, 600}) << false;
        // The report says 42 and 600, yet 10 and 20 stay: while reconnecting, the times already
        // shown are kept.
        QTest::newRow("RECONNECTING keeps running times")
            << PurpleState::Reconnecting << runningWithTimes << some(RunningStatus{77, kLaunched, 10, 20})
            << false;
        // With no running status to take times from, both stay empty instead of being filled from
        // the report; process id and launch time still come from the process facts.
        QTest::newRow("RECONNECTING from starting")
            << PurpleState::Reconnecting << some(StartingStatus{kNow})
            << some(RunningStatus{77, kLaunched, std::nullopt, std::nullopt}) << false;
        QTest::newRow("STOPPING") << PurpleState::Stopping << none << some(StoppingStatus{kNow}) << false;
        QTest::newRow("STOPPED with reason")
            << PurpleState::Stopped << none << some(StoppedStatus{kNow, QStringLiteral("SCRIPT_CRASH")})
            << true;
        QTest::newRow("UPDATING") << PurpleState::Updating << none
                                  << some(
                                         UpdatingStatus{.startTime = kNow, .phase = UpdatePhase::downloading})
                                  << false;
        // No status comes out even though the assistant is shown as running, so an offline report
        // alone does not move the control status.
        QTest::newRow("OFFLINE") << PurpleState::Offline << runningWithTimes << none << false;
        QTest::newRow("VALIDATING") << PurpleState::Validating << none << none << false;
    }
    void reportMapping() {
        QFETCH(PurpleState, reported);
        QFETCH(MaybeStatus, current);
        QFETCH(MaybeStatus, expected);
        QFETCH(bool, cleanUp);
        StatusReportMessage r = report(reported);
        // Set for this state only, because StoppedStatus is the one expected value that carries a
        // reason.
        if (reported == PurpleState::Stopped)
            r.reason = "SCRIPT_CRASH";
        // Every row gets the same process facts, and only the running results make use of them.
        const auto outcome =
            LinkEventRules::mapReport(r, current.value, LinkEventRules::ProcessFacts{77, kLaunched}, kNow);
        QVERIFY(outcome.status == expected.value);
        QCOMPARE(outcome.cleanUpProcess, cleanUp);
    }

    // When no process was recorded, the status still becomes running, with process id 0 and the
    // current time in place of the launch time, while duration and remaining time come from the
    // report.
    void runningWithoutProcessRecordUsesPidZeroAndNow() {
        const auto outcome =
            LinkEventRules::mapReport(report(PurpleState::Running), std::nullopt, std::nullopt, kNow);
        QVERIFY(outcome.status == AssistantControlStatus(RunningStatus{0, kNow, 42, 600}));
    }

    // A report arriving in the middle of an outage replaces state, time and ids but must not wipe
    // what the state was before and when the link was lost; onRegained needs both later.
    void mirrorTakesReportAndKeepsReconnectBookkeeping() {
        AssistantStatusMirror previous = mirror(PurpleState::Reconnecting, 1000);
        previous.preReconnectState = PurpleState::Running;
        previous.disconnectedAt = 900;
        StatusReportMessage r = report(PurpleState::Offline, 3000);
        r.processId = 4321;
        const AssistantStatusMirror next = LinkEventRules::mirrorFromReport(r, previous);
        QCOMPARE(next.state, PurpleState::Offline);
        // Not set in the report built above; it follows from the reported state.
        QVERIFY(next.isOffline);
        QCOMPARE(next.lastUpdateTime, qint64(3000));
        QCOMPARE(next.processId, std::optional<qint64>(4321));
        QCOMPARE(next.sessionId, QStringLiteral("s1"));
        QCOMPARE(next.preReconnectState, std::optional(PurpleState::Running));
        QCOMPARE(next.disconnectedAt, std::optional<qint64>(900));

        // With no earlier mirror there is nothing to carry over, so the bookkeeping starts empty.
        const AssistantStatusMirror first = LinkEventRules::mirrorFromReport(r, std::nullopt);
        QVERIFY(!first.preReconnectState);
        QVERIFY(!first.disconnectedAt);
    }

    // Running, stopping and updating turn into reconnecting. The other states stay as they are;
    // for one already reconnecting, this keeps the first disconnect time and the remembered state.
    void heartbeatTimeout_data() {
        QTest::addColumn<PurpleState>("state");
        QTest::addColumn<bool>("changes");
        QTest::newRow("RUNNING") << PurpleState::Running << true;
        QTest::newRow("STOPPING") << PurpleState::Stopping << true;
        QTest::newRow("UPDATING") << PurpleState::Updating << true;
        QTest::newRow("RECONNECTING") << PurpleState::Reconnecting << false;
        QTest::newRow("NOT_STARTED") << PurpleState::NotStarted << false;
        QTest::newRow("STOPPED") << PurpleState::Stopped << false;
        QTest::newRow("OFFLINE") << PurpleState::Offline << false;
    }
    void heartbeatTimeout() {
        QFETCH(PurpleState, state);
        QFETCH(bool, changes);
        const auto next =
            LinkEventRules::onHeartbeatTimeout(mirror(state), ReconnectEvent::heartbeatTimeout("a1", 5000));
        QCOMPARE(next.has_value(), changes);
        // The result is empty for the unchanged states, so it may be dereferenced only in here.
        if (changes) {
            QCOMPARE(next->state, PurpleState::Reconnecting);
            // The state before the timeout is remembered so that onRegained can restore it.
            QCOMPARE(next->preReconnectState, std::optional(state));
            QCOMPARE(next->disconnectedAt, std::optional<qint64>(5000));
        }
        QVERIFY(
            !LinkEventRules::onHeartbeatTimeout(std::nullopt, ReconnectEvent::heartbeatTimeout("a1", 5000)));
    }

    void regainedRestoresThePreviousState() {
        AssistantStatusMirror m = mirror(PurpleState::Reconnecting);
        m.preReconnectState = PurpleState::Stopping;
        m.disconnectedAt = 4000;
        // The mirror's disconnect time wins over the event's: 9000 minus 4000 gives 5000, not 9000
        // minus 1000. The last argument goes unused, as the event has its own regain time.
        const auto outcome =
            LinkEventRules::onRegained(m, ReconnectEvent::regained("a1", 1000, 9000), 99'999);
        QVERIFY(outcome);
        QCOMPARE(outcome->restoredState, PurpleState::Stopping);
        QCOMPARE(outcome->reconnectDurationMs, qint64(5000));
        QVERIFY(!outcome->mirror.preReconnectState);
        QVERIFY(!outcome->mirror.disconnectedAt);

        // Without the bookkeeping, the fallbacks apply: the state becomes running, the outage
        // starts at the event's 1000 and ends at the passed time 7000, which makes 6000.
        m.preReconnectState.reset();
        m.disconnectedAt.reset();
        ReconnectEvent noRegainTime = ReconnectEvent::regained("a1", 1000, 0);
        noRegainTime.regainedAt.reset();
        const auto fallback = LinkEventRules::onRegained(m, noRegainTime, 7000);
        QCOMPARE(fallback->restoredState, PurpleState::Running);
        QCOMPARE(fallback->reconnectDurationMs, qint64(6000));

        // A mirror that is not reconnecting has nothing to restore, so the event yields no result;
        // the same holds for a missing mirror.
        QVERIFY(!LinkEventRules::onRegained(mirror(PurpleState::Running),
                                            ReconnectEvent::regained("a1", 1, 2), 3));
        QVERIFY(!LinkEventRules::onRegained(std::nullopt, ReconnectEvent::regained("a1", 1, 2), 3));
    }

    void deadConnectionCleaned() {
        AssistantStatusMirror m = mirror(PurpleState::Reconnecting);
        m.preReconnectState = PurpleState::Running;
        m.disconnectedAt = 10'000;
        // The outage lasted from the mirror's 10'000 to the event's 100'000, which gives 90'000.
        const auto withMirror = LinkEventRules::onDeadConnectionCleaned(
            m, ReconnectEvent::deadConnectionCleaned("a1", 100'000, 1), 0, 90'000);
        QCOMPARE(withMirror->mirror.state, PurpleState::NotStarted);
        QVERIFY(!withMirror->mirror.preReconnectState);
        QCOMPARE(withMirror->timeoutDurationMs, qint64(90'000));

        // An assistant without a mirror gets a fresh one, dated by the event's 100'000 and with an
        // empty session id. No disconnect time is known, so the duration is the 90'000 passed as
        // the last argument.
        const auto noMirror = LinkEventRules::onDeadConnectionCleaned(
            std::nullopt, ReconnectEvent::deadConnectionCleaned("a1", 100'000, 0), 0, 90'000);
        QCOMPARE(noMirror->mirror.state, PurpleState::NotStarted);
        QCOMPARE(noMirror->mirror.lastUpdateTime, qint64(100'000));
        QCOMPARE(noMirror->mirror.sessionId, QString());
        QCOMPARE(noMirror->timeoutDurationMs, qint64(90'000));

        // A connection cleaned up while the mirror says running leaves the state alone.
        QVERIFY(!LinkEventRules::onDeadConnectionCleaned(
            mirror(PurpleState::Running), ReconnectEvent::deadConnectionCleaned("a1", 2, 1), 0, 90'000));
    }
};

QTEST_GUILESS_MAIN(TestLinkEventRules)
#include "tst_linkeventrules.moc"
