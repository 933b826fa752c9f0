/*
 * Tests the connection registry and its records without any network, by giving them channels that
 * only store frames and count closes. Two kinds of time are at work: ages and timeouts are read
 * from a manual clock that a test moves by hand, while heartbeats and reconnect windows run on
 * real timers and need the event loop that the `QTRY_` macros spin. Tests keep their own pointer
 * to a channel or record, so they can still inspect it after the registry has let go of it. The
 * last two tests work on a single record with no registry around it.
 */
#include "link/AssistantWSConnectionManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Stands in for a socket. After `close()` it refuses frames and reports an error, and it counts
// repeated closes instead of ignoring them, so a test can tell one close from two.
class FakeChannel final : public LinkChannel {
public:
    bool sendText(const QString& frame, QString* error) override {
        if (closed) {
            if (error)
                *error = QStringLiteral("closed");
            return false;
        }
        frames.append(frame);
        return true;
    }
    void close() override {
        closed = true;
        ++closeCount;
        // Runs after `closed` and `closeCount` are updated, so a callback that re-enters the
        // registry meets a channel that is already shut.
        if (onClose)
            onClose();
    }

    QStringList frames;
    bool closed = false;
    int closeCount = 0;
    std::function<void()> onClose;
};

// Both reconnect windows together take 120 ms, far below the five seconds a `QTRY_` check waits by
// default. The fields not set here keep their defaults.
LinkTimings timings() {
    LinkTimings t;
    t.clientHeartbeatInterval = 20ms;
    t.reconnectWindowFirst = 60ms;
    t.reconnectWindowSecond = 60ms;
    return t;
}

} // namespace

class TestConnectionRegistry : public QObject {
    Q_OBJECT

    ManualClock clock{1'000'000};

    // Stamps the record with the current manual time, so its age starts at zero whatever earlier
    // tests added to the shared clock.
    std::shared_ptr<ConnectionInfo> record(const QString& id, std::shared_ptr<FakeChannel> channel) {
        return std::make_shared<ConnectionInfo>(id, std::move(channel), clock.nowMs(), clock, timings());
    }

private slots:
    // A second record under the same id replaces the first. Only the old channel may be closed,
    // and the lookup must return the new one.
    void addingTwiceClosesTheOldChannelAndKeepsOneRecord() {
        AssistantWSConnectionManager registry;
        auto first = std::make_shared<FakeChannel>();
        auto second = std::make_shared<FakeChannel>();
        registry.addConnection(record("a", first));
        registry.addConnection(record("a", second));
        QCOMPARE(registry.connectionCount(), 1);
        QCOMPARE(first->closeCount, 1);
        QCOMPARE(second->closeCount, 0);
        QCOMPARE(registry.getConnection("a")->sharedChannel(), std::shared_ptr<LinkChannel>(second));
    }

    void recordsSendTheClientHeartbeat() {
        AssistantWSConnectionManager registry;
        auto channel = std::make_shared<FakeChannel>();
        registry.addConnection(record("a", channel));
        // Waiting for two frames shows that the heartbeat repeats and is not just sent once on
        // registration.
        QTRY_VERIFY(channel->frames.size() >= 2);
        const QJsonObject frame = QJsonDocument::fromJson(channel->frames.first().toUtf8()).object();
        QCOMPARE(frame.value("type").toString(), QStringLiteral("heartbeat"));
        QCOMPARE(frame.value("assistant_id").toString(), QStringLiteral("a"));
        QVERIFY(!frame.contains("seq"));
        // The record is held here so that its timer can still be queried once the registry has
        // dropped it.
        const auto kept = registry.getConnection("a");
        registry.removeConnection("a");
        QVERIFY(!kept->heartbeatTimerActive());
    }

    void closedRecordIsRemovedWhenTheWindowEnds() {
        AssistantWSConnectionManager registry;
        auto channel = std::make_shared<FakeChannel>();
        registry.addConnection(record("a", channel));
        const auto kept = registry.getConnection("a");
        registry.handleConnectionClosed("a");
        QCOMPARE(kept->status(), ConnectionStatus::Disconnected);
        // A lost connection leaves the record in place with its heartbeat timer running. The timer
        // stops only when the window ends and the record is removed.
        QVERIFY(kept->heartbeatTimerActive());
        QTRY_COMPARE(registry.connectionCount(), 0);
        QVERIFY(!kept->heartbeatTimerActive());
        QCOMPARE(channel->closeCount, 1);
    }

    void reconnectInsideTheWindowCancelsTheRemoval() {
        AssistantWSConnectionManager registry;
        registry.addConnection(record("a", std::make_shared<FakeChannel>()));
        // A witness closed at the same moment shows when the window has run out.
        registry.addConnection(record("witness", std::make_shared<FakeChannel>()));
        const auto old = registry.getConnection("a");
        registry.handleConnectionClosed("a");
        registry.handleConnectionClosed("witness");
        auto fresh = std::make_shared<FakeChannel>();
        registry.addConnection(record("a", fresh));
        // Adding the new record must cancel the wait of the old one. Otherwise its expiry would
        // later remove the entry for "a", which by then belongs to the fresh channel.
        QVERIFY(!old->reconnectTimeoutPending());
        // The witness was closed after "a", so once it is gone the window of "a" would have ended
        // too, and the checks below are not made too early.
        QTRY_VERIFY(!registry.findConnection("witness"));
        QCOMPARE(registry.connectionCount(), 1);
        QCOMPARE(registry.getConnection("a")->status(), ConnectionStatus::Connected);
        QCOMPARE(fresh->closeCount, 0);
    }

    void timeoutBoundaryAndStatistics() {
        AssistantWSConnectionManager registry;
        const QVariantMap empty = registry.getStatistics();
        QCOMPARE(empty.value("total_connections").toInt(), 0);
        QVERIFY(empty.value("active_ids").toStringList().isEmpty());
        QVERIFY(empty.value("timeout_ids").toStringList().isEmpty());

        registry.addConnection(record("old", std::make_shared<FakeChannel>()));
        clock.advanceMs(30'000);
        registry.addConnection(record("new", std::make_shared<FakeChannel>()));
        clock.advanceMs(30'000);
        // "old" is now exactly 60,000 ms old and still counts as alive. One millisecond more,
        // 60,001, makes it time out, while "new" is only 30,001 ms old and stays active.
        QVERIFY(!registry.getConnection("old")->isTimeout());
        clock.advanceMs(1);
        QVERIFY(registry.getConnection("old")->isTimeout());
        const QVariantMap stats = registry.getStatistics();
        QCOMPARE(stats.value("timeout_ids").toStringList(), QStringList{"old"});
        QCOMPARE(stats.value("active_ids").toStringList(), QStringList{"new"});
        // A heartbeat moves the record's time to the current clock value, which brings a timed-out
        // record back without registering it again.
        registry.updateHeartbeat("old");
        QVERIFY(!registry.getConnection("old")->isTimeout());
    }

    // The second removal finds no record, so it must neither fail nor close the channel again.
    void removingTwiceChangesNothing() {
        AssistantWSConnectionManager registry;
        auto channel = std::make_shared<FakeChannel>();
        registry.addConnection(record("a", channel));
        registry.removeConnection("a");
        registry.removeConnection("a");
        QCOMPARE(registry.connectionCount(), 0);
        QCOMPARE(channel->closeCount, 1);
    }

    void mutationsFromInsideAMutationRunAfterIt() {
        // Closing a channel calls back into the registry, as a socket's close handling does.
        AssistantWSConnectionManager registry;
        auto a = std::make_shared<FakeChannel>();
        auto b = std::make_shared<FakeChannel>();
        registry.addConnection(record("a", a));
        registry.addConnection(record("b", b));
        QStringList seenDuringClose;
        // The callback runs in the middle of `dispose()`. It expects "a" to have left the registry
        // before its channel is closed, with "b" still listed, and then asks for a change that has
        // to wait its turn.
        a->onClose = [&] {
            seenDuringClose = registry.getAllAssistantIds();
            registry.handleConnectionClosed("b");
        };
        registry.dispose();
        // The queued "closed" for b ran after dispose finished, so it found no record and changed nothing.
        QCOMPARE(seenDuringClose, QStringList{"b"});
        QCOMPARE(registry.connectionCount(), 0);
        QCOMPARE(b->closeCount, 1);
    }

    // Outcomes are the integer values of what `checkSequence()` returns, so reordering that
    // enumeration breaks this table. Here 0 is a number in order, a first number or none at all, 1
    // is a jump ahead such as 5 to 200, and 2 is a repeat or a step back.
    void sequenceRules_data() {
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::addColumn<QList<int>>("outcomes");
        const qint64 none = -1;
        QTest::newRow("5, 5") << QList<qint64>{5, 5} << QList<int>{0, 2};
        QTest::newRow("5, 200") << QList<qint64>{5, 200} << QList<int>{0, 1};
        // A frame without a number leaves the remembered one alone, so 6 still follows 5.
        QTest::newRow("5, none, 6") << QList<qint64>{5, none, 6} << QList<int>{0, 0, 0};
        QTest::newRow("5, 4") << QList<qint64>{5, 4} << QList<int>{0, 2};
        QTest::newRow("first is large") << QList<qint64>{1000} << QList<int>{0};
    }
    void sequenceRules() {
        QFETCH(QList<qint64>, seqs);
        QFETCH(QList<int>, outcomes);
        ConnectionInfo info("a", std::make_shared<FakeChannel>(), clock.nowMs(), clock, timings());
        for (int i = 0; i < seqs.size(); ++i) {
            // Negative entries in the table stand for a frame that carries no sequence number.
            const auto seq = seqs[i] < 0 ? std::nullopt : std::optional<qint64>(seqs[i]);
            QCOMPARE(int(info.checkSequence(seq)), outcomes[i]);
        }
    }

    void rateWindowCountsOnlyTheLastSecond() {
        ConnectionInfo info("a", std::make_shared<FakeChannel>(), 0, clock, timings());
        for (int i = 0; i < 10; ++i)
            info.updateLastMessageTime(i * 100);
        // The messages at 0, 100 and so on up to 900 all lie within the last second, which gives
        // ten.
        QCOMPARE(info.getMessageCountInWindow(900), 10);
        info.updateLastMessageTime(1000);
        // Eleven messages have been recorded by now, but the one at 0 is exactly 1000 ms old and
        // no longer counts, so the window holds 100 to 1000.
        QCOMPARE(info.getMessageCountInWindow(1000), 10);
        info.incrementRateLimitViolation();
        QCOMPARE(info.rateLimitViolations(), 1);
        // The next recorded message sets the violation count back to zero, so violations do not
        // add up across it.
        info.updateLastMessageTime(1100);
        QCOMPARE(info.rateLimitViolations(), 0);
    }
};

// The test class is declared in a source file, so the `.moc` include that follows has to stay for
// its `Q_OBJECT` code to be built.
QTEST_GUILESS_MAIN(TestConnectionRegistry)
#include "tst_connectionregistry.moc"
