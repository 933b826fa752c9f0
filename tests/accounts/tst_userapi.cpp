/*
 * Checks how the user service turns odd server replies into results, with a real client talking to
 * a scripted server. The server, tokens, client and service are built once in initTestCase() and
 * shared by the tests; a test then installs its own reply handler before it calls
 * getMyAssistants(). Log output is observed through a temporary Qt message handler that collects
 * lines in a global list.
 */
#include "net/TestApiServer.h"
#include "net/TestCertificates.h"

#include "accounts/UserApiService.h"
#include "core/EventBus.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/TokenManager.h"
#include "platform/SecureDataService.h"

#include <QJsonArray>
#include <QTest>

using namespace tarnwick;

namespace {
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
// Qt takes a plain function here, hence the globals. Messages are also passed on, so they still
// show up in the test output; the null check covers a message that arrives before the previous
// handler is stored.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_lines << message;
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

// The user service against a scripted HTTPS server on loopback.
class TestUserApi : public QObject {
    Q_OBJECT

    TestCertificates m_certs;
    // Members are destroyed in reverse order, so the service goes before the client, and the
    // client before the bus, tokens and server it was built on.
    std::unique_ptr<TestApiServer> m_server;
    MemorySecureDataService m_storage;
    std::unique_ptr<TokenManager> m_tokens;
    EventBus m_bus;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<UserApiService> m_api;

private slots:
    void initTestCase() {
        const QString error = m_certs.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_server = std::make_unique<TestApiServer>(m_certs.serverCertificate(), m_certs.serverKey());
        QVERIFY(m_server->start() != 0);
        m_tokens = std::make_unique<TokenManager>(m_storage);
        // An hour ahead, so the access token does not expire while the tests run.
        const QString expiry = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
        QVERIFY(QCoro::waitFor(m_tokens->saveTokens("access-1", expiry, "refresh-1")).isSuccess());
        // The server must be running by now, because its base URL goes into the client's settings.
        // The CA file lets the client accept the generated certificate.
        m_client =
            std::make_unique<ApiClient>(m_bus, *m_tokens, ApiSettings{m_server->baseUrl(), m_certs.caFile()});
        m_api = std::make_unique<UserApiService>(*m_client);
    }

    // A page answered without a data object is an empty page (the paged fetch ends with what it has),
    // not a failure.
    void pageWithoutDataIsEmpty_data() {
        QTest::addColumn<QJsonValue>("data");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("not an object") << QJsonValue(QJsonArray{});
    }
    void pageWithoutDataIsEmpty() {
        QFETCH(QJsonValue, data);
        m_server->setHandler([&](const RecordedRequest&) {
            QJsonObject body{{"code", 0}, {"message", "成功"}};
            // The undefined row leaves the key out altogether, while the null and array rows send
            // it with that value.
            if (!data.isUndefined())
                body.insert("data", data);
            return CannedResponse::json(body);
        });
        const auto page = QCoro::waitFor(m_api->getMyAssistants(2));
        QVERIFY(page.isSuccess());
        QVERIFY(page.value().isEmpty());
    }

    // Service tags already carry their brackets; the error line names the service once.
    void unexpectedReplyNamesTheServiceOnce() {
        m_server->setHandler([](const RecordedRequest&) {
            CannedResponse garbage;
            garbage.body = "<html>bad gateway</html>";
            garbage.contentType = "text/html";
            return garbage;
        });
        g_lines.clear();
        g_previous = qInstallMessageHandler(capture);
        const auto page = QCoro::waitFor(m_api->getMyAssistants(1));
        // Restored before the checks, since a failing QCOMPARE returns at once and would leave the
        // capturing handler installed.
        qInstallMessageHandler(g_previous);
        QCOMPARE(*page.failure(), NetworkFailure(QStringLiteral("获取我的辅助失败，请稍后重试")));
        // QStringList::contains() compares whole lines, so a tag that was doubled or bracketed
        // twice would not match.
        QVERIFY2(g_lines.contains(QStringLiteral("[ERROR] [UserAPI] 获取我的辅助失败异常")),
                 qPrintable(g_lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestUserApi)
#include "tst_userapi.moc"
