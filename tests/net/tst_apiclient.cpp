/*
 * Drives an ApiClient over TLS against a scripted server and checks what reaches the wire, what
 * the caller gets back and what remains of the stored session. init() builds the server, storage,
 * token manager, bus and client anew for each test. A test then usually stores a session, installs
 * a handler and runs the request's coroutine to its end with QCoro::waitFor. The default handler
 * numbers the tokens it hands out, so a header or a stored value shows which refresh it came from.
 * Log lines are gathered over the whole run and searched for tokens at the end.
 */
#include "TestApiServer.h"
#include "TestCertificates.h"

#include "core/EventBus.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"
#include "net/BaseApiService.h"
#include "net/SessionInterceptor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <memory>

using namespace tarnwick;

// Lets a Failure be a column of the data-driven tests, whose values travel through QVariant.
Q_DECLARE_METATYPE(tarnwick::Failure)

namespace {
const QString kMe = QStringLiteral("/api/v1/auth/me");
const QString kRefresh = QStringLiteral("/api/v1/auth/refresh");

// Runs a request on its own and keeps its answer where the test can look at it.
QCoro::Task<> answerInto(QCoro::Task<TransportResult> call, std::optional<TransportResult>* answer) {
    *answer = co_await std::move(call);
}

// Qt's HTTP backend runs on its own thread and may log from there.
QMutex g_logMutex;
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

// Returns a copy made under the lock, so the caller can walk through it while other threads go on
// logging.
QStringList loggedLines() {
    QMutexLocker lock(&g_logMutex);
    return g_logLines;
}

// The inner block releases the mutex before the previous handler runs, so slow output there does
// not hold up other threads that log.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// A minimal API service on the shared calling convention.
class ProbeService : public BaseApiService {
public:
    using BaseApiService::BaseApiService;

    QCoro::Task<Result<QString>> name(QString path) {
        return call<QString>(
            ApiRequest::get(std::move(path)),
            [](const std::optional<QJsonValue>& data) {
                // Absent data, null data and a name that is not a string all end here. The "data
                // missing" row of transportOutcomes shows the result: a NetworkFailure whose text
                // is built from the label given below, not an exception in the caller.
                if (!data || !data->toObject().value("name").isString())
                    throw ApiDecodeError(QStringLiteral("data.name 缺失"));
                return data->toObject().value("name").toString();
            },
            QStringLiteral("ProbeAPI"), QStringLiteral("获取名称"));
    }
};

// Turns HTTP 401 replies into transport errors carrying the response, as a stricter transport would.
class StrictStatusInterceptor final : public ApiInterceptor {
public:
    QCoro::Task<InterceptorStep> onResponse(ApiRequest, HttpReply reply) override {
        // The reply goes along inside the error, so the error hooks can still look at the answer.
        // Any other status passes on unchanged.
        if (reply.status == 401)
            co_return InterceptorStep::reject(
                {TransportErrorKind::BadResponse, QStringLiteral("HTTP 401"), reply});
        co_return InterceptorStep::next(std::move(reply));
    }
};

// A negative offset gives a moment already past: isoIn(-60) is one minute ago. Qt::ISODate writes
// whole seconds, so the text can lie up to a second before the exact time.
QString isoIn(qint64 secondsFromNow) {
    return QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODate);
}

// A loopback port that nothing listens on.
quint16 closedPort() {
    // The probe stops listening when it is destroyed on return, so a connection made to its port
    // afterwards is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

// The real client against a real HTTPS server on loopback, trusted through a test CA.
class TestApiClient : public QObject {
    Q_OBJECT
private:
    TestCertificates m_certs;
    // Members are destroyed in reverse order. The client is built from the bus and the tokens, and
    // the tokens from the storage, so each is declared after what it is built on.
    std::unique_ptr<TestApiServer> m_server;
    std::unique_ptr<MemorySecureDataService> m_storage;
    std::unique_ptr<TokenManager> m_tokens;
    std::unique_ptr<EventBus> m_bus;
    std::unique_ptr<ApiClient> m_client;
    // The reason of each TokenExpiredEvent since init(), in order. Tests compare the whole list,
    // so an unexpected second event fails them too.
    QStringList m_expiredReasons;
    // Raised only by defaultHandler(); a handler that answers kRefresh itself leaves it alone, and
    // such tests count paths on the server instead.
    int m_refreshCount = 0;

    // Real time-outs for exchanges that must succeed (a loaded machine can be slow to shake hands);
    // the tests that wait for a time-out shrink only the phase they exercise.
    ApiTimings wireTimings() const { return ApiTimings{}; }

    void makeClient(const QString& baseUrl, ApiTimings timings) {
        closeClient();
        // Without this the new client would be constructed while the old one still exists, since
        // the assignment destroys the old one last.
        m_client.reset();
        m_client =
            std::make_unique<ApiClient>(*m_bus, *m_tokens, ApiSettings{baseUrl, m_certs.caFile()}, timings);
    }

    // Requests still on the wire end before the client goes, so no caller is left waiting.
    void closeClient() {
        if (m_client)
            m_client->close();
    }

    // Stores access-1 and refresh-1, the values a test expects to find as long as nothing was
    // refreshed. A negative argument stores a session that has already run out, so the next
    // request that needs a session must refresh first.
    void storeSession(qint64 expiresInSeconds) {
        QVERIFY(QCoro::waitFor(m_tokens->saveTokens("access-1", isoIn(expiresInSeconds), "refresh-1"))
                    .isSuccess());
    }

    // The refresh endpoint hands out "access-<n>" and "refresh-<n>"; everything else answers {"name": "ok"}.
    CannedResponse defaultHandler(const RecordedRequest& request) {
        if (request.path == kRefresh) {
            // Counted before the names are made, so the first refresh hands out access-2 and
            // refresh-2, following the access-1 and refresh-1 of storeSession().
            ++m_refreshCount;
            return CannedResponse::envelope(
                0, "成功",
                QJsonObject{{"access_token", QStringLiteral("access-%1").arg(m_refreshCount + 1)},
                            {"refresh_token", QStringLiteral("refresh-%1").arg(m_refreshCount + 1)},
                            {"expires_at", isoIn(7200)}});
        }
        return CannedResponse::envelope(0, "成功", QJsonObject{{"name", "ok"}});
    }

    // An empty optional means the key is absent, which differs from a key stored with an empty
    // value.
    std::optional<QString> stored(const QString& key) const {
        const auto& values = m_storage->values();
        return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }

private slots:
    void initTestCase() {
        // Installed first so that the log of the whole run is captured; the previous handler is
        // kept so that messages still get printed.
        g_previousHandler = qInstallMessageHandler(captureLog);
        const QString error = m_certs.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init() {
        m_server = std::make_unique<TestApiServer>(m_certs.serverCertificate(), m_certs.serverKey());
        // The server must be listening before makeClient() below, because baseUrl() contains the
        // port chosen here.
        QVERIFY(m_server->start() != 0);
        m_server->setHandler([this](const RecordedRequest& r) { return defaultHandler(r); });
        m_storage = std::make_unique<MemorySecureDataService>();
        m_tokens = std::make_unique<TokenManager>(*m_storage);
        m_bus = std::make_unique<EventBus>();
        m_expiredReasons.clear();
        m_refreshCount = 0;
        // The bus is new for each test, so the subscription has to be made again each time.
        m_bus->on<TokenExpiredEvent>([this](const TokenExpiredEvent& e) { m_expiredReasons << e.reason; });
        makeClient(m_server->baseUrl(), wireTimings());
    }

    void cleanup() {
        closeClient();
        // The client goes before the server here, and before the next init() replaces the bus,
        // tokens and storage it was built from.
        m_client.reset();
        m_server.reset();
    }

    void cleanupTestCase() {
        // Put back before the checks, since a failing check leaves the function at once.
        qInstallMessageHandler(g_previousHandler);
        // No token of any test ever reached a log line.
        for (const QString& line : loggedLines()) {
            QVERIFY2(!line.contains("access-") && !line.contains("refresh-") &&
                         !line.contains("secret-value"),
                     qPrintable(line));
        }
    }

    void tenRequestsShareOneRefresh() {
        storeSession(-60);
        // QCoro tasks start running when they are created, so all ten requests are under way
        // before the first is awaited. With the session already past, each of them needs a new
        // token.
        std::vector<QCoro::Task<TransportResult>> calls;
        for (int i = 0; i < 10; ++i)
            calls.push_back(m_client->get(ApiConstants::kAssistants));
        for (auto& call : calls) {
            const TransportResult result = QCoro::waitFor(std::move(call));
            QVERIFY(result.isReply());
            QCOMPARE(result.reply().status, 200);
        }
        QCOMPARE(m_server->countPath(kRefresh), 1);
        QCOMPARE(m_server->countPath(ApiConstants::kAssistants), 10);
        // The refresh carries the refresh token as its bearer. The ten requests have to wait for
        // it and go out with access-2; none may leave with the expired access-1.
        for (const RecordedRequest& r : m_server->requests()) {
            if (r.path == kRefresh)
                QCOMPARE(r.authorization(), QByteArray("Bearer refresh-1"));
            else
                QCOMPARE(r.authorization(), QByteArray("Bearer access-2"));
        }
        QCOMPARE(stored("refresh_token"), std::optional<QString>("refresh-2"));
        QVERIFY(m_expiredReasons.isEmpty());
        QVERIFY(!m_client->isRefreshing());
    }

    void requestCarriesDefaultsBodyAndQuery() {
        storeSession(3600);
        QUrlQuery query;
        // The characters +, & and = have a meaning of their own in a query, and the value also
        // holds a space and a non-ASCII character. All must arrive unchanged after encoding and
        // decoding.
        query.addQueryItem("q", "a+b&c=d 中");
        const TransportResult result = QCoro::waitFor(m_client->del(
            ApiConstants::kOrders, QJsonObject{{"reason", "不要了"}}, query, {{"X-Extra", "1"}}));
        QVERIFY(result.isReply());
        QCOMPARE(result.reply().object().value("code").toInt(), 0);
        // This refers into the server's list, so no further request may be made while r is in use:
        // appending can move the elements.
        const RecordedRequest& r = m_server->requests().constLast();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a+b&c=d 中"));
        QCOMPARE(r.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("x-extra"), QByteArray("1"));
        QCOMPARE(r.authorization(), QByteArray("Bearer access-1"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value("reason").toString(),
                 QStringLiteral("不要了"));
    }

    void multipartUpload() {
        storeSession(3600);
        // The first byte, \x89, plus the nine of "PNG-bytes" make the length 10. That byte alone
        // is not valid UTF-8, so the content only survives if the upload treats it as raw bytes.
        MultipartField file{"file", QByteArray("\x89PNG-bytes", 10), QStringLiteral("shot \"1\".png"),
                            "image/png"};
        const TransportResult result =
            QCoro::waitFor(m_client->postMultipart(ApiConstants::kFeedbackUpload, {file}));
        QVERIFY(result.isReply());
        const RecordedRequest& r = m_server->requests().constLast();
        QVERIFY(r.headers.value("content-type").startsWith("multipart/form-data; boundary="));
        // Quotes inside the file name have to arrive as %22, because a bare quote would end the
        // filename parameter early.
        QVERIFY(r.body.contains("name=\"file\"; filename=\"shot %221%22.png\""));
        QVERIFY(r.body.contains(QByteArray("\x89PNG-bytes", 10)));
    }

    void sessionCodeRefreshesAndResendsOnce_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("2001") << 2001;
        QTest::newRow("2002") << 2002;
        QTest::newRow("2003") << 2003;
    }
    void sessionCodeRefreshesAndResendsOnce() {
        QFETCH(int, code);
        // The session has an hour left, so nothing but the code in the reply can be the cause of
        // the refresh.
        storeSession(3600);
        int calls = 0;
        m_server->setHandler([&](const RecordedRequest& r) {
            // ++calls is evaluated only for kMe, so the refresh in between is not counted. The
            // server sees kMe, which gets the session code, then kRefresh, then kMe again with
            // access-2.
            if (r.path == kMe && ++calls == 1)
                return CannedResponse::envelope(code, "过期");
            return defaultHandler(r);
        });
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(kMe));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), QStringLiteral("ok"));
        QCOMPARE(m_server->countPath(kRefresh), 1);
        QCOMPARE(m_server->countPath(kMe), 2);
        QCOMPARE(m_server->requests().constLast().authorization(), QByteArray("Bearer access-2"));
        QVERIFY(m_expiredReasons.isEmpty());
    }

    void secondSessionCodeEndsTheSession() {
        storeSession(3600);
        m_server->setHandler([&](const RecordedRequest& r) {
            // kMe answers 2002 even after a refresh that worked. One refresh and two requests show
            // that the resend happens once and does not loop. The session is then given up with
            // the reason "refresh_failed", although the refresh endpoint itself answered normally.
            return r.path == kMe ? CannedResponse::envelope(2002, "过期") : defaultHandler(r);
        });
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(kMe));
        QCOMPARE(*result.failure(), AuthFailure("未授权，请重新登录"));
        QCOMPARE(m_server->countPath(kRefresh), 1);
        QCOMPARE(m_server->countPath(kMe), 2);
        QCOMPARE(m_expiredReasons, QStringList{"refresh_failed"});
        QVERIFY(m_storage->values().isEmpty());
    }

    void stringSessionCodeDoesNotRefresh() {
        storeSession(3600);
        m_server->setHandler([&](const RecordedRequest& r) {
            // The code is the text "2001", not a number. It must not start a refresh, yet the
            // failure still carries 2001 as its code.
            return r.path == kMe ? CannedResponse::json({{"code", "2001"}, {"message", "未授权"}})
                                 : defaultHandler(r);
        });
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(kMe));
        QCOMPARE(*result.failure(), AuthFailure("未授权", 2001));
        QCOMPARE(m_server->countPath(kRefresh), 0);
        QCOMPARE(m_server->countPath(kMe), 1);
        QVERIFY(m_expiredReasons.isEmpty());
    }

    void exemptPathsSkipTheSession() {
        storeSession(3600);
        m_server->setHandler([&](const RecordedRequest& r) {
            // On the login path 2001 comes back to the caller as an ordinary reply. No refresh
            // follows, and the request has no Authorization header even though a session is
            // stored.
            return r.path == ApiConstants::kAuthLogin ? CannedResponse::envelope(2001, "密码错误")
                                                      : defaultHandler(r);
        });
        const TransportResult login = QCoro::waitFor(m_client->post(ApiConstants::kAuthLogin, QJsonObject{}));
        QVERIFY(login.isReply());
        QCOMPARE(login.reply().object().value("code").toInt(), 2001);
        QCOMPARE(m_server->countPath(kRefresh), 0);
        QVERIFY(m_server->requests().constLast().authorization().isEmpty());
    }

    void captchaQueryMustBeParameters() {
        // No session at all: only an exempt request leaves the client.
        QUrlQuery query;
        // Given as parameters, the query stays out of the path, which still equals kCaptcha and so
        // counts as exempt.
        query.addQueryItem("width", "120");
        const TransportResult exempt = QCoro::waitFor(m_client->get(ApiConstants::kCaptcha, query));
        QVERIFY(exempt.isReply());
        QCOMPARE(m_server->countPath(ApiConstants::kCaptcha), 1);
        QVERIFY(m_expiredReasons.isEmpty());

        // With the query written into the path, the request no longer counts as exempt. It then
        // needs a session, finds no refresh token and fails before sending, so the count on the
        // server stays at 1.
        const TransportResult inPath = QCoro::waitFor(m_client->get(ApiConstants::kCaptcha + "?width=120"));
        QVERIFY(inPath.isError());
        QCOMPARE(inPath.error().kind, TransportErrorKind::BadResponse);
        QCOMPARE(m_server->countPath(ApiConstants::kCaptcha), 1);
        QCOMPARE(m_expiredReasons, QStringList{"no_refresh_token"});
    }

    void noSessionNeverSends() {
        // The storage is empty after init(). That the server saw no request at all also shows that
        // no refresh was attempted without a refresh token.
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(ApiConstants::kAssistants));
        QCOMPARE(*result.failure(), AuthFailure("未授权，请重新登录"));
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_expiredReasons, QStringList{"no_refresh_token"});
    }

    // How a refresh that does not succeed treats the stored session: the network or a failing server
    // decide nothing about it (the request fails for that reason and the session stays); the server's
    // refusal ends it.
    void failedRefresh_data() {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("tokensKept");
        QTest::addColumn<Failure>("failure");
        const Failure expired = AuthFailure("未授权，请重新登录");
        QTest::newRow("server unreachable") << "unreachable" << true << NetworkFailure("网络连接失败");
        QTest::newRow("refresh times out") << "hang" << true << NetworkFailure("网络连接超时");
        QTest::newRow("refresh answers HTTP 503")
            << "busy" << true << ServerFailure("服务器繁忙，请稍后重试", 503);
        QTest::newRow("refresh refused with code") << "refused" << false << expired;
        QTest::newRow("refresh answers HTTP 401") << "http401" << false << expired;
        QTest::newRow("refresh answers garbage") << "garbage" << false << expired;
        QTest::newRow("refresh lacks access_token") << "noaccess" << false << expired;
    }
    void failedRefresh() {
        QFETCH(QString, behaviour);
        QFETCH(bool, tokensKept);
        QFETCH(Failure, failure);
        if (behaviour == "unreachable") {
            makeClient(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()), wireTimings());
        } else if (behaviour == "hang") {
            ApiTimings t = wireTimings();
            t.receiveTimeoutMs = 200;
            makeClient(m_server->baseUrl(), t);
        }
        m_server->setHandler([&](const RecordedRequest& r) -> CannedResponse {
            if (r.path != kRefresh)
                return defaultHandler(r);
            if (behaviour == "hang")
                return {200, {}, "application/json", true};
            if (behaviour == "refused")
                return CannedResponse::envelope(2003, "refresh token 无效");
            // The body says code 0, so the refusal can only be read from the HTTP status.
            if (behaviour == "http401")
                return CannedResponse::json({{"code", 0}}, 401);
            if (behaviour == "busy")
                return {503, "<html>Service Unavailable</html>", "text/html"};
            if (behaviour == "noaccess")
                return CannedResponse::envelope(0, "成功", QJsonObject{{"expires_at", isoIn(7200)}});
            // Reached for "garbage": a status of 200 whose body is not JSON. The "unreachable"
            // client points at another port and never gets to this handler.
            return {200, "<html>oops</html>", "text/html"};
        });
        // makeClient() passes the same m_tokens to each client, so the session stored here is seen
        // by whichever client was set up above.
        storeSession(-60);
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(kMe));
        QCOMPARE(*result.failure(), failure);
        // The refresh comes before the request when the session is past, so a refresh that fails
        // must keep the request from being sent.
        QCOMPARE(m_server->countPath(kMe), 0);
        if (tokensKept) {
            QCOMPARE(stored("access_token"), std::optional<QString>("access-1"));
            QCOMPARE(stored("refresh_token"), std::optional<QString>("refresh-1"));
            // Checked for presence only, since its text depends on when the test runs.
            QVERIFY(stored("token_expires_at").has_value());
            QVERIFY(m_expiredReasons.isEmpty());
        } else {
            QVERIFY(m_storage->values().isEmpty());
            QCOMPARE(m_expiredReasons, QStringList{"refresh_failed"});
        }
        QVERIFY(!m_client->isRefreshing());
    }

    void refreshWithoutOptionalFields() {
        ManualClock clock;
        TokenManager tokens(*m_storage, clock);
        m_client = std::make_unique<ApiClient>(
            *m_bus, tokens, ApiSettings{m_server->baseUrl(), m_certs.caFile()}, wireTimings());
        m_server->setHandler([&](const RecordedRequest& r) {
            if (r.path == kRefresh)
                return CannedResponse::envelope(0, "成功", QJsonObject{{"access_token", "access-9"}});
            return defaultHandler(r);
        });
        QVERIFY(QCoro::waitFor(tokens.saveTokens("access-1", isoIn(-60), "refresh-1")).isSuccess());
        QVERIFY(QCoro::waitFor(m_client->refreshTokenWithLock()));
        QCOMPARE(stored("access_token"), std::optional<QString>("access-9"));
        // The answer held no refresh_token, so the old one has to stay; losing it would make the
        // next refresh impossible.
        QCOMPARE(stored("refresh_token"), std::optional<QString>("refresh-1"));
        const QDateTime expiry = QDateTime::fromString(*stored("token_expires_at"), Qt::ISODateWithMs);
        QVERIFY(expiry.isValid());
        // Without expires_at the expiry falls back to two hours from the token manager's clock:
        // 7200 * 1000 = 7200000 ms after nowMs(). A difference of less than one second is
        // accepted.
        QVERIFY(qAbs(expiry.toMSecsSinceEpoch() - (clock.nowMs() + 7200LL * 1000)) < 1000);
        // This client was built on the local tokens and clock, so it has to end before they go out
        // of scope; cleanup() would come too late.
        closeClient();
        m_client.reset();
    }

    void plainHttpNeverLeavesTheClient() {
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        makeClient(QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort()), wireTimings());
        // Even a session past its margin: the request is refused before any refresh is tried.
        storeSession(-60);
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(kMe));
        QCOMPARE(*result.failure(), NetworkFailure("网络错误，请检查网络连接"));
        // Login needs no session, so this second request shows that the refusal of http does not
        // depend on the session handling.
        const TransportResult login = QCoro::waitFor(m_client->post(ApiConstants::kAuthLogin, QJsonObject{}));
        QCOMPARE(login.error().kind, TransportErrorKind::Unknown);
        // Nothing in this test takes a connection from the listener, so one made by the client
        // would still be pending.
        QVERIFY(!plain.hasPendingConnections());
        QCOMPARE(stored("refresh_token"), std::optional<QString>("refresh-1"));
        QVERIFY(m_expiredReasons.isEmpty());
    }

    // Every transport outcome a service can meet on the wire, as the user sees it.
    void transportOutcomes_data() {
        using K = TransportErrorKind;
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("kind"); // -1: an HTTP reply
        QTest::addColumn<Failure>("expected");
        QTest::newRow("connection refused")
            << "refused" << int(K::ConnectionError) << NetworkFailure("网络连接失败");
        QTest::newRow("untrusted certificate")
            << "rogue" << int(K::BadCertificate) << NetworkFailure("服务器证书校验失败");
        QTest::newRow("no TLS handshake")
            << "silent-tcp" << int(K::ConnectionTimeout) << NetworkFailure("网络连接超时");
        QTest::newRow("no reply") << "hang" << int(K::ReceiveTimeout) << NetworkFailure("网络连接超时");
        QTest::newRow("cancelled") << "cancel" << int(K::Cancelled) << NetworkFailure("请求已取消");
        QTest::newRow("plain http") << "http" << int(K::Unknown)
                                    << NetworkFailure("网络错误，请检查网络连接");
        // The envelope counts for more than the HTTP status: status 500 with code 9001 gives a
        // ServerFailure with 9001, and the code is also added to the message.
        QTest::newRow("HTTP 500 with envelope") << "500-json" << -1 << ServerFailure("内部错误 (9001)", 9001);
        // Without a usable envelope or usable data the text is built from the label that
        // ProbeService passes to call().
        QTest::newRow("HTTP 500 with HTML") << "500-html" << -1 << NetworkFailure("获取名称失败，请稍后重试");
        QTest::newRow("data missing") << "no-data" << -1 << NetworkFailure("获取名称失败，请稍后重试");
    }
    void transportOutcomes() {
        QFETCH(QString, setup);
        QFETCH(int, kind);
        QFETCH(Failure, expected);
        storeSession(3600);
        ApiTimings timings = wireTimings();
        if (setup == "silent-tcp")
            timings.connectTimeoutMs = 300;
        if (setup == "hang")
            timings.receiveTimeoutMs = 300;
        // These three live until the end of the function, so they outlast the requests awaited
        // below.
        QTcpServer silent;
        std::unique_ptr<TestApiServer> rogue;
        CancelToken cancelToken;
        if (setup == "refused") {
            makeClient(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()), timings);
        } else if (setup == "rogue") {
            rogue = std::make_unique<TestApiServer>(m_certs.rogueCertificate(), m_certs.rogueKey());
            QVERIFY(rogue->start() != 0);
            makeClient(rogue->baseUrl(), timings);
        } else if (setup == "silent-tcp") {
            // The system completes the TCP connection but nothing ever answers the TLS greeting,
            // so the client runs into the shortened connect time-out.
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            makeClient(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()), timings);
        } else if (setup == "http") {
            // This port does have a listener, so the error expected here cannot come from a
            // refused connection; it is the http scheme that is rejected.
            makeClient(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPorts().value(0)), timings);
        } else {
            makeClient(m_server->baseUrl(), timings);
        }
        m_server->setHandler([&](const RecordedRequest&) -> CannedResponse {
            // For "cancel" the answer is held back too, so the request cannot finish before the
            // token is triggered.
            if (setup == "hang" || setup == "cancel")
                return {200, {}, "application/json", true};
            if (setup == "500-json")
                return CannedResponse::json({{"code", 9001}, {"message", "内部错误"}}, 500);
            if (setup == "500-html")
                return {500, "<h1>Internal Server Error</h1>", "text/html"};
            return CannedResponse::envelope(0, "成功");
        });
        // The signal comes once the server has the request, so the cancellation hits an exchange
        // already on the wire. With cancelToken as the context object, the connection ends when
        // the token does.
        connect(m_server.get(), &TestApiServer::requestReceived, &cancelToken, [&] {
            if (setup == "cancel")
                cancelToken.cancel();
        });

        // The made-up secret sits in the query so that cleanupTestCase() can check that it stays
        // out of the log, even though a failed request is logged with its address.
        ApiRequest request = ApiRequest::get(kMe + "?access_token=secret-value");
        request.withCancelToken(&cancelToken);
        const TransportResult raw = QCoro::waitFor(m_client->send(request));
        QCOMPARE(raw.isError() ? int(raw.error().kind) : -1, kind);
        ProbeService service(*m_client);
        // name() takes no cancel token, so a second request in the cancel case would wait for an
        // answer that is never sent. The error already received is mapped directly instead.
        if (setup != "cancel") {
            const Result<QString> result = QCoro::waitFor(service.name(kMe));
            QCOMPARE(*result.failure(), expected);
        } else {
            QCOMPARE(ApiErrorHandler::handleTransportError(raw.error()), expected);
        }
        if (raw.isError()) {
            const QStringList lines = loggedLines();
            const bool logged = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
                return line.contains("[HTTP] 请求失败: https://127.0.0.1") ||
                       line.contains("[HTTP] 请求失败: http://");
            });
            QVERIFY(logged);
        }
        // None of these outcomes says anything about the session, so it has to be left as it was,
        // without an event.
        QVERIFY(m_expiredReasons.isEmpty());
        QCOMPARE(stored("access_token"), std::optional<QString>("access-1"));
    }

    void closingAnswersWaitingRequests_data() {
        QTest::addColumn<bool>("refreshing");
        QTest::newRow("waiting for the answer") << false;
        QTest::newRow("waiting for a refresh") << true;
    }
    void closingAnswersWaitingRequests() {
        // On quit nothing may stay waiting for an answer that cannot come: the request is answered
        // "cancelled", a refresh cut short decides nothing about the session, and later requests are
        // refused without being sent.
        QFETCH(bool, refreshing);
        // With -60 the request has to wait for a refresh first; with 3600 it goes out directly.
        storeSession(refreshing ? -60 : 3600);
        // Starting the timer also checks the session at once. With a past session the refresh may
        // therefore be running before the request is made, and the count below must still be 1
        // because both share it.
        m_client->startTokenRefreshTimer();
        m_server->setHandler([](const RecordedRequest&) {
            return CannedResponse{200, {}, "application/json", true};
        });
        std::optional<TransportResult> answer;
        // Not awaited here: the server never answers, so waiting would block before close() is
        // reached.
        answerInto(m_client->get(kMe), &answer);
        const QString waitingFor = refreshing ? kRefresh : kMe;
        // Makes sure the exchange has reached the server, so that close() interrupts it rather
        // than one that has not begun.
        QTRY_COMPARE(m_server->countPath(waitingFor), 1);

        m_client->close();
        // A request on the wire has to be answered within close() itself. One that waits for a
        // refresh may need the event loop to run first, hence the check that retries below.
        if (!refreshing)
            QVERIFY(answer.has_value());
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->isError());
        QCOMPARE(answer->error().kind, TransportErrorKind::Cancelled);
        QVERIFY(!m_client->isTokenRefreshTimerActive());
        QVERIFY(m_expiredReasons.isEmpty());
        QCOMPARE(stored("refresh_token"), std::optional<QString>("refresh-1"));

        const qsizetype sent = m_server->requests().size();
        const TransportResult later = QCoro::waitFor(m_client->get(kMe));
        QVERIFY(later.isError());
        QCOMPARE(later.error().kind, TransportErrorKind::Cancelled);
        QCOMPARE(m_server->requests().size(), sent);
    }

    void errorHookRefreshesOn401() {
        storeSession(3600);
        // With this interceptor the 401 arrives as a transport error and not as a reply, so the
        // refresh and the resend have to start from the error hook.
        m_client->addInterceptor(std::make_unique<StrictStatusInterceptor>());
        int calls = 0;
        m_server->setHandler([&](const RecordedRequest& r) {
            if (r.path == kMe && ++calls == 1)
                return CannedResponse::json({{"code", 401}}, 401);
            return defaultHandler(r);
        });
        ProbeService service(*m_client);
        const Result<QString> result = QCoro::waitFor(service.name(kMe));
        QVERIFY(result.isSuccess());
        QCOMPARE(m_server->countPath(kRefresh), 1);
        QCOMPARE(m_server->countPath(kMe), 2);
    }

    void proactiveRefresh() {
        ManualClock clock;
        TokenManager tokens(*m_storage, clock);
        ApiTimings timings = wireTimings();
        // A short period lets a tick come round within the test.
        timings.refreshPeriodMs = 20;
        m_client = std::make_unique<ApiClient>(*m_bus, tokens,
                                               ApiSettings{m_server->baseUrl(), m_certs.caFile()}, timings);
        // 400 s of life is more than the five-minute margin of 300 s, so the check on start
        // refreshes nothing. Moving the clock on by 200 s leaves about 200 s, which is inside the
        // margin. The new token lasts 7200 s, so later ticks have no reason to refresh again.
        QVERIFY(QCoro::waitFor(tokens.saveTokens("access-1", isoIn(400), "refresh-1")).isSuccess());

        m_client->startTokenRefreshTimer();
        QVERIFY(m_client->isTokenRefreshTimerActive());
        QSignalSpy ticks(m_client.get(), &ApiClient::refreshFinished);
        QVERIFY(!m_client->isRefreshing());

        // Past the five-minute margin: the next tick refreshes, once.
        clock.advanceMs(200 * 1000);
        QTRY_COMPARE(m_refreshCount, 1);
        // The server counts the refresh when it answers, before the client has dealt with that
        // answer. Waiting for the signal as well keeps the storage from being read too early.
        QTRY_COMPARE(ticks.count(), 1);
        QCOMPARE(stored("access_token"), std::optional<QString>("access-2"));

        m_client->stopTokenRefreshTimer();
        QVERIFY(!m_client->isTokenRefreshTimerActive());
        // The client has to go before the local tokens and clock it was built on.
        closeClient();
        m_client.reset();
    }

    void startingTheTimerChecksAtOnce() {
        storeSession(-60);
        // No short period is set here, unlike in proactiveRefresh(), so the refresh has to come
        // from the check made on starting.
        m_client->startTokenRefreshTimer();
        QTRY_COMPARE(m_refreshCount, 1);
        m_client->stopTokenRefreshTimer();
    }
};

// Runs the tests on a QCoreApplication, which gives them an event loop without needing a display.
// The moc include has to follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
