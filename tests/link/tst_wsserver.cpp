/*
 * Runs a real AssistantWSServer on loopback ports and drives it with WebSocket clients and raw TCP
 * exchanges, from the upgrade request to the shutdown. The fixture holds a hand-moved clock, a
 * fresh port range, the server and a log that turns published signals into short lines, so event
 * order can be compared as a list. Two kinds of time are at work: the rate limit and the age of a
 * record follow the manual clock, while the waits in LinkTimings run out even when that clock
 * stands still. A client counts as an assistant only after a frame has named it.
 */
#include "LinkTestSupport.h"

#include "link/AssistantWSServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace tarnwick;
using namespace linktest;

namespace {

// Start of the manual clock for each test; init() puts the clock back here.
constexpr qint64 kStart = 1'700'000'000'000;

// Every event the server publishes, in delivery order, plus the typed values.
struct EventLog {
    // The handlers capture this and are connected without a context object, so the connections do
    // not end with the log. The log must therefore stay at one address and outlive whatever the
    // server still publishes, which is why cleanup() stops the server first.
    explicit EventLog(AssistantWSServer& server) {
        QObject::connect(&server, &AssistantWSServer::newConnectionStream,
                         [this](const QString& id) { lines.append("new:" + id); });
        QObject::connect(&server, &AssistantWSServer::statusReportStream,
                         [this](const StatusReportMessage& r) {
                             lines.append("status:" + r.assistantId + ":" + purpleStateToJson(r.state));
                             reports.append(r);
                         });
        QObject::connect(&server, &AssistantWSServer::sdkErrorStream, [this](const SdkErrorEvent& e) {
            // An absent code is written as "none", so a test can tell it from a code of 0.
            lines.append("error:" + e.assistantId + ":" +
                         (e.errorCode ? QString::number(*e.errorCode) : "none"));
        });
        QObject::connect(&server, &AssistantWSServer::reconnectStream,
                         [this](const QString& id) { lines.append("reconnect:" + id); });
        QObject::connect(&server, &AssistantWSServer::connectionLostStream,
                         [this](const QString& id) { lines.append("lost:" + id); });
        QObject::connect(&server, &AssistantWSServer::reconnectEventStream, [this](const ReconnectEvent& e) {
            lines.append(reconnectEventTypeName(e.eventType) + ":" + e.assistantId);
            events.append(e);
        });
    }
    QStringList lines;
    QList<StatusReportMessage> reports;
    QList<ReconnectEvent> events;
};

} // namespace

class TestWsServer : public QObject {
    Q_OBJECT

    ManualClock clock{kStart};
    // First of the six consecutive ports the server may try. It is found anew for each test.
    quint16 base = 0;
    std::unique_ptr<AssistantWSServer> server;
    std::unique_ptr<EventLog> log;

    // The log is attached before start(), so no event can slip past it. Tests change single
    // timings or pass their own peer check; without one the server gets a null pointer.
    void startServer(LinkTimings timings = fastTimings(), std::unique_ptr<PeerOwnerCheck> peers = {}) {
        server = std::make_unique<AssistantWSServer>(clock, timings, base, std::move(peers));
        log = std::make_unique<EventLog>(*server);
        QVERIFY(server->start().isSuccess());
    }

    // Sends a frame the rate limit will count, at a clock 150 ms later, and waits until the server took it.
    void sendCounted(Client& client, const QString& id, const QJsonObject& frame) {
        // 150 ms is beyond the 100 ms spacing the server asks for, so the frame is not dropped as
        // too early.
        clock.advanceMs(150);
        const qint64 at = clock.nowMs();
        client.send(frame);
        // The lookup is part of the polled condition, because an assistant's first frame is what
        // creates its record. Reaching the exact time "at" proves that this frame was taken and
        // not an earlier one.
        QTRY_VERIFY(server->connectionManager().findConnection(id) &&
                    server->connectionManager().findConnection(id)->lastMessageTime() == at);
    }

    QJsonObject status(const QString& id, const QString& state, std::optional<qint64> seq = std::nullopt,
                       const QJsonObject& extra = {}) {
        // The argument is built before sendCounted() moves the clock, so the 150 ms are added in
        // advance: at kStart the frame is stamped kStart + 150, which is the clock's time when it
        // is sent.
        return statusFrame(id, state, clock.nowMs() + 150, seq, extra);
    }

    // Opening the socket gives the server no id yet. The first status frame does, and it leaves
    // "new:" and "status:" lines in the log.
    void connectAs(Client& client, const QString& id) {
        QVERIFY(client.open(server->actualPort()));
        sendCounted(client, id, status(id, "RUNNING"));
    }

private slots:
    void init() {
        clock.setNowMs(kStart);
        // Six ports, since the server tries base to base + 5 before it gives up. Tests that occupy
        // some of them or expect an exact port rely on the whole range being free.
        base = freePortRange(6);
        QVERIFY(base != 0);
    }
    // Runs after failed tests too, and after tests that made no server or have already stopped
    // theirs. The order matters: stop first, then drop the log its signals write to, then the
    // server.
    void cleanup() {
        if (server)
            QCoro::waitFor(server->stop());
        log.reset();
        server.reset();
    }

    void portDriftsOnlyPastOccupiedPorts() {
        QTcpServer first;
        QTcpServer second;
        QVERIFY(first.listen(QHostAddress::LocalHost, base));
        // With base and base + 1 taken, the third candidate is the first free one, so the server
        // must end up on base + 2.
        QVERIFY(second.listen(QHostAddress::LocalHost, base + 1));
        startServer();
        QCOMPARE(server->actualPort(), quint16(base + 2));
        QCOMPARE(server->linkUrl(), QStringLiteral("ws://127.0.0.1:%1").arg(base + 2));
        Client client;
        QVERIFY(client.open(base + 2));
        QCoro::waitFor(server->stop());
        // After a stop the port reads as the configured base again, not as the one last used.
        QCOMPARE(server->actualPort(), base);
        QVERIFY(!server->isRunning());
        QVERIFY(server->linkUrl().isEmpty());
        // A stopped server has closed its streams for good.
        QVERIFY(server->start().isFailure());
    }

    void allSixPortsTakenFailsTheStart() {
        std::vector<std::unique_ptr<QTcpServer>> taken;
        for (int i = 0; i < 6; ++i) {
            taken.push_back(std::make_unique<QTcpServer>());
            QVERIFY(taken.back()->listen(QHostAddress::LocalHost, base + i));
        }
        // A local server, so the fixture's pointer stays null and cleanup() has nothing to stop.
        AssistantWSServer blocked(clock, fastTimings(), base);
        const Result<void> started = blocked.start();
        QVERIFY(started.isFailure());
        QCOMPARE(started.failure()->message(), QStringLiteral("本地通信服务启动失败，请稍后重试"));
        QVERIFY(!blocked.isRunning());
        QCOMPARE(blocked.actualPort(), base);
    }

    // "%port" is a placeholder that upgradeGate() fills in, because the real port is known only
    // once the server has started, after the rows were made.
    void upgradeGate_data() {
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("accepted") << QByteArray() << QByteArray() << QByteArray("HTTP/1.1 101");
        // The host name is matched without regard to case, but the port has to be the server's
        // own, as the "other port" row shows.
        QTest::newRow("localhost") << QByteArray() << QByteArray("LOCALHOST:%port")
                                   << QByteArray("HTTP/1.1 101");
        QTest::newRow("browser origin")
            << QByteArray("Origin: https://evil.example\r\n") << QByteArray() << QByteArray("HTTP/1.1 403");
        // An Origin header with the value null is refused just like one naming a site, so the null
        // value is no way round the check.
        QTest::newRow("null origin") << QByteArray("Origin: null\r\n") << QByteArray()
                                     << QByteArray("HTTP/1.1 403");
        QTest::newRow("rebinding host")
            << QByteArray() << QByteArray("evil.example:%port") << QByteArray("HTTP/1.1 403");
        QTest::newRow("other port") << QByteArray() << QByteArray("127.0.0.1:1")
                                    << QByteArray("HTTP/1.1 403");
        // A repeated Host header is answered with 400 and not 403: the request is malformed
        // whichever of the two hosts would have been acceptable.
        QTest::newRow("second host") << QByteArray("Host: evil.example\r\n") << QByteArray()
                                     << QByteArray("HTTP/1.1 400");
    }
    void upgradeGate() {
        QFETCH(QByteArray, extraHeaders);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, statusLine);
        startServer();
        host.replace("%port", QByteArray::number(server->actualPort()));
        const QByteArray response =
            rawExchange(server->actualPort(), upgradeRequest(server->actualPort(), extraHeaders, host));
        QVERIFY2(response.startsWith(statusLine), response.constData());
    }

    void plainHttpGets400() {
        startServer();
        // A well-formed request with a matching host but no Upgrade header, so the missing upgrade
        // is what earns the 400.
        const QByteArray response =
            rawExchange(server->actualPort(),
                        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(base) + "\r\n\r\n");
        QVERIFY2(response.startsWith("HTTP/1.1 400"), response.constData());
    }

    void endlessRequestHeadGets400() {
        startServer();
        // The filler alone is as long as the limit, the request line comes on top, and the closing
        // blank line never follows. The server has to answer on size alone, since waiting for the
        // end of the head would mean waiting forever.
        const QByteArray head =
            "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(AssistantWSServer::kMaxRequestHeadBytes, 'a');
        const QByteArray response = rawExchange(server->actualPort(), head);
        QVERIFY2(response.startsWith("HTTP/1.1 400"), response.constData());
    }

    void peerOfAnotherUserGets403() {
        // The request is a regular upgrade; only the injected peer check turns it into a 403.
        startServer(fastTimings(), std::make_unique<DenyAllPeers>());
        const QByteArray response = rawExchange(server->actualPort(), upgradeRequest(server->actualPort()));
        QVERIFY2(response.startsWith("HTTP/1.1 403"), response.constData());
    }

    void hundredAndFirstAssistantGets503() {
        startServer();
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < AssistantWSServer::kMaxConnections; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->open(server->actualPort()));
            // The clock does not move here, so the clients send at the same instant. That works
            // because the 100 ms spacing is counted per connection, and a stamp 150 ms ahead is
            // within the accepted five minutes.
            clients.back()->send(status(QStringLiteral("a%1").arg(i), "RUNNING"));
        }
        // The extra request has to wait until the records exist, so that it meets a link full of
        // identified assistants.
        QTRY_COMPARE(server->connectionManager().connectionCount(), AssistantWSServer::kMaxConnections);
        const QByteArray response = rawExchange(server->actualPort(), upgradeRequest(server->actualPort()));
        QVERIFY2(response.startsWith("HTTP/1.1 503"), response.constData());
        QVERIFY(response.endsWith(QStringLiteral("连接数已达上限").toUtf8()));
    }

    void socketThatSwitchesIdsIsClosed() {
        startServer();
        Client flooder;
        connectAs(flooder, "a");
        QSignalSpy closed(&flooder.socket, &QWebSocket::disconnected);
        // A fresh id in every frame would otherwise register a record (and a heartbeat timer) per frame.
        for (int i = 0; i < 50; ++i)
            flooder.send(status(QStringLiteral("x%1").arg(i), "RUNNING"));
        // wait() sees only signals emitted after it is called, so a close that has already been
        // recorded is checked first.
        QVERIFY(closed.count() == 1 || closed.wait(5000));
        QTRY_VERIFY(log->lines.contains("lost:a"));
        // The record of "a" outlives its socket for a while, to allow a reconnect. What counts is
        // that none of the x ids got a record.
        QCOMPARE(server->connectionManager().getAllAssistantIds(), QStringList{"a"});
        QCOMPARE(log->lines, QStringList({"new:a", "status:a:RUNNING", "lost:a"}));
    }

    void identifiedSocketCannotTakeOverAnotherAssistant() {
        startServer();
        Client victim;
        Client attacker;
        connectAs(victim, "b");
        connectAs(attacker, "a");
        QSignalSpy attackerClosed(&attacker.socket, &QWebSocket::disconnected);
        // The frame is valid in itself and names a known assistant. It is refused because this
        // socket already speaks for "a".
        attacker.send(status("b", "RUNNING"));
        QVERIFY(attackerClosed.wait(5000));
        QTRY_VERIFY(log->lines.contains("lost:a"));
        // A "reconnect:b" line would mean that the server had moved the record of "b" to the wrong
        // socket.
        QVERIFY(!log->lines.contains("reconnect:b"));
        QVERIFY(victim.socket.state() == QAbstractSocket::ConnectedState);
        // B's token still goes to B.
        QVERIFY(server->sendToken("b", kStart + 7'200'000, "refresh", "access"));
        QTRY_COMPARE(victim.framesOfType("TOKEN").size(), 1);
        QVERIFY(attacker.framesOfType("TOKEN").isEmpty());
    }

    void anonymousSocketsCountAndTimeOut() {
        LinkTimings timings = fastTimings();
        // Has to be long enough to open all the sockets and make the refused request before the
        // first one expires, or a free place would let that request in.
        timings.identifyTimeout = 600ms;
        startServer(timings);
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < AssistantWSServer::kMaxConnections; ++i) {
            idle.push_back(std::make_unique<Client>());
            QVERIFY(idle.back()->open(server->actualPort()));
        }
        const QByteArray refused = rawExchange(server->actualPort(), upgradeRequest(server->actualPort()));
        QVERIFY2(refused.startsWith("HTTP/1.1 503"), refused.constData());
        // None of them named an assistant in time: all are closed and the link takes assistants again.
        for (const auto& client : idle)
            QTRY_VERIFY(client->socket.state() == QAbstractSocket::UnconnectedState);
        Client assistant;
        connectAs(assistant, "a");
        QTRY_COMPARE(log->reports.size(), 1);
        // Sockets that never named an assistant leave no "lost:" line, as there is no id to
        // report.
        QVERIFY(log->lines.filter("lost:").isEmpty());
    }

    void framesCloserThan100msAreDropped() {
        startServer();
        Client client;
        connectAs(client, "a");
        // Counted from kStart, RUNNING was taken at 150 ms. STOPPING comes at 200, only 50 later,
        // and is dropped as a violation; STOPPED comes at 350 and passes.
        clock.advanceMs(50);
        client.send(status("a", "STOPPING"));
        QTRY_COMPARE(server->connectionManager().findConnection("a")->rateLimitViolations(), 1);
        sendCounted(client, "a", status("a", "STOPPED"));
        QTRY_COMPARE(log->reports.size(), 2);
        QCOMPARE(log->lines, QStringList({"new:a", "status:a:RUNNING", "status:a:STOPPED"}));
        QVERIFY(client.socket.state() == QAbstractSocket::ConnectedState);
    }

    // Sequence numbers must rise but need not be consecutive: 5 passes, the second 5 is dropped,
    // 200 passes despite the gap, a frame without a number passes, and 201 follows on from 200.
    // The dropped frame still updates the last message time, otherwise its sendCounted() would not
    // return.
    void incomingSequenceRules() {
        startServer();
        Client client;
        QVERIFY(client.open(server->actualPort()));
        sendCounted(client, "a", status("a", "RUNNING", 5));
        sendCounted(client, "a", status("a", "STOPPING", 5));
        sendCounted(client, "a", status("a", "UPDATING", 200));
        sendCounted(client, "a", status("a", "VALIDATING"));
        sendCounted(client, "a", status("a", "OFFLINE", 201));
        QTRY_COMPARE(log->reports.size(), 4);
        QCOMPARE(log->lines, QStringList({"new:a", "status:a:RUNNING", "status:a:UPDATING",
                                          "status:a:VALIDATING", "status:a:OFFLINE"}));
    }

    void malformedAndForeignFramesAreDroppedWithoutClosing() {
        startServer();
        Client client;
        connectAs(client, "a");
        client.sendText("{not json");
        client.socket.sendBinaryMessage("\x01\x02");
        client.send(envelope("STATUS", "", clock.nowMs()));
        // A connection speaks for the assistant it names, not for another one.
        sendCounted(client, "a",
                    statusFrame("a", "STOPPED", clock.nowMs(), std::nullopt, {{"assistant_id", "b"}}));
        sendCounted(client, "a", status("a", "STOPPED"));
        // Two reports, the RUNNING from connecting and the last STOPPED. The frame that names "b"
        // inside was taken as a message of "a" but not published.
        QTRY_COMPARE(log->reports.size(), 2);
        QCOMPARE(log->reports.last().assistantId, QStringLiteral("a"));
        QCOMPARE(server->connectionManager().connectionCount(), 1);
        QVERIFY(client.socket.state() == QAbstractSocket::ConnectedState);
    }

    void errorFramesBecomeSdkErrors() {
        startServer();
        Client client;
        connectAs(client, "a");
        // The code arrives as text and is published as the number 1003. The next frame has no code
        // and must still be published.
        sendCounted(client, "a",
                    envelope("ERROR", "a", clock.nowMs(), {{"error", "kicked"}, {"error_code", "1003"}}));
        sendCounted(client, "a", envelope("ERROR", "a", clock.nowMs(), {{"error", "no code"}}));
        QTRY_COMPARE(log->lines.size(), 4);
        // Skips the two lines that connectAs() leaves in the log.
        QCOMPARE(log->lines.mid(2), QStringList({"error:a:1003", "error:a:none"}));
        // Named only in the payload: the frame may register the assistant but is not published.
        Client other;
        QVERIFY(other.open(server->actualPort()));
        sendCounted(other, "b",
                    envelope("ERROR", "", clock.nowMs(), {{"assistant_id", "b"}, {"error_code", 1}}));
        // Only "new:b" is added to the four lines so far; an "error:b" line would make it six.
        QTRY_COMPARE(log->lines.size(), 5);
        QCOMPARE(log->lines.last(), QStringLiteral("new:b"));
    }

    void oversizedFrameClosesTheConnection() {
        startServer();
        Client client;
        connectAs(client, "a");
        QSignalSpy closed(&client.socket, &QWebSocket::disconnected);
        // The reason alone has as many characters as the frame may have bytes, so the JSON around
        // it takes the frame over the limit.
        client.send(status("a", "RUNNING", std::nullopt,
                           {{"reason", QString(int(AssistantWSServer::kMaxFrameBytes), QLatin1Char('x'))}}));
        QVERIFY(closed.wait(5000));
        QTRY_VERIFY(log->lines.contains("lost:a"));
    }

    void largeFrameUnderTheCapIsAccepted() {
        startServer();
        Client client;
        connectAs(client, "a");
        sendCounted(
            client, "a",
            status("a", "STOPPED", std::nullopt, {{"reason", QString(900 * 1024, QLatin1Char('x'))}}));
        QTRY_COMPARE(log->reports.size(), 2);
        QCOMPARE(log->reports.last().reason->size(), 900 * 1024);
    }

    void reconnectWithinTheWindowReportsInOrder() {
        LinkTimings timings = fastTimings();
        // Silence is reported only after the dead-connection clean-up here, to keep the order readable.
        timings.silenceTimeout = 10s;
        startServer(timings);
        Client first;
        Client witness;
        connectAs(first, "a");
        connectAs(witness, "w");
        // A round time well after both connects, so that the moment of the loss cannot be mistaken
        // for that of an earlier frame.
        clock.setNowMs(kStart + 10'000);
        const qint64 closedAt = clock.nowMs();
        first.socket.close();
        // Both close at the same clock time, but only "a" comes back. The clean-up of "w" then
        // marks the end of the window, without a fixed sleep.
        witness.socket.close();
        QTRY_VERIFY(log->lines.contains("lost:a") && log->lines.contains("lost:w"));

        Client second;
        QVERIFY(second.open(server->actualPort()));
        sendCounted(second, "a", status("a", "RUNNING"));
        QTRY_VERIFY(log->lines.count("status:a:RUNNING") == 2);
        // The witness never came back: once its clean-up is reported, the window is over for "a" too.
        QTRY_VERIFY(log->lines.contains("deadConnectionCleaned:w"));

        // Keeps the lines that end in ":a" or carry ":a:" in the middle, since the id is last in
        // some lines and followed by the state in others.
        QStringList forA;
        for (const QString& line : std::as_const(log->lines)) {
            if (line.endsWith(":a") || line.contains(":a:"))
                forA.append(line);
        }
        // The returning assistant is announced first and its frame published last, so a listener
        // knows of the reconnect before it sees the new status. No clean-up line for "a" may
        // follow.
        QCOMPARE(forA, QStringList({"new:a", "status:a:RUNNING", "lost:a", "reconnect:a", "regained:a",
                                    "status:a:RUNNING"}));
        // Events of both assistants share one list, hence the search by id. The comparison above
        // has already shown that "regained:a" exists, so the iterator is valid.
        const auto regained = std::find_if(log->events.begin(), log->events.end(),
                                           [](const ReconnectEvent& e) { return e.assistantId == "a"; });
        QCOMPARE(regained->disconnectedAt, closedAt);
        // The loss is dated kStart + 10'000. sendCounted() then moved the clock by 150 and nothing
        // has moved it since, so the return is dated kStart + 10'150.
        QCOMPARE(regained->regainedAt, std::optional<qint64>(clock.nowMs()));
        QCOMPARE(regained->reason, QStringLiteral("sdk_reconnect_success"));
    }

    void assistantThatStaysAwayIsCleanedUp() {
        startServer();
        Client client;
        connectAs(client, "a");
        const qint64 closedAt = clock.nowMs();
        client.socket.close();
        QTRY_VERIFY(log->lines.contains("deadConnectionCleaned:a"));
        // The clean-up came although the manual clock stood still, so both times in the event are
        // the same.
        QCOMPARE(log->events.last(), ReconnectEvent::deadConnectionCleaned("a", clock.nowMs(), closedAt));
        QCOMPARE(server->connectionManager().connectionCount(), 0);
    }

    void silentAssistantTimesOutThenIsRemoved() {
        startServer();
        Client client;
        connectAs(client, "a");
        QTRY_VERIFY(log->lines.contains("heartbeatTimeout:a"));
        QCOMPARE(log->events.last(), ReconnectEvent::heartbeatTimeout("a", clock.nowMs()));
        // Silence alone does not close the link; a heartbeat older than the limit on three checks does.
        QVERIFY(client.socket.state() == QAbstractSocket::ConnectedState);
        QCOMPARE(server->connectionManager().connectionCount(), 1);
        // Just over a minute. The silence report above came without moving the clock, but removal
        // depends on the age of the record, which only the manual clock can raise.
        clock.advanceMs(60'001);
        QTRY_COMPARE(server->connectionManager().connectionCount(), 0);
        QTRY_VERIFY(client.socket.state() == QAbstractSocket::UnconnectedState);
    }

    void heartbeatsKeepTheRecord() {
        startServer();
        Client client;
        connectAs(client, "a");
        clock.advanceMs(59'000);
        sendCounted(client, "a", envelope("HEARTBEAT", "a", clock.nowMs()));
        // By now 118'150 ms have passed since the first frame, but only 59'000 since the
        // heartbeat. Without the heartbeat the record would be past its limit of one minute.
        clock.advanceMs(59'000);
        const auto record = server->connectionManager().findConnection("a");
        QVERIFY(!record->isTimeout());
        QCOMPARE(record->missedChecks(), 0);
    }

    void newestSocketWins() {
        startServer();
        Client older;
        Client newer;
        connectAs(older, "a");
        QVERIFY(newer.open(server->actualPort()));
        // The id moves to the new socket when its first frame names it, not when the socket opens.
        sendCounted(newer, "a", status("a", "RUNNING"));
        QTRY_VERIFY(older.socket.state() == QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(log->reports.size(), 2);
        // The handover shows as "reconnect:a" without a "lost:a" before it, as the assistant was
        // never away, and closing the old socket must not report a loss afterwards.
        QCOMPARE(log->lines, QStringList({"new:a", "status:a:RUNNING", "reconnect:a", "status:a:RUNNING"}));
        QCOMPARE(server->connectionManager().connectionCount(), 1);
        QVERIFY(server->sendCommand("a", "USER", "CLIENT"));
        QTRY_COMPARE(newer.framesOfType("COMMAND").size(), 1);
    }

    void commandsAndTokensShareOneSequence() {
        startServer();
        // Sending to an id without a connection returns false at once.
        QVERIFY(!server->sendToken("ghost", 1, "r", "t"));
        Client client;
        connectAs(client, "a");
        QVERIFY(server->sendCommand("a", "DELETE", "CLIENT"));
        QVERIFY(server->sendToken("a", kStart + 7'200'000, "refresh", "access"));
        QTRY_COMPARE(client.framesOfType("TOKEN").size(), 1);
        const QJsonObject command = client.framesOfType("COMMAND").first();
        // The command takes number 1 and the token number 2 from one counter per connection.
        // Heartbeats sent in between carry no number, so they leave no gaps.
        QCOMPARE(command.value("seq").toInteger(), 1);
        QCOMPARE(command.value("payload").toObject(),
                 QJsonObject({{"command", "STOP"}, {"source", "CLIENT"}, {"reason", "DELETE"}}));
        const QJsonObject token = client.framesOfType("TOKEN").first();
        QCOMPARE(token.value("seq").toInteger(), 2);
        QCOMPARE(token.value("payload").toObject(), QJsonObject({{"token", "access"},
                                                                 {"expires_at", kStart + 7'200'000},
                                                                 {"refresh_token", "refresh"}}));
        QTRY_VERIFY(!client.framesOfType("heartbeat").isEmpty());
        // Looks at the raw text, because the order of the keys can no longer be seen once the
        // frame is parsed.
        const QString heartbeat = client.received.filter("\"heartbeat\"").first();
        QVERIFY(heartbeat.startsWith("{\"type\":\"heartbeat\""));
        QVERIFY(!heartbeat.contains("seq"));
    }

    void eventsArriveAfterTheFrameWasHandled() {
        startServer();
        std::optional<qint64> seenLastMessageTime;
        connect(server.get(), &AssistantWSServer::newConnectionStream, this, [&](const QString& id) {
            // Looks the record up from inside the signal. If the server published halfway through
            // the frame, the record could be missing or its time not yet set.
            seenLastMessageTime = server->connectionManager().findConnection(id)->lastMessageTime();
        });
        Client client;
        connectAs(client, "a");
        QTRY_VERIFY(seenLastMessageTime.has_value());
        QCOMPARE(*seenLastMessageTime, clock.nowMs());
    }

    void stopDoesNotHangOnAMutePeer() {
        startServer();
        // A peer that completes the upgrade and then never answers the closing handshake.
        QTcpSocket mute;
        mute.connectToHost(QHostAddress::LocalHost, server->actualPort());
        QVERIFY(mute.waitForConnected(5000));
        mute.write(upgradeRequest(server->actualPort()));
        QVERIFY(waitForAny(&mute, &QTcpSocket::readyRead));
        QVERIFY(mute.readAll().startsWith("HTTP/1.1 101"));
        QElapsedTimer elapsed;
        elapsed.start();
        // With a peer that never answers, the 200 ms given here have to end the wait. The 5000 ms
        // below are generous, so that a slow machine does not fail the test.
        QCoro::waitFor(server->stop(std::chrono::milliseconds(200)));
        QVERIFY(elapsed.elapsed() < 5000);
        // The peer never took part in closing, yet its connection ends all the same.
        QTRY_VERIFY(mute.state() == QAbstractSocket::UnconnectedState);
    }

    void stopClosesEverythingAndPublishesNothingMore() {
        startServer();
        Client client;
        connectAs(client, "a");
        // Both connect events must be in the log before the stop, otherwise a late one would look
        // like an event published afterwards.
        QTRY_COMPARE(log->lines.size(), 2);
        QCoro::waitFor(server->stop());
        QTRY_VERIFY(client.socket.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(server->connectionManager().connectionCount(), 0);
        // Still two lines: a connection closed by the stop itself is not reported as "lost:a".
        QCOMPARE(log->lines.size(), 2);
        // A second stop has nothing left to close and must simply return. cleanup() relies on
        // this, since it stops the server once more.
        QCoro::waitFor(server->stop());
        QVERIFY(!client.open(base));
    }
};

QTEST_GUILESS_MAIN(TestWsServer)
#include "tst_wsserver.moc"
