/*
 * Runs the demo assistant as a child process against a real `AssistantWSServer` and checks what
 * each side sees of the other. Before each test `init()` finds free ports and starts a server
 * whose signals are collected in lists; `launch()` then starts the process with the server's
 * address in its environment. The tests wait on those lists with `QTRY_` macros, because the
 * signals arrive only while the event loop runs. Command line switches make the assistant
 * misbehave, by crashing, staying silent or flooding, and exit codes tell how it ended. Afterwards
 * `cleanup()` ends the process first and the server second.
 */
#include "LinkTestSupport.h"

#include "link/AssistantWSServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace tarnwick;
using namespace linktest;

// The demo assistant as a real process against the real server, started the way the client starts it.
class TestDemoAssistant : public QObject {
    Q_OBJECT

    quint16 base = 0;
    std::unique_ptr<AssistantWSServer> server;
    std::unique_ptr<QProcess> process;
    QList<StatusReportMessage> reports;
    QList<SdkErrorEvent> errors;
    QList<ReconnectEvent> events;
    QStringList lost;

    void startServer() {
        // The assignment destroys a previous server before `start()` is called on the new one, so
        // the two do not compete for the same ports.
        server = std::make_unique<AssistantWSServer>(Clock::system(), fastTimings(), base);
        connect(server.get(), &AssistantWSServer::statusReportStream, this,
                [this](const StatusReportMessage& r) { reports.append(r); });
        connect(server.get(), &AssistantWSServer::sdkErrorStream, this,
                [this](const SdkErrorEvent& e) { errors.append(e); });
        connect(server.get(), &AssistantWSServer::reconnectEventStream, this,
                [this](const ReconnectEvent& e) { events.append(e); });
        connect(server.get(), &AssistantWSServer::connectionLostStream, this,
                [this](const QString& id) { lost.append(id); });
        QVERIFY(server->start().isSuccess());
    }

    // Replaces `process`, and destroying a running `QProcess` kills its child. A test that needs
    // several assistants has to move the pointer away before the next call.
    void launch(const QString& id, QStringList extra = {}, bool withEnvironment = true) {
        process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(TARNWICK_DEMO_ASSISTANT));
        process->setArguments(QStringList{QStringLiteral("--assistant-id=") + id} + extra);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An address inherited from the surrounding shell is dropped first, so a launch without
        // the environment really has none.
        env.remove("KIVO_WS_URL");
        if (withEnvironment) {
            env.insert("KIVO_WS_URL", server->linkUrl());
            env.insert("KIVO_DEVICE_ID", "device-test");
        }
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start();
        QVERIFY(process->waitForStarted(5000));
    }

    // Returns the exit code, -1 if the process is still running after ten seconds, or -2 if it was
    // ended by a signal. The spy's wait runs the event loop, so events of this thread are still
    // handled while the process shuts down. A process that has already ended is not waited for.
    int waitForExit() {
        QSignalSpy finished(process.get(), &QProcess::finished);
        if (process->state() != QProcess::NotRunning && !finished.wait(10000))
            return -1;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    }

private slots:
    void init() {
        reports.clear();
        errors.clear();
        events.clear();
        lost.clear();
        // Tests take the real address from `linkUrl()` or `actualPort()` and do not assume that
        // the server listens on `base` itself.
        base = freePortRange(6);
        QVERIFY(base != 0);
        startServer();
    }
    void cleanup() {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
        if (server)
            QCoro::waitFor(server->stop());
        server.reset();
    }

    // Follows one full session: a first report with code 2001, a token that clears the code, then
    // a stop command answered by two more reports and exit code 0. The reports are checked by
    // position, so an additional one in between would fail the test.
    void identifiesAsksForItsTokenAndObeysStop() {
        // Exactly how the client launches it: the environment and the assistant id, nothing else.
        launch("demo-1");
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
        const StatusReportMessage first = reports.first();
        QCOMPARE(first.assistantId, QStringLiteral("demo-1"));
        QCOMPARE(first.state, PurpleState::Running);
        QCOMPARE(first.processId, std::optional<qint64>(process->processId()));
        QCOMPARE(first.validateErrorCode, std::optional<int>(2001));

        // The token is given an expiry two hours ahead, 7,200,000 ms, in milliseconds since the
        // epoch.
        QVERIFY(server->sendToken("demo-1", QDateTime::currentMSecsSinceEpoch() + 7'200'000, "refresh",
                                  "access"));
        QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 2, 10000);
        QCOMPARE(reports.at(1).state, PurpleState::Running);
        QVERIFY(!reports.at(1).validateErrorCode);

        QVERIFY(server->sendCommand("demo-1", "USER_STOP", "CLIENT"));
        QCOMPARE(waitForExit(), 0);
        // The process may be gone before its last frames have been handled here, so the reports
        // are waited for even after the exit.
        QTRY_VERIFY(reports.size() >= 4);
        QCOMPARE(reports.at(2).state, PurpleState::Stopping);
        QCOMPARE(reports.at(3).state, PurpleState::Stopped);
        QCOMPARE(reports.at(3).reason, std::optional<QString>("USER_STOP"));
        QTRY_COMPARE(lost, QStringList{"demo-1"});
    }

    void heartbeatsKeepItsRecordFresh() {
        // A heartbeat every 150 ms fits twice into the 400 ms `silenceTimeout`, so one late beat
        // does not make the assistant look silent.
        launch("demo-hb", {"--heartbeat-ms=150"});
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
        const auto record = server->connectionManager().findConnection("demo-hb");
        QVERIFY(record);
        const qint64 registeredAt = record->lastHeartbeat();
        // The record is looked up again on each try, so the check follows whatever record the
        // registry holds at that moment. The empty event list below shows that no timeout was
        // reported on the way.
        QTRY_VERIFY(server->connectionManager().findConnection("demo-hb")->lastHeartbeat() > registeredAt);
        QVERIFY(events.isEmpty());
    }

    void crashLosesTheConnection() {
        launch("demo-crash", {"--crash-after-ms=300", "--heartbeat-ms=150"});
        // The simulated crash is a normal process exit with code 3, since `waitForExit()` would
        // return -2 for a process ended by a signal.
        QCOMPARE(waitForExit(), 3);
        QTRY_COMPARE(lost, QStringList{"demo-crash"});
        // Searches the whole list because other events may come before the cleanup event.
        QTRY_VERIFY(std::any_of(events.begin(), events.end(), [](const ReconnectEvent& e) {
            return e.eventType == ReconnectEventType::DeadConnectionCleaned && e.assistantId == "demo-crash";
        }));
    }

    void reportedErrorBecomesAnSdkError() {
        launch("demo-err", {"--error-code=1003", "--no-token"});
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        QCOMPARE(errors.first().assistantId, QStringLiteral("demo-err"));
        QCOMPARE(errors.first().errorCode, std::optional<int>(1003));
    }

    // The assistant reports once and then sends no more. The first event must be the heartbeat
    // timeout, and at that point the connection must not yet have been announced as lost.
    void silentAssistantIsReportedSilent() {
        launch("demo-quiet", {"--silent"});
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 10000);
        QCOMPARE(events.first().eventType, ReconnectEventType::HeartbeatTimeout);
        QCOMPARE(reports.size(), 1);
        QVERIFY(lost.isEmpty());
    }

    void malformedAndFloodedFramesLeaveTheLinkUsable() {
        launch("demo-bad", {"--malformed", "--flood", "--heartbeat-ms=150"});
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
        QTRY_VERIFY(server->connectionManager().findConnection("demo-bad"));
        // A second report after the token proves that the link still works both ways: the token
        // reached the assistant and its answer came back.
        QVERIFY(server->sendToken("demo-bad", QDateTime::currentMSecsSinceEpoch() + 60'000, "r", "t"));
        QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 2, 10000);
        QVERIFY(lost.isEmpty());
    }

    // Three steady assistants run while two other sockets flood the server, and a newcomer joins
    // in the middle. The steady ones must keep their pace, the newcomer must get through, and the
    // registry must not fill up with invented ids.
    void floodFromOneSocketLocksNobodyOut() {
        constexpr int kHeartbeatMs = 300;
        const QStringList steady{"steady-1", "steady-2", "steady-3"};
        std::vector<std::unique_ptr<QProcess>> assistants;
        const auto spawn = [&](const QString& id) {
            launch(id, {QStringLiteral("--heartbeat-ms=%1").arg(kHeartbeatMs), "--no-token"});
            // Moving the pointer out keeps the child alive through the next `launch()`. It also
            // hides these processes from `cleanup()`, which is why the test kills them itself at
            // the end.
            assistants.push_back(std::move(process));
        };
        for (const QString& id : steady)
            spawn(id);
        for (const QString& id : steady)
            QTRY_VERIFY_WITH_TIMEOUT(server->connectionManager().findConnection(id), 10000);

        // Watches, every 20 ms, the longest gap between heartbeats the server handled for each steady
        // assistant, and the most records the registry ever held.
        QHash<QString, QPair<qint64, QElapsedTimer>> lastSeen;
        QHash<QString, qint64> longestGapMs;
        int mostRecords = 0;
        // The timer is declared after the values its handler refers to, so when a failed check
        // leaves the test early it is destroyed before them.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            mostRecords = qMax(mostRecords, server->connectionManager().connectionCount());
            for (const QString& id : steady) {
                const auto record = server->connectionManager().findConnection(id);
                if (!record)
                    continue;
                auto& [heartbeat, since] = lastSeen[id];
                // The first sighting only starts the stopwatch. After that a gap is measured each
                // time the heartbeat value changes, to within about the 20 ms polling step.
                if (!since.isValid() || record->lastHeartbeat() != heartbeat) {
                    if (since.isValid())
                        longestGapMs[id] = qMax(longestGapMs.value(id), since.elapsed());
                    heartbeat = record->lastHeartbeat();
                    since.start();
                }
            }
        });
        watch.start(20);

        // One socket naming a new assistant in every frame, one repeating its own id as fast as it can.
        Client newIds;
        Client sameId;
        QVERIFY(newIds.open(server->actualPort()));
        QVERIFY(sameId.open(server->actualPort()));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // All 5000 frames are queued without returning to the event loop, each naming a different
        // assistant. The server is expected to have closed this socket by the end.
        for (int i = 0; i < 5000; ++i)
            newIds.send(statusFrame(QStringLiteral("flood-%1").arg(i), "RUNNING", now));
        int bursts = 0;
        QTimer flood;
        connect(&flood, &QTimer::timeout, this, [&] {
            for (int i = 0; i < 200; ++i)
                sameId.send(envelope("HEARTBEAT", "flood-same", QDateTime::currentMSecsSinceEpoch()));
            // 100 bursts of 200 frames, 20 ms apart, make 20,000 heartbeats over at least two
            // seconds. The count follows the timer ticks, so the flood ends even if the socket has
            // been closed meanwhile.
            if (++bursts == 100)
                flood.stop();
        });
        flood.start(20);

        // A new assistant starts in the middle of it all and gets through.
        spawn("newcomer");
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(reports.begin(), reports.end(),
                        [](const StatusReportMessage& r) { return r.assistantId == "newcomer"; }),
            15000);
        QTRY_VERIFY_WITH_TIMEOUT(!flood.isActive(), 30000);
        QTRY_VERIFY(newIds.socket.state() == QAbstractSocket::UnconnectedState);
        watch.stop();

        // With three steady assistants the limit is six records. The remaining three leave room
        // for the newcomer and one for each flooding socket, far from the 5000 ids that were
        // named.
        QVERIFY2(mostRecords <= steady.size() + 3, qPrintable(QString::number(mostRecords)));
        for (const QString& id : steady) {
            const auto record = server->connectionManager().findConnection(id);
            QVERIFY(record);
            QCOMPARE(record->missedChecks(), 0);
            QVERIFY(!lost.contains(id));
            // Heartbeats kept coming at their pace, give or take a loaded machine.
            QVERIFY2(longestGapMs.value(id) < 8 * kHeartbeatMs,
                     qPrintable(QStringLiteral("%1: %2 ms").arg(id).arg(longestGapMs.value(id))));
        }
        for (auto& assistant : assistants) {
            assistant->kill();
            assistant->waitForFinished(5000);
        }
    }

    // The process is never restarted, so it still holds the address it was given at launch. The
    // new server therefore starts from the same `base`.
    void reconnectsToANewServerWithBackOff() {
        launch("demo-re", {"--reconnect-ms=100", "--heartbeat-ms=150", "--no-token"});
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
        QCoro::waitFor(server->stop());
        // Cleared after the old server has stopped, so the next report can only have come through
        // the new one.
        reports.clear();
        startServer();
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
        QCOMPARE(reports.first().assistantId, QStringLiteral("demo-re"));
        QCOMPARE(process->state(), QProcess::Running);
    }

    void assistantOfAnotherUserIsRefused() {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (geteuid() != 0 || setpriv.isEmpty())
            QSKIP("running a process as another user needs root and setpriv");
        QStringList newConnections;
        connect(server.get(), &AssistantWSServer::newConnectionStream, this,
                [&](const QString& id) { newConnections.append(id); });
        // Set up by hand because `launch()` always runs the assistant directly, while here
        // `setpriv` has to switch the user and group first. It then becomes the assistant, so the
        // exit code seen below is the assistant's own.
        process = std::make_unique<QProcess>();
        process->setProgram(setpriv);
        process->setArguments({"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               QStringLiteral(TARNWICK_DEMO_ASSISTANT), "--assistant-id=intruder",
                               "--reconnect-ms=50", "--max-reconnect-attempts=2"});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVO_WS_URL", server->linkUrl());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start();
        QVERIFY(process->waitForStarted(5000));
        // It never gets past the upgrade, gives up after its attempts and exits 1.
        QCOMPARE(waitForExit(), 1);
        QVERIFY(newConnections.isEmpty());
        QVERIFY(reports.isEmpty());
    }

    // The server is up in this test as well, so exit code 2 comes from the missing address and not
    // from a failed connection, which ends with 1 in the test above.
    void refusesToRunWithoutItsLinkAddress() {
        launch("demo-x", {}, false);
        QCOMPARE(waitForExit(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDemoAssistant)
#include "tst_demoassistant.moc"
