#include "commerce/OrderApiService.h"
#include "config/ClientApiService.h"
#include "core/EventBus.h"
#include "core/Events.h"
#include "devserver/DevServer.h"
#include "faultproxy/FaultProxy.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"
#include "net/ProxyPolicy.h"
#include "net/TokenManager.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tarnwick;
using faultproxy::FaultProxy;
using faultproxy::Faults;

namespace {

// The reference server reached by name through the fault proxy, and an API client signed in as the demo
// user with short time-outs.
struct FaultFixture {
    devserver::DevServer server{[] {
        devserver::DevServerOptions options;
        options.host = QStringLiteral("localhost");
        return options;
    }()};
    FaultProxy proxy;
    MemorySecureDataService storage;
    EventBus bus;
    TokenManager tokens{storage};
    std::unique_ptr<ApiClient> client;
    QStringList expiredReasons;

    static ApiTimings timings() {
        ApiTimings t;
        t.connectTimeoutMs = 800;
        t.sendTimeoutMs = t.receiveTimeoutMs = 800;
        t.busyBackoffMs = 20;
        t.retryAfterCapMs = 150;
        t.offlineProbeFirstMs = 50;
        t.offlineProbeMaxMs = 200;
        return t;
    }

    bool start(QString* error, ApiTimings apiTimings = timings()) {
        if (!server.start(error) || !proxy.listen()) {
            if (error->isEmpty())
                *error = QStringLiteral("the fault proxy cannot listen");
            return false;
        }
        ProxySettings settings;
        settings.mode = ProxySettings::Mode::Manual;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = proxy.port();
        ProxyPolicy::instance().setSettings(settings);
        ApiSettings api;
        api.baseUrl = server.baseUrl().toString();
        api.caFile = server.caFilePath();
        client = std::make_unique<ApiClient>(bus, tokens, api, apiTimings);
        bus.on<TokenExpiredEvent>([this](const TokenExpiredEvent& e) { expiredReasons << e.reason; });
        const devserver::TokenPair session =
            server.issueTokens(QString::fromLatin1(devserver::DevServer::demoUsername));
        QCoro::waitFor(tokens.saveTokens(session.accessToken, std::nullopt, session.refreshToken));
        return true;
    }

    ~FaultFixture() {
        if (client)
            client->close();
        ProxySettings direct;
        direct.mode = ProxySettings::Mode::None;
        ProxyPolicy::instance().setSettings(direct);
    }

    TransportResult get(const QString& path) { return QCoro::waitFor(client->get(path)); }

    // A paid assistant of the catalogue and the days of its first price option.
    std::pair<QString, int> paidAssistant() {
        const TransportResult list = get(ApiConstants::kAssistants);
        if (!list.isReply())
            return {};
        const QJsonArray items = list.reply().object().value("data").toObject().value("assistants").toArray();
        for (const QJsonValue& item : items) {
            const QJsonObject a = item.toObject();
            if (a.value("is_free").toBool())
                continue;
            const QString id = a.value("id").toString();
            const TransportResult detail = get(ApiConstants::assistantDetail(id).value());
            const QJsonArray options =
                detail.isReply()
                    ? detail.reply().object().value("data").toObject().value("duration_options").toArray()
                    : QJsonArray();
            if (!options.isEmpty())
                return {id, options.first().toObject().value("days").toInt()};
        }
        return {};
    }
};

QString failureText(const TransportResult& result) {
    return result.isError() ? ApiErrorHandler::handleTransportError(result.error()).message() : QString();
}

} // namespace

// Requests of the real HTTP client through a proxy that delays, throttles, cuts, stalls and refuses, and a
// server that answers 502/503/504: every wait ends, the client knows when it is offline and when the
// server is back, a busy server is retried where that is safe, and nothing is created twice.
class TestNetworkFaults : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_fx = std::make_unique<FaultFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
    }
    void cleanup() { m_fx.reset(); }

    // Every fault kind, from the moment it is set, on a connection that already stands and on new ones;
    // each either still answers (slower) or ends within the time-outs as a network failure that puts the
    // client offline; after recover() the client finds the server again by itself.
    void eachFaultKindEndsAndRecovers_data() {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("minMs");
        QTest::newRow("latency 150 ms each way")
            << 150 << qint64(0) << qint64(-1) << false << false << true << 300;
        QTest::newRow("bandwidth 40 KiB/s")
            << 0 << qint64(40 * 1024) << qint64(-1) << false << false << true << 0;
        QTest::newRow("cut after 200 bytes") << 0 << qint64(0) << qint64(200) << false << false << false << 0;
        QTest::newRow("stall") << 0 << qint64(0) << qint64(-1) << true << false << false << 0;
        QTest::newRow("refuse") << 0 << qint64(0) << qint64(-1) << false << true << false << 0;
    }
    void eachFaultKindEndsAndRecovers() {
        QFETCH(int, latencyMs);
        QFETCH(qint64, bytesPerSecond);
        QFETCH(qint64, cutAfter);
        QFETCH(bool, stall);
        QFETCH(bool, refuse);
        QFETCH(bool, answers);
        QFETCH(int, minMs);
        QVERIFY(m_fx->get(ApiConstants::kClientSystemConfig).isReply());
        NetworkStatus& status = m_fx->client->networkStatus();
        QSignalSpy restored(&status, &NetworkStatus::restored);

        Faults faults;
        faults.latencyMs = latencyMs;
        faults.bytesPerSecond = bytesPerSecond;
        faults.cutAfterBytes = cutAfter;
        faults.stall = stall;
        faults.refuse = refuse;
        m_fx->proxy.setFaults(faults);
        // The catalogue is the largest ordinary answer (tens of KiB).
        QElapsedTimer clock;
        clock.start();
        const TransportResult result = m_fx->get(ApiConstants::kAssistants);
        const qint64 tookMs = clock.elapsed();
        QCOMPARE(result.isReply(), answers);
        if (answers) {
            QCOMPARE(result.reply().status, 200);
            qint64 expectedMs = minMs;
            if (bytesPerSecond > 0)
                expectedMs = result.reply().body.size() * 1000 / bytesPerSecond * 8 / 10;
            QVERIFY2(tookMs >= expectedMs, qPrintable(QStringLiteral("%1 < %2").arg(tookMs).arg(expectedMs)));
            QVERIFY(!status.isOffline());
        } else {
            QVERIFY2(NetworkStatus::isNetworkError(result.error()), qPrintable(result.error().toString()));
            const ApiTimings t = FaultFixture::timings();
            // Within the longest time-out and the time a refused connection takes.
            QVERIFY2(tookMs < t.connectTimeoutMs + t.receiveTimeoutMs + 500,
                     qPrintable(QString::number(tookMs)));
            QVERIFY(status.isOffline());
            qInfo().noquote() << QTest::currentDataTag() << "failed after" << tookMs
                              << "ms:" << failureText(result);
            // The client's own checks meet the fault too before it goes away: a connection dropped while
            // it was being set up must not stay in the way of the checks after recovery.
            const int opened = m_fx->proxy.tunnelsOpened();
            QTRY_VERIFY_WITH_TIMEOUT(m_fx->proxy.tunnelsOpened() >= opened + 2 || stall, 10000);
            m_fx->proxy.recover();
            clock.restart();
            QVERIFY(!restored.isEmpty() || restored.wait(3000));
            qInfo().noquote() << QTest::currentDataTag() << "server found again" << clock.elapsed()
                              << "ms after recovery";
            QVERIFY(!status.isOffline());
        }
        m_fx->proxy.recover();
        QVERIFY(m_fx->get(ApiConstants::kAssistants).isReply());
        QVERIFY(m_fx->expiredReasons.isEmpty());
    }

    // The checks made while offline start from fresh connections, but never by dropping those of a
    // request still waiting for its answer: a user's retry right after the network is back gets its
    // answer even when a check runs meanwhile.
    void aRequestInFlightOutlivesTheOfflineChecks() {
        QVERIFY(m_fx->get(ApiConstants::kClientSystemConfig).isReply());
        NetworkStatus& status = m_fx->client->networkStatus();
        Faults refuse;
        refuse.refuse = true;
        m_fx->proxy.setFaults(refuse);
        QVERIFY(m_fx->get(ApiConstants::kClientSystemConfig).isError());
        QVERIFY(status.isOffline());
        // Checks fail for a while before the network comes back.
        const int opened = m_fx->proxy.tunnelsOpened();
        QTRY_VERIFY_WITH_TIMEOUT(m_fx->proxy.tunnelsOpened() >= opened + 2, 10000);
        m_fx->proxy.recover();
        // Answered after the next check (at most offlineProbeMaxMs away) has run, well within the idle
        // time-out.
        m_fx->server.delayNext(ApiConstants::kAssistants, 500);
        const int before = m_fx->proxy.tunnelsOpened();
        const TransportResult result = m_fx->get(ApiConstants::kAssistants);
        QVERIFY2(result.isReply(), qPrintable(result.isError() ? result.error().toString() : QString()));
        QCOMPARE(result.reply().status, 200);
        QVERIFY(!status.isOffline());
        QVERIFY2(m_fx->proxy.tunnelsOpened() >= before + 2, "no check ran while the request waited");
    }

    // A connection that stops delivering bytes in the middle of an answer ends at the idle time-out, not
    // never, and names the time-out.
    void stalledAnswerEndsAtTheIdleTimeout() {
        QVERIFY(m_fx->get(ApiConstants::kClientSystemConfig).isReply());
        m_fx->server.delayNext(ApiConstants::kAssistants, 200);
        QTimer::singleShot(100, &m_fx->proxy, [this] {
            Faults stall;
            stall.stall = true;
            m_fx->proxy.setFaults(stall);
        });
        QElapsedTimer clock;
        clock.start();
        const TransportResult result = m_fx->get(ApiConstants::kAssistants);
        QVERIFY(result.isError());
        QCOMPARE(result.error().kind, TransportErrorKind::ReceiveTimeout);
        QCOMPARE(failureText(result), QStringLiteral("网络连接超时"));
        QVERIFY2(clock.elapsed() < FaultFixture::timings().receiveTimeoutMs + 600,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // An answer whose connection breaks off after its headers is a network failure, not an answer with
    // a fragment of a body: the client goes offline and finds the server again.
    void answerCutAfterItsHeadersIsANetworkFailure() {
        QVERIFY(m_fx->get(ApiConstants::kClientSystemConfig).isReply());
        QSignalSpy restored(&m_fx->client->networkStatus(), &NetworkStatus::restored);
        m_fx->server.dropNext(ApiConstants::kClientSystemConfig);
        const TransportResult result = m_fx->get(ApiConstants::kClientSystemConfig);
        QVERIFY2(result.isError(),
                 qPrintable(result.isReply() ? QString::fromUtf8(result.reply().body) : QString()));
        QVERIFY2(NetworkStatus::isNetworkError(result.error()), qPrintable(result.error().toString()));
        QVERIFY(m_fx->client->networkStatus().isOffline());
        QVERIFY(restored.wait(3000));
        QVERIFY(m_fx->get(ApiConstants::kClientSystemConfig).isReply());
    }

    // 502/503/504 are retried with backoff, at most three times, for reads and for requests carrying an
    // idempotency key, never for other writes; the failure names the busy server.
    void busyServerIsRetriedWhereSafe_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("retryAfter");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("GET 503 twice, then answered")
            << QByteArray("GET") << false << 503 << 2 << -1 << 3 << true;
        QTest::newRow("GET 502 for good") << QByteArray("GET") << false << 502 << 10 << -1 << 4 << false;
        QTest::newRow("GET 504, Retry-After capped")
            << QByteArray("GET") << false << 504 << 1 << 30 << 2 << true;
        QTest::newRow("POST without key") << QByteArray("POST") << false << 503 << 1 << -1 << 1 << false;
        QTest::newRow("POST with key") << QByteArray("POST") << true << 503 << 1 << -1 << 2 << true;
    }
    void busyServerIsRetriedWhereSafe() {
        QFETCH(QByteArray, method);
        QFETCH(bool, keyed);
        QFETCH(int, status);
        QFETCH(int, failures);
        QFETCH(int, retryAfter);
        QFETCH(int, expectedRequests);
        QFETCH(bool, succeeds);
        const QString path = method == "GET" ? ApiConstants::kClientSystemConfig : ApiConstants::kOrders;
        QJsonObject body;
        if (method == "POST") {
            const auto [id, days] = m_fx->paidAssistant();
            QVERIFY(!id.isEmpty());
            body = {{"assistant_id", id}, {"duration_days", days}, {"payment_method", "wechat"}};
        }
        devserver::InjectedFault fault;
        fault.method = QString::fromLatin1(method);
        fault.path = path;
        fault.count = failures;
        fault.httpStatus = status;
        fault.retryAfterSeconds = retryAfter;
        m_fx->server.injectFault(fault);
        m_fx->server.resetRequestCounts();

        ApiRequest request = method == "GET" ? ApiRequest::get(path) : ApiRequest::post(path, body);
        if (keyed)
            request.withIdempotencyKey();
        QElapsedTimer clock;
        clock.start();
        const TransportResult result = QCoro::waitFor(m_fx->client->send(request));
        QVERIFY(result.isReply());
        QCOMPARE(m_fx->server.requestCount(QString::fromLatin1(method), path), expectedRequests);
        QCOMPARE(result.reply().status == 200, succeeds);
        if (!succeeds)
            QCOMPARE(ApiErrorHandler::busyServer(result.reply().status)->message(),
                     QStringLiteral("服务器繁忙，请稍后重试"));
        if (retryAfter > 0)
            QVERIFY(clock.elapsed() >= FaultFixture::timings().retryAfterCapMs);
        // A busy server is reachable: no offline state.
        QVERIFY(!m_fx->client->networkStatus().isOffline());
    }

    // The service's text for a busy server names the server, not the network.
    void busyServerFailureText() {
        m_fx->server.failNextWithStatus(ApiConstants::kClientSystemConfig, 503, 4);
        ClientApiService api(*m_fx->client);
        const auto result = QCoro::waitFor(api.getSystemConfig());
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->message(), QStringLiteral("服务器繁忙，请稍后重试"));
    }

    // The answer of "创建订单" is cut after the server made the order: the user's retry sends the same
    // key and gets the same order back; a different request is a new action with a new key.
    void cutOrderAnswerDoesNotMakeASecondOrder() {
        const auto [id, days] = m_fx->paidAssistant();
        QVERIFY(!id.isEmpty());
        const QString user = QString::fromLatin1(devserver::DevServer::demoUsername);
        const qsizetype before = m_fx->server.orders(user).size();
        OrderApiService orders(*m_fx->client);
        m_fx->server.delayNext(ApiConstants::kOrders, 300);
        connect(&m_fx->server, &devserver::DevServer::requestHandled, &m_fx->proxy,
                [this](const QString& method, const QString& path) {
                    if (method == QLatin1String("POST") && path == ApiConstants::kOrders)
                        m_fx->proxy.cutOpenTunnels();
                });
        const auto lost = QCoro::waitFor(orders.createAssistantOrder(id, days, PaymentMethodType::wechat));
        QVERIFY(lost.isFailure());
        QCOMPARE(m_fx->server.orders(user).size(), before + 1);

        disconnect(&m_fx->server, &devserver::DevServer::requestHandled, &m_fx->proxy, nullptr);
        const auto retried = QCoro::waitFor(orders.createAssistantOrder(id, days, PaymentMethodType::wechat));
        QVERIFY2(retried.isSuccess(),
                 qPrintable(retried.isFailure() ? retried.failure()->message() : QString()));
        const auto made = m_fx->server.orders(user);
        QCOMPARE(made.size(), before + 1);
        QCOMPARE(retried.value()->orderNo, made.last().orderNo);

        // Answered for good, the action is over: the same request again is a new order.
        const auto again = QCoro::waitFor(orders.createAssistantOrder(id, days, PaymentMethodType::wechat));
        QVERIFY(again.isSuccess());
        QCOMPARE(m_fx->server.orders(user).size(), before + 2);
    }

    // The server's side of the key: the same key and request get the stored answer, the same key with
    // another request is refused.
    void serverAnswersARepeatedKeyFromItsStore() {
        const auto [id, days] = m_fx->paidAssistant();
        QVERIFY(!id.isEmpty());
        const QJsonObject body{{"assistant_id", id}, {"duration_days", days}, {"payment_method", "wechat"}};
        ApiRequest first = ApiRequest::post(ApiConstants::kOrders, body);
        first.withHeader("Idempotency-Key", "0b8f0a58-0f5e-4c43-9d3e-6a1f2a7d9c11");
        const TransportResult a = QCoro::waitFor(m_fx->client->send(first));
        const TransportResult b = QCoro::waitFor(m_fx->client->send(first));
        QVERIFY(a.isReply() && b.isReply());
        QCOMPARE(a.reply().status, 200);
        QCOMPARE(b.reply().body, a.reply().body);
        ApiRequest other = first;
        other.body->insert("duration_days", days + 1);
        const TransportResult c = QCoro::waitFor(m_fx->client->send(other));
        QVERIFY(c.isReply());
        QCOMPARE(c.reply().status, 422);
    }

    // A refresh that meets an outage (the proxy refuses or stalls, or the server is busy) keeps the
    // session: the request fails for the network, no sign-out, and the next request after the outage
    // refreshes and goes through.
    void outageDuringRefreshKeepsTheSession_data() {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<int>("refreshStatus");
        QTest::newRow("proxy refuses") << true << false << 0;
        QTest::newRow("link stalls") << false << true << 0;
        QTest::newRow("server busy") << false << false << 503;
    }
    void outageDuringRefreshKeepsTheSession() {
        QFETCH(bool, refuse);
        QFETCH(bool, stall);
        QFETCH(int, refreshStatus);
        const auto oldToken = QCoro::waitFor(m_fx->tokens.getAccessToken()).value();
        // The access token is due: the next request refreshes first.
        const QString past = QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODate);
        QCoro::waitFor(m_fx->tokens.updateAccessToken(*oldToken, past));
        Faults faults;
        faults.refuse = refuse;
        faults.stall = stall;
        m_fx->proxy.setFaults(faults);
        if (refreshStatus)
            m_fx->server.failNextWithStatus(ApiConstants::kAuthRefresh, refreshStatus);

        const TransportResult failed = m_fx->get(ApiConstants::kClientSystemConfig);
        QVERIFY(failed.isError() || failed.reply().status == refreshStatus);
        if (failed.isError())
            QVERIFY2(ApiErrorHandler::handleTransportError(failed.error()).kind() != FailureKind::Auth,
                     qPrintable(failed.error().toString()));
        QVERIFY(m_fx->expiredReasons.isEmpty());
        QCOMPARE(QCoro::waitFor(m_fx->tokens.getRefreshToken()).value().value_or(QString()).isEmpty(), false);

        m_fx->proxy.recover();
        const TransportResult after = m_fx->get(ApiConstants::kClientSystemConfig);
        QVERIFY(after.isReply());
        QCOMPARE(after.reply().status, 200);
        QVERIFY(QCoro::waitFor(m_fx->tokens.getAccessToken()).value() != oldToken);
        QVERIFY(m_fx->expiredReasons.isEmpty());
    }

private:
    std::unique_ptr<FaultFixture> m_fx;
};

QTEST_GUILESS_MAIN(TestNetworkFaults)
#include "tst_network_faults.moc"
