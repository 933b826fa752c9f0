/*
 * Runs Qt tests of how HTTP clients choose, use and leave a network proxy. The end-to-end tests
 * start a local HTTPS server and a small CONNECT proxy, switch the process-wide proxy policy, send
 * requests, and then judge the route by the tunnels the proxy recorded or by the error text the
 * client gives. That policy is shared state, so it is set back to direct after each test. The
 * remaining tests send no requests: they build their own policy objects or a child process
 * environment and check the resulting values.
 */
#include "core/EventBus.h"
#include "devserver/DevServer.h"
#include "lifecycle/ScriptDownloader.h"
#include "lifecycle/ScriptLauncher.h"
#include "link/AssistantWSServer.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"
#include "net/ProxyPolicy.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"
#include "update/UpdateHttpClient.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <memory>

using namespace tarnwick;

namespace {

// A tiny HTTP CONNECT proxy on loopback. It records the target of every tunnel and relays bytes both
// ways, reaching every target name on 127.0.0.1; or it asks for a password, or never answers.
class TunnelProxy : public QObject {
public:
    // The behaviour is applied only after a CONNECT request has been parsed, so the connection and
    // its target are recorded in all three modes.
    enum class Behaviour { Relay, AskForPassword, Silent };

    // Nothing is accepted until listen() is called. One newConnection signal may stand for several
    // waiting sockets, hence the loop that drains the queue.
    explicit TunnelProxy(Behaviour behaviour = Behaviour::Relay)
        : m_behaviour(behaviour) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection())
                serve(client);
        });
    }

    // No port is given, so the system picks a free one; port() is meaningful only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    // Connections accepted, whether or not they became a tunnel.
    int connections() const { return m_connections; }
    // "host:port" of every CONNECT request, in order.
    QStringList targets;

private:
    // Counts the connection before any byte is read, then collects the request head and hands a
    // valid CONNECT to open().
    void serve(QTcpSocket* client) {
        ++m_connections;
        // Accepted sockets start out as children of the QTcpServer; from here this object owns
        // them, and a disconnect deletes them sooner.
        client->setParent(this);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client] {
            // Once the tunnel exists, the handler made in open() reads this socket. Reading here
            // as well would take bytes away from the relay.
            if (client->property("tunnel").toBool())
                return;
            // A request head may arrive in several pieces, so they are joined per socket until the
            // blank line is found.
            m_heads[client] += client->readAll();
            const QByteArray& head = m_heads[client];
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // For "CONNECT localhost:4433 HTTP/1.1" the parts are "CONNECT", "localhost:4433" and
            // "HTTP/1.1"; the second is the tunnel target.
            const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
            // Whatever follows the four bytes of the blank line already belongs to the tunnel and
            // has to be passed on. It is copied here because removing the entry below makes the
            // head reference invalid.
            const QByteArray rest = head.mid(end + 4);
            m_heads.remove(client);
            // Only tunnels are served. A plain request such as GET is refused and its target is
            // not recorded, so a test that sees a target knows that CONNECT was used.
            if (request.size() < 2 || request.at(0) != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            targets << QString::fromLatin1(request.at(1));
            // Must be set before open(), so that later data is left to the relay handler.
            client->setProperty("tunnel", true);
            open(client, request.at(1), rest);
        });
    }

    // Answers a parsed CONNECT according to the chosen behaviour. For a relay it connects upstream
    // first and reports success to the client only when that connection stands.
    void open(QTcpSocket* client, const QByteArray& target, const QByteArray& early) {
        switch (m_behaviour) {
        // The socket stays open without an answer, which leaves the client to run into its own
        // connect timeout.
        case Behaviour::Silent:
            return;
        case Behaviour::AskForPassword:
            client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
            return;
        case Behaviour::Relay:
            break;
        }
        // As a child of the client socket, the upstream socket is deleted together with it.
        auto* upstream = new QTcpSocket(client);
        // Without this the socket would follow an application-wide proxy, if one were set, instead
        // of connecting straight to the target.
        upstream->setProxy(QNetworkProxy::NoProxy);
        const QPointer<QTcpSocket> guard(client);
        // The order matters: first the 200 line that the client waits for, then the bytes that
        // came with the request head, then those that arrived while the upstream was connecting.
        // Any other order would corrupt the tunnelled stream.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!early.isEmpty())
                upstream->write(early);
            if (client->bytesAvailable() > 0)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        // Bytes that come before the upstream is connected stay in the client's buffer, and the
        // connected handler above sends them.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        // Closing either side closes the other. If the upstream connection fails, the client is
        // disconnected without having seen a 200.
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        // Only the port of the target is used: "localhost:4433" gives 4433, and the name before
        // the colon is not resolved.
        const quint16 port = target.mid(target.lastIndexOf(':') + 1).toUShort();
        upstream->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    Behaviour m_behaviour;
    QTcpServer m_server;
    // Request heads still being received, by socket; an entry is removed as soon as its head is
    // complete.
    QHash<QTcpSocket*, QByteArray> m_heads;
    int m_connections = 0;
};

// A loopback port nothing listens on.
quint16 closedPort() {
    // The system assigns a free port, and the probe's destructor closes it on return. The number
    // is read before that, so a connection to it should be refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Settings for a proxy on loopback; a test that needs another host overwrites that field
// afterwards.
ProxySettings manual(quint16 port, ProxySettings::Type type = ProxySettings::Type::Http) {
    ProxySettings settings;
    settings.mode = ProxySettings::Mode::Manual;
    settings.type = type;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    return settings;
}

// Settings that switch proxies off, used both as a test step and as the reset after each test.
ProxySettings direct() {
    ProxySettings settings;
    settings.mode = ProxySettings::Mode::None;
    return settings;
}

// The reference server reached by name ("localhost"), as a real API host is, and an API client signed in
// as the demo user.
struct ProxyFixture {
    // The order of the members matters, as they are destroyed in reverse: the client goes before
    // the settings, tokens and bus it was built from, and tokens needs storage to exist first.
    QTemporaryDir dir;
    devserver::DevServer server;
    MemorySecureDataService storage;
    EventBus bus;
    TokenManager tokens{storage};
    ApiSettings settings;
    std::unique_ptr<ApiClient> client;

    // The client answers what still waits (its offline check among them) before it goes.
    ~ProxyFixture() {
        // The client is null if start() was not called or the server did not come up.
        if (client)
            client->close();
    }

    // Has to succeed before the other methods are used, because they dereference the client that
    // is created here. On failure it returns false and leaves the client null.
    bool start(QString* error) {
        if (!server.start(error))
            return false;
        settings.baseUrl = QStringLiteral("https://localhost:%1").arg(server.port());
        settings.caFile = server.caFilePath();
        ApiTimings timings;
        // Short enough that the row with a silent proxy reaches its timeout in about three
        // seconds.
        timings.connectTimeoutMs = 3000;
        timings.sendTimeoutMs = timings.receiveTimeoutMs = 10000;
        client = std::make_unique<ApiClient>(bus, tokens, settings, timings);
        const devserver::TokenPair session =
            server.issueTokens(QString::fromLatin1(devserver::DevServer::demoUsername));
        QCoro::waitFor(tokens.saveTokens(session.accessToken, std::nullopt, session.refreshToken));
        return true;
    }

    // A download link of the demo assistant's package, on the API host's name.
    QString packageUrl() {
        // Asks through the client, so this request follows the proxy policy in force at that
        // moment. An empty string means that there was no reply or no link in it.
        const TransportResult ticket =
            QCoro::waitFor(client->get(QStringLiteral("/api/v1/assistants/demo-assistant/download")));
        if (!ticket.isReply())
            return {};
        const QString link = ticket.reply()
                                 .object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("download_url"))
                                 .toString();
        if (link.isEmpty())
            return {};
        // The server names itself by its address in the links it hands out; a real one by its name.
        QUrl url = link.startsWith(QLatin1String("http")) ? QUrl(link) : QUrl(settings.baseUrl + link);
        // Only the host changes; port, path and query stay. With the address left in place the
        // download would go direct and not test the proxy.
        url.setHost(QStringLiteral("localhost"));
        return url.toString();
    }

    // Gives the HTTP status, or -1 if no reply came, which cannot be mistaken for a real status.
    int status(const QString& path) {
        const TransportResult result = QCoro::waitFor(client->get(path));
        return result.isReply() ? result.reply().status : -1;
    }

    // Gives the message for a transport error. An empty string means no such error occurred; a
    // reply with an HTTP error status also gives an empty string.
    QString failureText(const QString& path) {
        const TransportResult result = QCoro::waitFor(client->get(path));
        return result.isError() ? ApiErrorHandler::handleTransportError(result.error()).message() : QString();
    }
};

} // namespace

// Requests of the client through a proxy chosen in the settings, with a real CONNECT proxy in the test
// and the reference server behind it.
class TestProxy : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, even a failed one, so a proxy
    // chosen in one does not reach the next.
    void cleanup() { ProxyPolicy::instance().setSettings(direct()); }

    // A manual proxy carries API calls, package downloads and self-update requests; the link on
    // 127.0.0.1 and any loopback address stay direct; "不使用代理" takes effect on the next request.
    void manualProxyCarriesTheClientAndNotTheLink() {
        ProxyFixture f;
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        TunnelProxy proxy;
        QVERIFY(proxy.listen());
        const QString api = QStringLiteral("localhost:%1").arg(f.server.port());

        ProxyPolicy::instance().setSettings(manual(proxy.port()));
        QCOMPARE(f.status(ApiConstants::kClientSystemConfig), 200);
        // The target must be the name and port from the base URL, which shows that the client
        // leaves resolving the host to the proxy.
        QCOMPARE(proxy.targets, QStringList{api});

        const QString package = f.packageUrl();
        QVERIFY(!package.isEmpty());
        ScriptDownloader downloader(f.dir.filePath(QStringLiteral("scripts")), f.settings);
        const auto downloaded = QCoro::waitFor(downloader.downloadWithChecksum(
            f.server.packageMd5(), {}, f.dir.filePath(QStringLiteral("pkg.exe.tmp")), package));
        QVERIFY2(downloaded.isSuccess(),
                 qPrintable(downloaded.isFailure() ? downloaded.failure()->message() : QString()));
        // Each manager opens its own tunnel.
        const qsizetype afterApi = proxy.targets.size();
        // One tunnel from the API client and at least one from the downloader. It is a lower bound
        // because the number of connections a manager opens is not fixed.
        QVERIFY(afterApi >= 2);

        UpdateHttpClient update(f.settings);
        std::unique_ptr<QNetworkReply> reply(
            update.get(update.resolve(ApiConstants::kClientSystemConfig), 10000));
        // The spy is attached before the event loop runs again, so the finished signal cannot be
        // missed.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(proxy.targets.size() > afterApi);
        // Equal counts mean that every recorded target is the API host and nothing else went
        // through the proxy.
        QCOMPARE(proxy.targets.count(api), proxy.targets.size());
        // Connections are compared from here on rather than targets, since they also count a
        // client that reaches the proxy without completing a CONNECT.
        const int tunnels = proxy.connections();

        // The link server and an assistant connecting to it never go through the proxy.
        AssistantWSServer link;
        QVERIFY(link.start().isSuccess());
        QVERIFY(link.linkUrl().startsWith(QLatin1String("ws://127.0.0.1:")));
        QWebSocket assistant;
        QSignalSpy connected(&assistant, &QWebSocket::connected);
        assistant.open(QUrl(link.linkUrl()));
        QVERIFY(connected.wait(5000));
        assistant.close();
        QCoro::waitFor(link.stop());

        // A loopback address is reached directly even with a proxy chosen.
        ApiSettings loopback = f.settings;
        // The same server under its own address instead of the name; the proxy is still chosen at
        // this point, so only the form of the host differs.
        loopback.baseUrl = f.server.baseUrl().toString();
        ApiClient loopbackClient(f.bus, f.tokens, loopback);
        const TransportResult local = QCoro::waitFor(loopbackClient.get(ApiConstants::kClientSystemConfig));
        QVERIFY(local.isReply());
        QCOMPARE(proxy.connections(), tunnels);

        // The existing client is used again on purpose: the change has to reach a client that has
        // already worked through the proxy.
        ProxyPolicy::instance().setSettings(direct());
        QCOMPARE(f.status(ApiConstants::kClientSystemConfig), 200);
        QCOMPARE(proxy.connections(), tunnels);
    }

    // A proxy that fails gives a text naming it, for API calls and package downloads alike; once "不使用代理"
    // is chosen the same clients work again.
    void proxyFailureNamesTheProxyAndDoesNotStick_data() {
        // The enums travel as int and are cast back in the test. In the text, %1 stands for the
        // proxy's address and port, which are known only at run time.
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("text");
        const int http = static_cast<int>(ProxySettings::Type::Http);
        // With listening false the proxy object is never started, so the behaviour given in such a
        // row has no effect.
        QTest::newRow("HTTP proxy not running") << int(TunnelProxy::Behaviour::Relay) << http << false
                                                << QStringLiteral("代理服务器 %1 拒绝连接，请检查代理设置");
        QTest::newRow("SOCKS5 proxy not running")
            << int(TunnelProxy::Behaviour::Relay) << static_cast<int>(ProxySettings::Type::Socks5) << false
            << QStringLiteral("代理服务器 %1 拒绝连接，请检查代理设置");
        QTest::newRow("proxy asks for a password")
            << int(TunnelProxy::Behaviour::AskForPassword) << http << true
            << QStringLiteral("代理服务器 %1 要求身份验证，请检查代理设置");
        QTest::newRow("proxy never answers") << int(TunnelProxy::Behaviour::Silent) << http << true
                                             << QStringLiteral("通过代理服务器 %1 连接超时，请检查代理设置");
    }
    void proxyFailureNamesTheProxyAndDoesNotStick() {
        QFETCH(int, behaviour);
        QFETCH(int, type);
        QFETCH(bool, listening);
        QFETCH(QString, text);
        ProxyFixture f;
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        TunnelProxy proxy(static_cast<TunnelProxy::Behaviour>(behaviour));
        quint16 port = 0;
        if (listening) {
            QVERIFY(proxy.listen());
            port = proxy.port();
        } else {
            port = closedPort();
        }

        // The link is fetched before the failing proxy is chosen; through that proxy this request
        // would fail too and leave no link to download.
        const QString package = f.packageUrl();
        QVERIFY(!package.isEmpty());
        DownloaderTimings timings;
        timings.connectTimeoutMs = 3000;
        ScriptDownloader downloader(f.dir.filePath(QStringLiteral("scripts")), f.settings, timings);
        const QString temp = f.dir.filePath(QStringLiteral("pkg.exe.tmp"));

        ProxyPolicy::instance().setSettings(manual(port, static_cast<ProxySettings::Type>(type)));
        const QString expected = text.arg(QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(f.failureText(ApiConstants::kClientSystemConfig), expected);
        const auto refused =
            QCoro::waitFor(downloader.downloadWithChecksum(f.server.packageMd5(), {}, temp, package));
        QVERIFY(refused.isFailure());
        QCOMPARE(refused.failure()->message(), expected);

        // The same client, downloader and temporary path are used again, so anything a failure
        // left behind in them would show up here.
        ProxyPolicy::instance().setSettings(direct());
        QCOMPARE(f.status(ApiConstants::kClientSystemConfig), 200);
        QCOMPARE(f.failureText(ApiConstants::kClientSystemConfig), QString());
        QVERIFY(QCoro::waitFor(downloader.downloadWithChecksum(f.server.packageMd5(), {}, temp, package))
                    .isSuccess());
    }

    // The system mode follows the proxy environment, all_proxy included, and its no_proxy list.
    void systemModeFollowsTheEnvironment_data() {
        QTest::addColumn<QString>("allProxy");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Each row gives the two variables, a URL and the route as text. A value without a scheme
        // counts as an HTTP proxy, and the entry example.com also covers api.example.com.
        QTest::newRow("all_proxy, SOCKS5") << "socks5://10.1.2.3:1081"
                                           << ""
                                           << "https://api.example.com"
                                           << "socks5 10.1.2.3:1081";
        QTest::newRow("all_proxy, bare host") << "10.1.2.3:3128"
                                              << ""
                                              << "https://api.example.com"
                                              << "http 10.1.2.3:3128";
        QTest::newRow("no_proxy domain") << "socks5://10.1.2.3:1081"
                                         << "example.com,.other.org"
                                         << "https://api.example.com"
                                         << "direct";
        QTest::newRow("no_proxy other domain") << "socks5://10.1.2.3:1081"
                                               << ".other.org"
                                               << "https://api.example.com"
                                               << "socks5 10.1.2.3:1081";
        QTest::newRow("loopback stays direct") << "socks5://10.1.2.3:1081"
                                               << ""
                                               << "https://127.0.0.1:8443"
                                               << "direct";
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "https://api.example.com"
                                     << "direct";
    }
    void systemModeFollowsTheEnvironment() {
        QFETCH(QString, allProxy);
        QFETCH(QString, noProxy);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // An environment built by hand keeps the result independent of the proxy variables on the
        // machine that runs the test. Empty columns are left out, so the variable is unset rather
        // than empty.
        QProcessEnvironment environment;
        if (!allProxy.isEmpty())
            environment.insert(QStringLiteral("all_proxy"), allProxy);
        if (!noProxy.isEmpty())
            environment.insert(QStringLiteral("no_proxy"), noProxy);
        // A separate policy object, so the shared instance is not touched.
        ProxyPolicy policy(environment);
        ProxySettings system;
        system.mode = ProxySettings::Mode::System;
        policy.setSettings(system);
        const auto proxy = policy.proxyFor(QUrl(url));
        const QString shown = !proxy
                                  ? QStringLiteral("direct")
                                  : (proxy->type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("socks5 ")
                                                                                 : QStringLiteral("http ")) +
                                        proxyEndpoint(*proxy);
        QCOMPARE(shown, expected);
    }

    // A chosen proxy is kept in the preferences and comes back at the next start.
    void choiceIsKeptInThePreferences() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        {
            // The block ends the life of the first policy and its preferences before the file is
            // opened again, so the choice can come back only through the file.
            auto preferences = std::make_shared<Preferences>(file);
            ProxyPolicy policy;
            policy.attachPreferences(preferences);
            // With nothing stored yet, the policy starts in system mode; the manual mode found
            // later must therefore come from the saved choice.
            QCOMPARE(policy.settings().mode, ProxySettings::Mode::System);
            ProxySettings chosen = manual(1080, ProxySettings::Type::Socks5);
            chosen.host = QStringLiteral("proxy.example.com");
            policy.setSettings(chosen);
        }
        auto preferences = std::make_shared<Preferences>(file);
        ProxyPolicy restarted;
        restarted.attachPreferences(preferences);
        QCOMPARE(restarted.settings().mode, ProxySettings::Mode::Manual);
        QCOMPARE(restarted.settings().type, ProxySettings::Type::Socks5);
        QCOMPARE(restarted.settings().host, QStringLiteral("proxy.example.com"));
        QCOMPARE(restarted.settings().port, 1080);
    }

    // Assistants get the proxy environment with loopback excluded, so one that follows it still reaches the
    // link directly.
    void assistantsReachTheLinkDirectly() {
        // These change the environment of the test process itself. They are removed right after
        // the child environment is taken, before any check can leave the function early.
        qputenv("no_proxy", "corp.example.com");
        qputenv("https_proxy", "http://10.9.9.9:3128");
        const QProcessEnvironment env = ScriptLauncher(nullptr, {}).childEnvironment();
        qunsetenv("no_proxy");
        qunsetenv("https_proxy");
        const QStringList entries = env.value(QStringLiteral("no_proxy")).split(QLatin1Char(','));
        // Entries are compared whole after splitting at commas. The user's own exclusion has to
        // survive next to the added loopback names.
        for (const char* kept : {"corp.example.com", "127.0.0.1", "localhost", "::1"})
            QVERIFY2(entries.contains(QLatin1String(kept)), kept);
        // The upper-case variable is checked as well, and the loopback address must appear in it
        // exactly once.
        QCOMPARE(
            env.value(QStringLiteral("NO_PROXY")).split(QLatin1Char(',')).count(QStringLiteral("127.0.0.1")),
            1);
    }
};

// Supplies a main() with an event loop but no GUI, which the sockets and awaited tasks need. The
// moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
