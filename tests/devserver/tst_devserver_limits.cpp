#include "devserver/DevServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTest>

using namespace tarnwick::devserver;

// The reference server under oversized and slow requests, spoken to over raw TLS on loopback.
class TestDevServerLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;

    // Opens a TLS connection that trusts the server's own CA. The server runs on this thread: every wait
    // below runs the event loop.
    std::unique_ptr<QSslSocket> connectTls() {
        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(m_server->caFilePath()));
        socket->setSslConfiguration(tls);
        QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
        if (!encrypted.wait(10000)) {
            qWarning() << "TLS failed:" << socket->errorString() << socket->sslHandshakeErrors();
            return nullptr;
        }
        return socket;
    }

    // Reads what the server sends until `enough` holds for it, the server closes, or `limitMs` pass.
    static QByteArray readUntil(QSslSocket& socket, const std::function<bool(const QByteArray&)>& enough,
                                int limitMs = 10000) {
        QByteArray answer;
        QElapsedTimer elapsed;
        elapsed.start();
        while (!enough(answer) && socket.state() == QAbstractSocket::ConnectedState &&
               elapsed.elapsed() < limitMs) {
            QSignalSpy readable(&socket, &QSslSocket::readyRead);
            readable.wait(200);
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    }

    static QByteArray readUntilClosed(QSslSocket& socket) {
        return readUntil(socket, [](const QByteArray&) { return false; });
    }

    static QByteArray head(const QByteArray& path, const QByteArray& lengthHeaders) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
               lengthHeaders + "\r\n";
    }

private slots:
    void init() {
        DevServerOptions options;
        options.requestTimeoutMs = 400;
        m_server = std::make_unique<DevServer>(options);
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
    }
    void cleanup() { m_server.reset(); }

    void refusedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        // Refused from the head alone: the body is never waited for, let alone buffered.
        QTest::newRow("declares 10 GB")
            << head("/api/v1/auth/login", "Content-Length: 10737418240\r\n") << QByteArray("HTTP/1.1 413");
        QTest::newRow("declares 256 MiB") << head("/api/v1/auth/login", "Content-Length: 268435456\r\n") + "{"
                                          << QByteArray("HTTP/1.1 413");
        QTest::newRow("upload above its own cap")
            << head("/api/v1/feedback/upload", "Content-Length: 12582912\r\n") << QByteArray("HTTP/1.1 413");
        QTest::newRow("chunked") << head("/api/v1/auth/login", "Transfer-Encoding: chunked\r\n") + "5\r\n{}"
                                 << QByteArray("HTTP/1.1 411");
        QTest::newRow("slow body") << head("/api/v1/auth/login", "Content-Length: 100\r\n") + "{\"user"
                                   << QByteArray("HTTP/1.1 408");
        // Two lengths leave the body's end in doubt; Qt HTTP Server's own parser would give up silently.
        QTest::newRow("two different lengths")
            << head("/api/v1/auth/login", "Content-Length: 2\r\nContent-Length: 40\r\n") + "{}"
            << QByteArray("HTTP/1.1 400");
        QTest::newRow("two different lengths, shorter last")
            << head("/api/v1/auth/login", "Content-Length: 40\r\ncontent-length: 2\r\n") + "{}"
            << QByteArray("HTTP/1.1 400");
        QTest::newRow("the same length twice")
            << head("/api/v1/auth/login", "Content-Length: 2\r\nContent-Length: 2\r\n") + "{}"
            << QByteArray("HTTP/1.1 400");
        QTest::newRow("endless head")
            << "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(70 * 1024, 'a') << QByteArray("HTTP/1.1 431");
    }
    void refusedRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        const auto socket = connectTls();
        QVERIFY(socket);
        socket->write(request);
        const QByteArray answer = readUntilClosed(*socket);
        QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
        QVERIFY(socket->state() != QAbstractSocket::ConnectedState);
    }

    void bodiesWithinTheLimitsStillWork() {
        const auto socket = connectTls();
        QVERIFY(socket);
        // Requests one after another on one connection: the limits follow the stream request by request.
        const QByteArray login = R"({"username":"nobody01","password":"x"})";
        const QByteArray request =
            head("/api/v1/auth/login", "Content-Length: " + QByteArray::number(login.size()) + "\r\n") +
            login;
        for (int i = 0; i < 2; ++i) {
            socket->write(request);
            const QByteArray answer = readUntil(*socket, [](const QByteArray& a) { return a.endsWith("}"); });
            // The sign-in itself answers: no such user.
            QVERIFY2(answer.contains("\"code\":3001"), answer.constData());
        }
        // A 5 MiB upload is under the upload cap: it reaches the endpoint (which wants a session).
        const QByteArray big(5 * 1024 * 1024, 'x');
        socket->write(
            head("/api/v1/feedback/upload", "Content-Length: " + QByteArray::number(big.size()) + "\r\n") +
            big);
        const QByteArray answer = readUntil(
            *socket, [](const QByteArray& a) { return a.contains("\r\n\r\n"); }, 30000);
        QVERIFY2(answer.startsWith("HTTP/1.1 401"), answer.left(200).constData());
    }

    // Per-path request counts exist for tests only and never grow without bound: any client could send
    // endless distinct (and long) paths.
    void requestCountsAreBoundedAndOptional_data() {
        QTest::addColumn<bool>("counting");
        QTest::newRow("counting") << true;
        QTest::newRow("not counting") << false;
    }
    void requestCountsAreBoundedAndOptional() {
        QFETCH(bool, counting);
        DevServerOptions options;
        options.countRequests = counting;
        options.maxCountedPaths = 3;
        m_server = std::make_unique<DevServer>(options);
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        const auto socket = connectTls();
        QVERIFY(socket);
        const QByteArray longPath = "/api/v1/" + QByteArray(DevServer::kMaxCountedPathLength, 'p');
        const QList<QByteArray> paths{"/api/v1/a", longPath,    "/api/v1/b",
                                      "/api/v1/c", "/api/v1/d", "/api/v1/a"};
        for (const QByteArray& path : paths) {
            socket->write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            const QByteArray answer = readUntil(*socket, [](const QByteArray& a) { return a.endsWith("}"); });
            QVERIFY2(answer.startsWith("HTTP/1.1 404"), answer.left(200).constData());
        }
        const auto count = [this](const QByteArray& path) {
            return m_server->requestCount(QStringLiteral("GET"), QString::fromLatin1(path));
        };
        QCOMPARE(count("/api/v1/a"), counting ? 2 : 0);
        QCOMPARE(count("/api/v1/b"), counting ? 1 : 0);
        QCOMPARE(count("/api/v1/c"), counting ? 1 : 0);
        QCOMPARE(count("/api/v1/d"), 0);
        QCOMPARE(count(longPath), 0);
    }
};

QTEST_GUILESS_MAIN(TestDevServerLimits)
#include "tst_devserver_limits.moc"
