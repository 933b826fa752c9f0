/*
 * Runs the update client against a TLS server living in the same process that offers far more data
 * than the client's limits allow. Each row starts a fresh `HostileHost`, gives it an `answerFor`,
 * and builds a client whose policy holds the cap under test. The call must then fail with the
 * expected message, the host must see its connection closed, and `bodySent` must stay far below
 * the full body. Host and client share one thread, so sockets move only while `QCoro::waitFor` or
 * a `QTRY_` macro turns the event loop.
 */
#include "UpdateFixture.h"

#include "devserver/CertificateAuthority.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// The cast comes before the shift so that the arithmetic is 64-bit. The tests demand that less
// than a quarter of this, 16 MiB, was sent.
constexpr qint64 kHostileBytes = qint64(64) << 20;
// One refill step of the pump. Refilling stops once 4 * 64 KiB = 256 KiB are queued.
constexpr qint64 kChunk = 64 * 1024;

// A hostile HTTPS host on loopback, trusted through a CA of its own: it answers the update check and the
// installer download with whatever head it is told, then streams up to `bodyBytes` of filler for as long
// as the client keeps reading, and counts what it managed to send.
class HostileHost : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QByteArray head;      // status line and headers, without the blank line
        QByteArray bodyStart; // sent first
        // Includes `bodyStart`, so it must not be smaller than that: `serve()` subtracts the one
        // from the other to get the filler still owed.
        qint64 bodyBytes = 0; // total body, filler after bodyStart
    };
    // Has to be set before the first request arrives, because calling an empty `std::function`
    // throws.
    std::function<Answer(const QByteArray& path)> answerFor;
    // Counts body bytes handed to the socket, including those still queued when the client leaves,
    // but not the head. It is therefore an upper bound on what the client can have received.
    qint64 bodySent = 0;
    int connectionsClosed = 0;

    // Port 0 lets the system pick a free port, so `baseUrl()` is usable only after this has
    // succeeded.
    bool start(QString* error) {
        if (!m_ca.loadOrCreate(m_dir.path(), QStringLiteral("127.0.0.1"), error))
            return false;
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // `fromData` returns a list; `value(0)` yields a null certificate for an empty one instead
        // of an invalid access.
        ssl.setLocalCertificate(QSslCertificate::fromData(m_ca.serverCertificatePem(), QSsl::Pem).value(0));
        ssl.setPrivateKey(QSslKey(m_ca.serverKeyPem(), QSsl::Ec, QSsl::Pem));
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(ssl);
        // One signal may stand for several waiting connections, hence the loop until the queue is
        // empty.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    QString caFile() const { return m_ca.caFilePath(); }

private:
    void serve(QTcpSocket* socket) {
        auto request = std::make_shared<QByteArray>();
        // -1 means no answer is under way, a positive value is the filler still to write, and 0
        // means everything is written and the connection can be closed.
        auto remaining = std::make_shared<qint64>(-1);
        const auto pump = [this, socket, remaining] {
            // Only as fast as the client reads: what is queued, plain or encrypted, stays small.
            const auto queued = [socket] {
                // A TLS socket holds plain bytes first and their encrypted form afterwards.
                // Counting just one of them would let the other buffer grow and inflate
                // `bodySent`.
                return socket->bytesToWrite() + static_cast<QSslSocket*>(socket)->encryptedBytesToWrite();
            };
            // The state check ends the flow when the client breaks off, which is what keeps
            // `bodySent` low.
            while (*remaining > 0 && socket->state() == QAbstractSocket::ConnectedState &&
                   queued() < 4 * kChunk) {
                const qint64 n = qMin(kChunk, *remaining);
                socket->write(QByteArray(n, 'A'));
                *remaining -= n;
                bodySent += n;
            }
            // Back to -1 first, so that a later bytesWritten signal does not close again.
            // `disconnectFromHost` still flushes what is queued.
            if (*remaining == 0) {
                *remaining = -1;
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, remaining, pump] {
            request->append(socket->readAll());
            // The request head may arrive in pieces; nothing is answered before its blank line is
            // there.
            if (*remaining != -1 || !request->contains("\r\n\r\n"))
                return;
            // "GET /big.exe?x=1 HTTP/1.1" gives "/big.exe".
            const QByteArray path = request->split(' ').value(1).split('?').value(0);
            const Answer answer = answerFor(path);
            socket->write(answer.head + "\r\nConnection: close\r\n\r\n" + answer.bodyStart);
            bodySent += answer.bodyStart.size();
            *remaining = answer.bodyBytes - answer.bodyStart.size();
            pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        // Needed beside bytesWritten: the queue may drop below the threshold only when encrypted
        // bytes leave, and without this signal the pump could stall.
        connect(static_cast<QSslSocket*>(socket), &QSslSocket::encryptedBytesWritten, socket, pump);
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            ++connectionsClosed;
            socket->deleteLater();
        });
    }

    QTemporaryDir m_dir;
    devserver::CertificateAuthority m_ca;
    QSslServer m_server;
};

// Valid JSON up to an open string, so the filler just lengthens the release notes and the document
// never completes.
QByteArray checkAnswerStart() {
    return "{\"code\":0,\"message\":\"ok\",\"data\":{\"has_update\":true,\"release_notes\":\"";
}

} // namespace

// The client update against a hostile host: neither the update-check answer nor the installer may grow
// past its limit, whether the host announces the size or streams without one.
class TestUpdateLimits : public QObject {
    Q_OBJECT
private slots:
    void checkAnswerIsCapped_data();
    void checkAnswerIsCapped();
    void installerStopsAtItsLimit_data();
    void installerStopsAtItsLimit();

private:
    static std::unique_ptr<UpdateHttpClient> client(const HostileHost& host, UpdatePolicy policy) {
        ApiSettings settings;
        settings.baseUrl = host.baseUrl();
        settings.caFile = host.caFile();
        return std::make_unique<UpdateHttpClient>(settings, UpdateTimings{}, policy);
    }
};

void TestUpdateLimits::checkAnswerIsCapped_data() {
    QTest::addColumn<bool>("announced");
    QTest::newRow("streamed without a length") << false;
    // The announced 400 MiB is more than the host would ever send; the 64 MiB body stays the same
    // in both rows.
    QTest::newRow("400 MiB announced") << true;
}

void TestUpdateLimits::checkAnswerIsCapped() {
    QFETCH(bool, announced);
    HostileHost host;
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    host.answerFor = [&](const QByteArray&) {
        HostileHost::Answer answer;
        answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
        if (announced)
            answer.head += "\r\nContent-Length: " + QByteArray::number(qint64(400) << 20);
        answer.bodyStart = checkAnswerStart();
        answer.bodyBytes = kHostileBytes;
        return answer;
    };
    UpdatePolicy policy;
    policy.maxCheckAnswerBytes = 256 * 1024;
    const auto http = client(host, policy);
    UpdateCheckService checker(*http);
    const auto result =
        QCoro::waitFor(checker.checkVersion(QStringLiteral("linux"), QStringLiteral("1.0.0"), 1));
    QVERIFY(result.isFailure());
    QCOMPARE(result.failure()->message(), QStringLiteral("检查版本失败，请稍后重试"));
    // The host learns of the closed connection some time after the client has its result, so this
    // has to be retried.
    QTRY_COMPARE(host.connectionsClosed, 1);
    // The client broke off: what the host got out is bounded by the socket buffers, not by its 64 MiB.
    QVERIFY2(host.bodySent < kHostileBytes / 4, qPrintable(QString::number(host.bodySent)));
}

void TestUpdateLimits::installerStopsAtItsLimit_data() {
    QTest::addColumn<qint64>("fileSize"); // announced in the update answer; 0 = none
    QTest::addColumn<bool>("announced");  // the download announces its 64 MiB
    QTest::addColumn<qint64>("hardCap");
    // The hard cap of 512 MiB lies above the 64 MiB body in the first two rows, so only the
    // announced 64 KiB can stop them. The last row has no announced size and relies on the 1 MiB
    // cap.
    QTest::newRow("64 KiB announced, 64 MiB streamed") << qint64(64 * 1024) << false << (qint64(512) << 20);
    QTest::newRow("64 KiB announced, 64 MiB Content-Length")
        << qint64(64 * 1024) << true << (qint64(512) << 20);
    QTest::newRow("no size, past the hard cap") << qint64(0) << false << qint64(1 << 20);
}

void TestUpdateLimits::installerStopsAtItsLimit() {
    QFETCH(qint64, fileSize);
    QFETCH(bool, announced);
    QFETCH(qint64, hardCap);
    HostileHost host;
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    host.answerFor = [&](const QByteArray&) {
        HostileHost::Answer answer;
        answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream";
        if (announced)
            answer.head += "\r\nContent-Length: " + QByteArray::number(kHostileBytes);
        answer.bodyBytes = kHostileBytes;
        return answer;
    };
    UpdatePolicy policy;
    policy.maxInstallerBytes = hardCap;
    const auto http = client(host, policy);
    QTemporaryDir dir;
    auto installer = std::make_shared<test::RecordingInstaller>();
    AppUpdater updater(
        *http, installer, [] {}, dir.path());
    InstallerChecksum checksum;
    checksum.md5 = QString(32, QLatin1Char('0'));
    // Zero leaves the optional size unset, which is different from announcing a size of zero.
    if (fileSize > 0)
        checksum.fileSize = fileSize;
    const QString url = host.baseUrl() + QStringLiteral("/big.exe");
    const auto result = QCoro::waitFor(updater.download(url, checksum, {}));
    QVERIFY(result.isFailure());
    // The message tells a stop at the limit from a network error or a failed checksum.
    QCOMPARE(result.failure()->message(), QStringLiteral("安装包大小超出预期，已停止下载"));
    QVERIFY2(QDir(updater.updateFolder()).isEmpty(), "nothing of it stays on disk");
    QTRY_COMPARE(host.connectionsClosed, 1);
    QVERIFY2(host.bodySent < kHostileBytes / 4, qPrintable(QString::number(host.bodySent)));
    QVERIFY(installer->starts.isEmpty());
}

QTEST_GUILESS_MAIN(TestUpdateLimits)
#include "tst_updatelimits.moc"
