#include "link/HttpUpgradeRequest.h"
#include "link/posix/ProcNetTcpPeerOwnerCheck.h"

#include <QTest>

using namespace tarnwick;

namespace {

// 127.0.0.1 as the kernel prints it on a little-endian machine; ports in hex (8765 = 223D, 40000 = 9C40).
const std::string kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0 100 0 "
    "0 10 0\n"
    "   1: 0100007F:223D 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 12 1 0 20 4 "
    "30 10 -1\n"
    "   2: 0100007F:9C40 0100007F:223D 01 00000000:00000000 00:00000000 00000000  1001        0 13 1 0 20 4 "
    "30 10 -1\n"
    "   3: garbage line\n";

const std::string kTcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:223D 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 14 1 0 20 4 30 10 -1\n"
    "   1: 00000000000000000000000001000000:9C42 00000000000000000000000001000000:223D 01 00000000:00000000 "
    "00:00000000 00000000  1003        0 15 1 0 20 4 30 10 -1\n";

TcpConnectionEnds ends(std::uint16_t peerPort) {
    return {0x7F000001u, 8765, 0x7F000001u, peerPort};
}

} // namespace

class TestUpgradeChecks : public QObject {
    Q_OBJECT
private slots:
    void peerUidComesFromThePeersOwnSocket() {
        // Line 1 is our accepted socket (our uid); the peer's socket is line 2.
        QCOMPARE(ProcNetTcpPeerOwnerCheck::findPeerUid(kTcpTable, ends(40000)), std::optional<uid_t>(1001));
        QCOMPARE(ProcNetTcpPeerOwnerCheck::findPeerUid(kTcpTable, ends(40001)), std::optional<uid_t>());
        QCOMPARE(ProcNetTcpPeerOwnerCheck::findPeerUid(kTcp6Table, ends(40001)), std::optional<uid_t>(1002));
        // ::1 is not an IPv4-mapped address and never matches an IPv4 connection.
        QCOMPARE(ProcNetTcpPeerOwnerCheck::findPeerUid(kTcp6Table, ends(40002)), std::optional<uid_t>());
        QCOMPARE(ProcNetTcpPeerOwnerCheck::findPeerUid("", ends(40000)), std::optional<uid_t>());
    }

    void requestHeadParsing_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("upgrade");
        QTest::newRow("upgrade") << QByteArray(
                                        "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nUPGRADE:  WebSocket \r\n\r\n")
                                 << true << QByteArray("WebSocket");
        QTest::newRow("plain") << QByteArray("GET /x HTTP/1.1\r\nHost: a\r\n\r\n") << true << QByteArray();
        QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << false << QByteArray();
        QTest::newRow("header without colon")
            << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << false << QByteArray();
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
