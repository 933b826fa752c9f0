/*
 * Feeds status reports through a fake link into a real control provider and checks which assistant
 * the follower records as running. The follower reads the provider's state and marks or clears the
 * single record, taking the display name from a lookup function. The test is one sequence in which
 * each step starts from the record the previous one left, so the order of the steps matters.
 */
#include "ControlFakes.h"

#include "accounts/SdkTokenStore.h"
#include "control/AssistantControlProvider.h"
#include "control/RunningStateFollower.h"
#include "control/ScriptRunning.h"
#include "core/EventBus.h"
#include "net/TokenManager.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

class TestRunningStateFollower : public QObject {
    Q_OBJECT

    StatusReportMessage report(const QString& id, PurpleState state) {
        StatusReportMessage r;
        r.assistantId = id;
        r.state = state;
        // Rises with every report, so none is older than the one before and gets dropped as stale.
        r.timestamp = ++m_timestamp;
        return r;
    }
    qint64 m_timestamp = 1'000;

private slots:
    void followsTheControlStateWhateverScreenIsShown() {
        ManualClock clock;
        FakeLink link;
        FakeServices services;
        MemorySecureDataService storage;
        SdkTokenStore sdkTokens(storage);
        TokenManager sessionTokens(storage, clock);
        EventBus bus;
        AssistantControlProvider control(link, services, sdkTokens, sessionTokens, bus, clock);
        // An hour per tick keeps the duration timer from firing during the test.
        ScriptRunning running(RunningTimings{.tick = 1h});
        RunningStateFollower follower(control, running, [](const QString& id) -> std::optional<QString> {
            // An empty name means the assistant is not in the user's list, and the follower then
            // leaves it unmarked.
            if (id == "stranger")
                return std::nullopt;
            return QStringLiteral("辅助-") + id;
        });

        ScriptModel a1;
        a1.id = "a1";
        ScriptModel a2;
        a2.id = "a2";
        QVERIFY(QCoro::waitFor(control.start(a1)));
        QVERIFY(QCoro::waitFor(control.start(a2)));
        emit link.statusReported(report("a1", PurpleState::Running));
        // Read right after the emit without running an event loop, so the whole chain from the
        // link to the record has to work synchronously.
        QCOMPARE(running.state()->scriptName, QStringLiteral("辅助-a1"));
        // The second one to run is not tracked: one record only.
        emit link.statusReported(report("a2", PurpleState::Running));
        QCOMPARE(running.state()->scriptId, QStringLiteral("a1"));

        // The second one stopping clears the record although the first still runs.
        emit link.statusReported(report("a2", PurpleState::Stopped));
        QVERIFY(!running.state());

        // An assistant outside the user's list is never marked.
        ScriptModel stranger;
        stranger.id = "stranger";
        // The provider itself accepts this start; leaving the stranger unmarked is up to the
        // follower.
        QVERIFY(QCoro::waitFor(control.start(stranger)));
        emit link.statusReported(report("stranger", PurpleState::Running));
        QVERIFY(!running.state());

        // A running assistant that is deleted (its entry removed) also clears the record.
        QVERIFY(QCoro::waitFor(control.start(a2)));
        // Accepted now because the record has been empty since a2 stopped; a1, still running, did
        // not take it back.
        emit link.statusReported(report("a2", PurpleState::Running));
        QCOMPARE(running.state()->scriptId, QStringLiteral("a2"));
        FakePresenter presenter;
        // Set only for the delete; the starts above work without a presenter.
        control.setPresenter(&presenter);
        QCoro::waitFor(control.deleteAssistant("a2"));
        QVERIFY(!running.state());
    }
};

QTEST_GUILESS_MAIN(TestRunningStateFollower)
#include "tst_runningstatefollower.moc"
