/*
 * Checks the two decisions taken before a connection becomes a WebSocket: which user owns the
 * other end of a TCP connection, and whether the request head parses. The owner check runs against
 * a real loopback connection whose two sockets both belong to this process, so the expected owner
 * is known. The head parser is fed byte strings directly and needs no socket.
 */
#include "link/HttpUpgradeRequest.h"
#include "link/posix/SockDiagPeerOwnerCheck.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <unistd.h>

using namespace tarnwick;

class TestUpgradeChecks : public QObject {
    Q_OBJECT
private slots:
    void peerUidComesFromThePeersOwnSocket() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(peer.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* accepted = server.nextPendingConnection();
        // The ends are seen from the accepted socket: local is the listening side, peer is the
        // connecting client, whose owner is looked up.
        const TcpConnectionEnds ends{accepted->localAddress().toIPv4Address(), accepted->localPort(),
                                     accepted->peerAddress().toIPv4Address(), accepted->peerPort()};
        QCOMPARE(SockDiagPeerOwnerCheck::findPeerUid(ends), std::optional<uid_t>(geteuid()));
        QVERIFY(SockDiagPeerOwnerCheck().peerIsSameUser(ends));

        // No socket has these ends: unknown owner, refused.
        TcpConnectionEnds stranger = ends;
        // Port 1, or 2 if the peer really has port 1, so the changed ends can never equal the real
        // ones.
        stranger.peerPort = static_cast<std::uint16_t>(ends.peerPort == 1 ? 2 : 1);
        QCOMPARE(SockDiagPeerOwnerCheck::findPeerUid(stranger), std::optional<uid_t>());
        QVERIFY(!SockDiagPeerOwnerCheck().peerIsSameUser(stranger));
    }

    void requestHeadParsing_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("upgrade");
        // The name is found whatever its case, and the value loses its surrounding blanks but
        // keeps its own case: "  WebSocket " reads as "WebSocket".
        QTest::newRow("upgrade") << QByteArray(
                                        "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nUPGRADE:  WebSocket \r\n\r\n")
                                 << true << QByteArray("WebSocket");
        QTest::newRow("plain") << QByteArray("GET /x HTTP/1.1\r\nHost: a\r\n\r\n") << true << QByteArray();
        QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << false << QByteArray();
        QTest::newRow("header without colon")
            << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << false << QByteArray();
    }
    void repeatedHeadersAreCounted() {
        const auto request =
            HttpUpgradeRequest::parse("GET / HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nhost: b\r\n\r\n");
        QVERIFY(request);
        // "Host" and "host" are one header, hence 2. A caller can so tell a repeated header from a
        // single one.
        QCOMPARE(request->headerCount("Host"), 2);
        QCOMPARE(request->headerCount("upgrade"), 1);
        QCOMPARE(request->headerCount("origin"), 0);
    }
    void requestHeadParsing() {
        QFETCH(QByteArray, head);
        QFETCH(bool, valid);
        QFETCH(QByteArray, upgrade);
        const auto request = HttpUpgradeRequest::parse(head);
        QCOMPARE(request.has_value(), valid);
        if (request)
            QCOMPARE(request->header("Upgrade").value_or(QByteArray()), upgrade);
    }
};

QTEST_GUILESS_MAIN(TestUpgradeChecks)
#include "tst_upgradechecks.moc"
