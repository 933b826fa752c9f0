/*
 * Runs the loopback WebSocket endpoint that assistants connect to. A raw TCP connection waits in
 * m_pendingUpgrades until its request head has passed the checks, is then upgraded by
 * QWebSocketServer, and lives in m_sockets as an anonymous socket until its first usable frame
 * names an assistant. From then on its frames pass rate and sequence checks, update the registry
 * and are published as queued signals. Silence, dead-connection and heartbeat timers watch for
 * assistants that go quiet or drop off. stop() is final: it closes the streams, and start()
 * refuses afterwards.
 */
#include "link/AssistantWSServer.h"

#include "core/AppLogger.h"
#include "link/HttpUpgradeRequest.h"
#include "link/WebSocketAdapter.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <coroutine>

namespace tarnwick {

namespace {

const QString kStartFailed = QStringLiteral("本地通信服务启动失败，请稍后重试");
const QString kUpgradeDeadline = QStringLiteral("upgradeDeadline");

#ifdef Q_OS_WIN
// Used only in the log text; start() decides by Qt's own AddressInUseError.
constexpr int kAddressInUseCode = 10048;
#else
constexpr int kAddressInUseCode = 98;
#endif

// Waits for socketsDrained and resumes right inside its emission. A queued resumption (as QCoro's signal
// awaiter makes) would be dropped when the server is destroyed first, leaving the stopping coroutine,
// and whoever awaits it, suspended for good.
class Drained {
public:
    explicit Drained(AssistantWSServer* server)
        : m_server(server) {}
    // Always suspends, so the emission must still be to come. That is why stop() returns before
    // awaiting when no socket is left.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        m_connection = QObject::connect(m_server, &AssistantWSServer::socketsDrained, [this, awaiting] {
            // Disconnected before resuming: the resumed coroutine may destroy this awaiter, and a
            // second emission must not resume the same handle again.
            QObject::disconnect(m_connection);
            awaiting.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    AssistantWSServer* m_server;
    QMetaObject::Connection m_connection;
};

// Gives "address:port" for log lines, or "unknown" when the socket has no peer address.
QString socketName(QWebSocket* socket) {
    const QHostAddress address = socket->peerAddress();
    return address.isNull() ? QStringLiteral("unknown")
                            : QStringLiteral("%1:%2").arg(address.toString()).arg(socket->peerPort());
}

} // namespace

AssistantWSServer::AssistantWSServer(const Clock& clock, LinkTimings timings, quint16 defaultPort,
                                     std::unique_ptr<PeerOwnerCheck> peerCheck, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timings(timings)
    , m_defaultPort(defaultPort)
    , m_actualPort(defaultPort)
    , m_peerCheck(peerCheck ? std::move(peerCheck) : PeerOwnerCheck::platformDefault())
    , m_wsServer(new QWebSocketServer(QStringLiteral("tarnwick"), QWebSocketServer::NonSecureMode, this)) {
    // This server never listens itself. It receives sockets through handleConnection(), and this
    // timeout limits the handshake it then performs.
    m_wsServer->setHandshakeTimeout(static_cast<int>(m_timings.upgradeRequestTimeout.count()));
    connect(m_wsServer, &QWebSocketServer::newConnection, this, &AssistantWSServer::onWebSocketConnection);
    connect(m_wsServer, &QWebSocketServer::serverError, this, [](QWebSocketProtocol::CloseCode code) {
        AppLogger::error(QStringLiteral("❌ WebSocket升级失败: %1").arg(static_cast<int>(code)));
    });
    m_drainLimit.setSingleShot(true);
    // The time limit emits the same signal as the last closing socket, so stop() wakes up
    // whichever comes first.
    connect(&m_drainLimit, &QTimer::timeout, this, &AssistantWSServer::socketsDrained);
    m_heartbeatCheck.setInterval(m_timings.heartbeatCheckInterval);
    connect(&m_heartbeatCheck, &QTimer::timeout, this, &AssistantWSServer::runHeartbeatCheck);
}

AssistantWSServer::~AssistantWSServer() {
    *m_alive = false;
    // Resumes a stop() that is still waiting. It finds the alive flag cleared and returns without
    // touching members, so the flag has to be cleared before this emission.
    emit socketsDrained();
    m_heartbeatCheck.stop();
    m_registry.dispose();
    // Aborts what is left, since a destructor can't wait for closing handshakes.
    tearDownSockets(false);
}

// Posts the event instead of emitting it, so listeners run after the current handler has returned
// and can't change sockets or records in the middle of it. Once the streams are closed new events
// are dropped; those posted earlier are still delivered.
template <typename Emit> void AssistantWSServer::publish(Emit emitEvent) {
    if (m_streamsClosed)
        return;
    QMetaObject::invokeMethod(this, std::move(emitEvent), Qt::QueuedConnection);
}

QString AssistantWSServer::linkUrl() const {
    return isRunning() ? QStringLiteral("ws://%1:%2").arg(host()).arg(m_actualPort) : QString();
}

Result<void> AssistantWSServer::start() {
    // stop() sets this flag and nothing here clears it, so a stopped server has to be replaced by
    // a new object.
    if (m_streamsClosed) {
        AppLogger::error(QStringLiteral("❌ WS Server启动失败: 服务已停止，不能再次启动"));
        return StartupFailure(kStartFailed);
    }
    // Starting a running server counts as success and changes nothing.
    if (isRunning()) {
        AppLogger::info(QStringLiteral("WS Server已在端口 %1 上运行").arg(m_actualPort));
        return {};
    }
    // Tries the default port and then up to kPortRetryLimit ports above it: with default 9000 and
    // a limit of 3, that is 9000, 9001, 9002 and 9003. Only an occupied port moves on to the next;
    // any other error ends the start.
    for (int attempt = 0; attempt <= kPortRetryLimit; ++attempt) {
        const quint16 port = static_cast<quint16>(m_defaultPort + attempt);
        auto server = std::make_unique<QTcpServer>();
        // Loopback only: an application-wide proxy must never carry the link.
        server->setProxy(QNetworkProxy::NoProxy);
        if (server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
            // linkUrl() and the Host check both use the port that was really bound, not the
            // configured one.
            m_actualPort = port;
            if (port != m_defaultPort) {
                AppLogger::warning(
                    QStringLiteral(
                        "⚠️ 原端口 %1 被占用，WS Server 漂移到 %2（第 %3 次重试成功）")
                        .arg(m_defaultPort)
                        .arg(port)
                        .arg(attempt));
            }
            // Stored only after listening succeeded, so a failed attempt leaves no half-started
            // server behind.
            m_tcpServer = std::move(server);
            connect(m_tcpServer.get(), &QTcpServer::newConnection, this, &AssistantWSServer::onTcpConnection);
            connect(m_tcpServer.get(), &QTcpServer::acceptError, this,
                    [](QAbstractSocket::SocketError error) {
                        AppLogger::error(QStringLiteral("❌ WS Server错误: %1").arg(static_cast<int>(error)));
                    });
            AppLogger::info(QStringLiteral("✅ WS Server启动成功"));
            AppLogger::info(QStringLiteral("   监听地址: %1:%2").arg(host()).arg(port));
            AppLogger::info(QStringLiteral("   WebSocket: %1").arg(linkUrl()));
            m_heartbeatCheck.start();
            AppLogger::debug(QStringLiteral("💓 心跳检查定时器已启动 (间隔: %1s)")
                                 .arg(m_timings.heartbeatCheckInterval.count() / 1000.0));
            return {};
        }
        if (server->serverError() == QAbstractSocket::AddressInUseError) {
            if (attempt < kPortRetryLimit) {
                AppLogger::warning(
                    QStringLiteral(
                        "⚠️ 端口 %1 被占用（errno=%2），尝试 %3 ...（第 %4/%5 次重试）")
                        .arg(port)
                        .arg(kAddressInUseCode)
                        .arg(port + 1)
                        .arg(attempt + 1)
                        .arg(kPortRetryLimit));
                continue;
            }
            AppLogger::error(
                QStringLiteral("❌ WS Server启动失败：端口 %1 被占用且重试次数已用完（attempt=%2）")
                    .arg(port)
                    .arg(attempt));
            return StartupFailure(kStartFailed);
        }
        AppLogger::error(QStringLiteral("❌ WS Server启动失败: %1").arg(server->errorString()));
        return StartupFailure(kStartFailed);
    }
    return StartupFailure(kStartFailed);
}

// Shuts down in two steps. Registry, timers and listener go at once; open sockets then get
// `limit`, or the configured stopLimit, to finish their closing handshakes before they are
// aborted.
QCoro::Task<> AssistantWSServer::stop(std::optional<std::chrono::milliseconds> limit) {
    if (!isRunning()) {
        AppLogger::info(QStringLiteral("WS Server未运行"));
        co_return;
    }
    // Sockets that close from here on belong to no assistant any more: no events, no timers.
    for (SocketEntry& entry : m_sockets)
        entry.superseded = true;
    // Has to come after the marking above: removing records closes their channels, and a close
    // that is handled now finds its entry superseded and opens no reconnect window.
    m_registry.dispose();
    for (QTimer* timer : std::as_const(m_silenceTimers))
        timer->deleteLater();
    m_silenceTimers.clear();
    for (QTimer* timer : std::as_const(m_deadTimers))
        timer->deleteLater();
    m_deadTimers.clear();
    m_disconnectTimes.clear();
    // From here publish() drops new events and handleFrame() ignores frames that still arrive.
    m_streamsClosed = true;

    m_tcpServer->close();
    m_tcpServer.reset();
    m_actualPort = m_defaultPort;
    AppLogger::info(QStringLiteral("✅ WS Server已停止"));
    m_heartbeatCheck.stop();

    tearDownSockets(true);
    // With no socket left, nothing but the time limit would emit the signal, so waiting would only
    // cost time.
    if (m_sockets.isEmpty())
        co_return;
    // The coroutine's own reference keeps the flag readable even if the server is destroyed during
    // the wait.
    const std::shared_ptr<bool> alive = m_alive;
    m_drainLimit.start(limit.value_or(m_timings.stopLimit));
    co_await Drained(this);
    // The server is being destroyed, so no member may be used any more.
    if (!*alive)
        co_return;
    m_drainLimit.stop();
    // Aborts the sockets that missed the limit; it does nothing if all of them have closed.
    tearDownSockets(false);
}

// Connections that are not upgraded yet are aborted in both modes, as they have no WebSocket
// closing handshake. The graceful mode only starts the handshakes and leaves the entries for
// handleClose() to remove; the other mode empties the map and aborts.
void AssistantWSServer::tearDownSockets(bool graceful) {
    for (QTcpSocket* socket : std::exchange(m_pendingUpgrades, {})) {
        // Cuts the link to our handlers first, so that abort() doesn't run them for a socket
        // already taken out of the set.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (graceful) {
        for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it)
            it.value().adapter->close();
        return;
    }
    // The map is emptied before any abort, and each socket is cut off from handleClose(), so
    // nothing changes the collection while it is being walked.
    const auto sockets = std::exchange(m_sockets, {});
    for (auto it = sockets.begin(); it != sockets.end(); ++it) {
        QWebSocket* socket = it.key();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void AssistantWSServer::onTcpConnection() {
    // One signal can stand for several waiting connections, so the loop takes them all.
    while (m_tcpServer && m_tcpServer->hasPendingConnections()) {
        QTcpSocket* socket = m_tcpServer->nextPendingConnection();
        // Qt makes the socket a child of the listener. Without this, stop() would delete it
        // together with the listener, although an upgraded connection still has to close properly.
        socket->setParent(nullptr);
        m_pendingUpgrades.insert(socket);
        // Owned by the socket and therefore gone with it; the object name lets refuse() and
        // inspectUpgradeRequest() find it again.
        auto* deadline = new QTimer(socket);
        deadline->setObjectName(kUpgradeDeadline);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            AppLogger::warning(QStringLiteral("⚠️ 升级请求超时，断开连接"));
            // Taken out of the set first, so the disconnected handler finds nothing left to do
            // when abort() triggers it.
            m_pendingUpgrades.remove(socket);
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(m_timings.upgradeRequestTimeout);
        // A request may arrive in pieces, so the whole buffered head is inspected again on each
        // arrival.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspectUpgradeRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_pendingUpgrades.remove(socket))
                socket->deleteLater();
        });
    }
}

// Answers with a plain HTTP response and closes. The socket leaves the set and loses our handlers
// first, so bytes that arrive later don't start another inspection.
void AssistantWSServer::refuse(QTcpSocket* socket, int status, const QByteArray& reason,
                               const QByteArray& body) {
    m_pendingUpgrades.remove(socket);
    socket->disconnect(this);
    // The disconnect above covers only signals sent by the socket. The timer is a sender of its
    // own and would still fire and abort the socket while the response is being sent.
    delete socket->findChild<QTimer*>(kUpgradeDeadline, Qt::FindDirectChildrenOnly);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    response += "Content-Type: text/plain; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    socket->write(response);
    // Qt sends the buffered response before it closes. If the socket is already unconnected, no
    // disconnected signal will follow, so it is scheduled for deletion directly.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

// Describes the connection by the addresses and ports of both ends and leaves the verdict to
// m_peerCheck. An end without an IPv4 form is refused without asking.
bool AssistantWSServer::peerAllowed(QTcpSocket* socket) const {
    bool ok = false;
    TcpConnectionEnds ends;
    ends.serverAddress = socket->localAddress().toIPv4Address(&ok);
    if (!ok)
        return false;
    ends.peerAddress = socket->peerAddress().toIPv4Address(&ok);
    if (!ok)
        return false;
    ends.serverPort = socket->localPort();
    ends.peerPort = socket->peerPort();
    return m_peerCheck->peerIsSameUser(ends);
}

void AssistantWSServer::inspectUpgradeRequest(QTcpSocket* socket) {
    // Peek, not read: once accepted, the WebSocket handshake reads the same request from the socket.
    const QByteArray buffered = socket->peek(kMaxRequestHeadBytes + 4);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // The head is incomplete until its blank line arrives. With a limit of 100 bytes, 100 buffered
    // bytes without one wait for more, while 101 are refused.
    if (end < 0) {
        if (buffered.size() > kMaxRequestHeadBytes)
            refuse(socket, 400, "Bad Request");
        return;
    }
    const auto request = HttpUpgradeRequest::parse(buffered.left(end + 4));
    // A missing Upgrade header counts as empty and fails. The value must be exactly "websocket" in
    // any letter case; a list of protocols doesn't match.
    if (!request || request->header("upgrade").value_or(QByteArray()).toLower() != "websocket") {
        refuse(socket, 400, "Bad Request");
        return;
    }
    // Two Host headers leave it open which one a check looked at.
    if (request->headerCount("host") > 1) {
        AppLogger::warning(QStringLiteral("⚠️ 拒绝带多个 Host 的升级请求"));
        refuse(socket, 400, "Bad Request");
        return;
    }
    // Browsers send Origin with WebSocket handshakes, so the mere presence of the header is enough
    // to refuse, whatever it contains.
    if (request->header("origin")) {
        AppLogger::warning(QStringLiteral("⚠️ 拒绝带 Origin 的升级请求: %1")
                               .arg(QString::fromUtf8(request->header("origin")->left(200))));
        refuse(socket, 403, "Forbidden");
        return;
    }
    const QByteArray hostHeader = request->header("host").value_or(QByteArray()).toLower();
    const QByteArray port = QByteArray::number(m_actualPort);
    if (hostHeader != "127.0.0.1:" + port && hostHeader != "localhost:" + port) {
        AppLogger::warning(QStringLiteral("⚠️ 拒绝 Host 不符的升级请求: %1")
                               .arg(QString::fromUtf8(hostHeader.left(200))));
        refuse(socket, 403, "Forbidden");
        return;
    }
    if (!peerAllowed(socket)) {
        AppLogger::warning(
            QStringLiteral("⚠️ 拒绝其他系统用户的连接 (端口 %1)").arg(socket->peerPort()));
        refuse(socket, 403, "Forbidden");
        return;
    }
    // Tested last, so a request that fails an earlier check gets that answer and not 503.
    if (connectionsInUse() >= kMaxConnections) {
        AppLogger::warning(
            QStringLiteral("⚠️ 连接数已达上限 (%1)，拒绝新连接").arg(kMaxConnections));
        refuse(socket, 503, "Service Unavailable", QStringLiteral("连接数已达上限").toUtf8());
        return;
    }
    // Accepted: the set, our handlers and the deadline let go of the socket before the handover.
    // The request is still unread in its buffer, and the handshake timeout of m_wsServer takes
    // over.
    m_pendingUpgrades.remove(socket);
    socket->disconnect(this);
    delete socket->findChild<QTimer*>(kUpgradeDeadline, Qt::FindDirectChildrenOnly);
    m_wsServer->handleConnection(socket);
}

void AssistantWSServer::onWebSocketConnection() {
    while (m_wsServer->hasPendingConnections()) {
        QWebSocket* socket = m_wsServer->nextPendingConnection();
        // A handshake can finish after stop() has run. Such a socket was in neither collection
        // when they were torn down, so it is discarded here.
        if (!isRunning()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Ends the ownership by m_wsServer; from here on handleClose() and tearDownSockets()
        // arrange the deletion.
        socket->setParent(nullptr);
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        // The frame limit alone would let a message of many small frames grow past it, so the
        // assembled message is limited too.
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        SocketEntry entry;
        entry.adapter = std::make_shared<WebSocketAdapter>(socket);
        // Stopped by identify() once a usable frame names an assistant; merely staying connected
        // isn't enough.
        entry.identifyDeadline = new QTimer(socket);
        entry.identifyDeadline->setSingleShot(true);
        connect(entry.identifyDeadline, &QTimer::timeout, this, [this, socket] {
            dropSocket(socket, QStringLiteral("⚠️ 连接在 %1s 内未发送有效帧，断开: %2")
                                   .arg(m_timings.identifyTimeout.count() / 1000.0)
                                   .arg(socketName(socket)));
        });
        entry.identifyDeadline->start(m_timings.identifyTimeout);
        m_sockets.insert(socket, std::move(entry));
        AppLogger::info(QStringLiteral("🔗 新客户端连接: %1 (当前连接数: %2/%3)")
                            .arg(socketName(socket))
                            .arg(connectionsInUse())
                            .arg(kMaxConnections));
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& frame) {
            handleFrame(socket, WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(frame)));
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& frame) {
            handleFrame(socket, WSMessageEnvelope::fromBinaryMessage(frame));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleClose(socket); });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, socket](QAbstractSocket::SocketError) {
                    AppLogger::error(QStringLiteral("❌ 客户端连接错误: %1").arg(socket->errorString()));
                    // An error on a socket that is still connected is only logged. Otherwise the
                    // socket is finished off here, and a disconnected signal that follows finds no
                    // entry.
                    if (socket->state() != QAbstractSocket::ConnectedState)
                        handleClose(socket);
                });
    }
}

std::shared_ptr<ConnectionInfo> AssistantWSServer::makeRecord(const QString& assistantId,
                                                              const SocketEntry& entry) {
    return std::make_shared<ConnectionInfo>(assistantId, entry.adapter, m_clock.nowMs(), m_clock, m_timings);
}

int AssistantWSServer::connectionsInUse() const {
    // Registered assistants (also those in their reconnect window) plus every open socket that feeds no
    // record: anonymous ones and those on their way out.
    int withoutRecord = 0;
    // An entry's record expires when no one holds it any more. Two assistants with live sockets,
    // one in its reconnect window and one anonymous socket make 3 records + 1 socket = 4.
    for (const SocketEntry& entry : m_sockets) {
        if (entry.record.expired())
            ++withoutRecord;
    }
    return m_registry.connectionCount() + withoutRecord;
}

// Ends the socket through handleClose(), so an identified assistant gets the same reconnect window
// as after a lost connection.
void AssistantWSServer::dropSocket(QWebSocket* socket, const QString& reason) {
    AppLogger::warning(reason);
    handleClose(socket);
}

// Takes a decoded frame through its checks in a fixed order: sender id, bound identity, superseded
// socket, rate, sequence number, then dispatch by type. A failed check discards just the frame,
// except a changed identity, which costs the connection.
void AssistantWSServer::handleFrame(QWebSocket* socket, const EnvelopeDecodeResult& decoded) {
    const auto entryIt = m_sockets.find(socket);
    if (entryIt == m_sockets.end() || m_streamsClosed)
        return;
    SocketEntry& entry = entryIt.value();
    if (!decoded.ok()) {
        AppLogger::error(QStringLiteral("❌ 消息处理失败: %1").arg(decoded.error->toString()));
        return;
    }
    const WSMessageEnvelope& envelope = *decoded.envelope;
    // The id in the envelope takes precedence; the payload's "assistant_id" is read only when the
    // envelope has none or an empty one.
    QString assistantId = envelope.assistantId.value_or(QString());
    if (assistantId.isEmpty() && envelope.payload)
        assistantId = envelope.payload->value(QLatin1String("assistant_id")).toString();
    if (assistantId.isEmpty()) {
        AppLogger::warning(QStringLiteral("⚠️ 消息缺少 assistant_id，拒绝处理"));
        return;
    }
    // A socket is bound to the first id it used. dropSocket() erases the map entry, so `entry`
    // must not be used after it.
    if (entry.assistantId && *entry.assistantId != assistantId) {
        dropSocket(socket,
                   QStringLiteral("⚠️ 连接已标识为 %1，却以 %2 的名义发送，关闭连接")
                       .arg(*entry.assistantId, assistantId.left(200)));
        return;
    }
    // Frames from a replaced socket are ignored. Otherwise two sockets of one assistant could keep
    // taking the record from each other.
    if (entry.superseded)
        return;
    // Holding the record here keeps it alive through the dispatch even if the registry lets go of
    // it meanwhile.
    const std::shared_ptr<ConnectionInfo> record = identify(socket, entry, assistantId);
    if (!admitByRate(*record))
        return;
    // Runs after the rate check, so a frame dropped for its rate never reaches the sequence check.
    // In the log, -1 means that the frame had no number.
    if (record->checkSequence(envelope.seq) == ConnectionInfo::SequenceCheck::Rejected) {
        AppLogger::warning(QStringLiteral("⚠️ 序列号校验失败，拒绝处理: %1 (seq: %2)")
                               .arg(assistantId)
                               .arg(envelope.seq.value_or(-1)));
        return;
    }
    switch (envelope.type) {
    case WSMessageType::Heartbeat:
        // Stricter than the lookup above: an id found only in the payload identifies the socket,
        // but doesn't count as a heartbeat.
        if (!envelope.assistantId || envelope.assistantId->isEmpty())
            AppLogger::warning(QStringLiteral("⚠️ 心跳消息缺少 assistant_id"));
        else
            handleHeartbeat(*record);
        break;
    case WSMessageType::Status:
        handleStatus(envelope);
        break;
    case WSMessageType::Error:
        handleError(envelope);
        break;
    default:
        AppLogger::warning(
            QStringLiteral("⚠️ 未处理的消息类型: %1").arg(wsMessageTypeName(envelope.type)));
        break;
    }
}

// Returns the record this socket feeds, or registers a new one on the first frame, after the old
// record has gone, or when it is marked disconnected.
std::shared_ptr<ConnectionInfo> AssistantWSServer::identify(QWebSocket* socket, SocketEntry& entry,
                                                            const QString& assistantId) {
    // The common case: a frame over the socket that already feeds the assistant's live record.
    if (auto record = entry.record.lock(); record && record->status() != ConnectionStatus::Disconnected)
        return record;

    entry.assistantId = assistantId;
    // The pointer is cleared along with the deletion, so handleClose() won't touch a deleted timer
    // and a later pass through here deletes null.
    delete std::exchange(entry.identifyDeadline, nullptr);
    // This socket now speaks for the assistant; any other socket that did is superseded.
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        if (it.key() != socket && it.value().assistantId == assistantId)
            it.value().superseded = true;
    }
    // Must be read before addConnection(), after which the id is registered in either case.
    const bool known = m_registry.findConnection(assistantId) != nullptr;
    auto record = makeRecord(assistantId, entry);
    entry.record = record;
    m_registry.addConnection(record);
    if (!known) {
        publish([this, assistantId] { emit newConnectionStream(assistantId); });
        // Started at once, so an assistant that falls silent after its first frame is reported as
        // well.
        restartSilenceTimer(assistantId);
        return record;
    }
    // A reconnect (also an assistant process that restarted): the newest socket wins.
    publish([this, assistantId] { emit reconnectStream(assistantId); });
    // A time is on record only if the connection was closed or went silent before. When a new
    // socket takes over from one that was working, only reconnectStream is published.
    if (const auto disconnectedAt = m_disconnectTimes.constFind(assistantId);
        disconnectedAt != m_disconnectTimes.constEnd()) {
        const ReconnectEvent event = ReconnectEvent::regained(assistantId, *disconnectedAt, m_clock.nowMs());
        publish([this, event] { emit reconnectEventStream(event); });
    }
    // Has to follow the lookup above, because it also erases the recorded disconnect time.
    cancelDeadConnectionTimer(assistantId);
    restartSilenceTimer(assistantId);
    return record;
}

// Applies two limits: a minimum spacing between frames and a maximum count within the record's
// window.
bool AssistantWSServer::admitByRate(ConnectionInfo& record) {
    const qint64 now = m_clock.nowMs();
    const auto last = record.lastMessageTime();
    // A frame that comes too soon doesn't move the reference time. With a spacing of 100 ms and
    // the last frame at 1000, one at 1050 is dropped and one at 1100 passes.
    if (last && now - *last < m_timings.rateMinSpacing.count()) {
        record.incrementRateLimitViolation();
        AppLogger::debug(QStringLiteral("⚠️ 消息间隔过短，丢弃: %1 (违规次数: %2)")
                             .arg(record.assistantId())
                             .arg(record.rateLimitViolations()));
        return false;
    }
    // Set before the count is checked, so a frame refused by the window still moves the reference
    // for the spacing test.
    record.updateLastMessageTime(now);
    // A count of 10 passes, 11 is refused.
    if (record.getMessageCountInWindow(now) >= 11) {
        AppLogger::warning(
            QStringLiteral("⚠️ 消息频率过高，拒绝处理: %1").arg(record.assistantId()));
        return false;
    }
    return true;
}

void AssistantWSServer::handleHeartbeat(ConnectionInfo& record) {
    // Two watchers need the sign of life: the registry's record, which runHeartbeatCheck()
    // examines, and the silence timer.
    m_registry.updateHeartbeat(record.assistantId());
    restartSilenceTimer(record.assistantId());
}

void AssistantWSServer::handleStatus(const WSMessageEnvelope& envelope) {
    const QString assistantId = envelope.assistantId.value_or(QString());
    if (assistantId.isEmpty()) {
        AppLogger::error(QStringLiteral("❌ 状态上报消息处理异常: 状态帧缺少 assistant_id"));
        return;
    }
    QJsonObject payload = envelope.payload.value_or(QJsonObject{});
    // A report without an id of its own is taken to be about the sender; one that names another
    // assistant is kept as it is and refused below.
    if (!payload.contains(QLatin1String("assistant_id")))
        payload.insert(QStringLiteral("assistant_id"), assistantId);
    const auto report = StatusReportMessage::fromWebSocketJson(payload, m_clock.nowMs());
    if (!report) {
        AppLogger::error(QStringLiteral("状态上报消息解析失败，拒绝该帧"));
        return;
    }
    // A connection speaks for the assistant it identified as, never for another one.
    if (report->assistantId != assistantId) {
        AppLogger::error(QStringLiteral("❌ 状态上报消息处理异常: 报告的 assistant_id (%1) 与发送者 (%2) 不符")
                             .arg(report->assistantId, assistantId));
        return;
    }
    // The registry is updated before the report is posted, so listeners of the queued signal run
    // after the record has been handled.
    m_registry.updateStatus(assistantId, purpleStateToJson(report->state), envelope.extractValidateResult());
    restartSilenceTimer(assistantId);
    publish([this, report = *report] { emit statusReportStream(report); });
}

// The error is logged even without a sender id, but an event needs one. Unlike heartbeats and
// reports, an error frame doesn't restart the silence timer.
void AssistantWSServer::handleError(const WSMessageEnvelope& envelope) {
    const LinkErrorPayload error = envelope.errorPayload();
    AppLogger::error(
        QStringLiteral("❌ 错误详情: %1 (错误码: %2)")
            .arg(error.error, error.errorCode ? QString::number(*error.errorCode) : QStringLiteral("null")));
    const QString assistantId = envelope.assistantId.value_or(QString());
    if (assistantId.isEmpty()) {
        AppLogger::warning(QStringLiteral("⚠️ 错误帧缺少 assistant_id，丢弃"));
        return;
    }
    const SdkErrorEvent event(assistantId, error.errorCode, error.error);
    publish([this, event] { emit sdkErrorStream(event); });
}

// The common end of a socket, reached from its disconnected and error signals and from
// dropSocket(). The first call erases the entry, so repeated calls return at once.
void AssistantWSServer::handleClose(QWebSocket* socket) {
    const auto it = m_sockets.find(socket);
    if (it == m_sockets.end())
        return;
    // A superseded socket is treated as anonymous; otherwise its late close would mark the record
    // of the newer socket as disconnected.
    const std::optional<QString> assistantId = it.value().superseded ? std::nullopt : it.value().assistantId;
    // May run inside the deadline's own timeout: deleted later, with the socket at the latest.
    if (QTimer* deadline = it.value().identifyDeadline) {
        deadline->stop();
        deadline->deleteLater();
    }
    m_sockets.erase(it);
    // Comes before abort(), whose disconnected signal would otherwise lead back here.
    socket->disconnect(this);
    if (assistantId && isRunning()) {
        m_registry.handleConnectionClosed(*assistantId);
        publish([this, id = *assistantId] { emit connectionLostStream(id); });
        // Runs alongside the record's own reconnect window. This timer also reports the final
        // cleanup to listeners.
        startDeadConnectionTimer(*assistantId, m_clock.nowMs());
    }
    socket->abort();
    socket->deleteLater();
    // Stays the last step: the emission resumes a waiting stop() right here, which then goes on to
    // tear down what is left.
    if (m_sockets.isEmpty() && !isRunning())
        emit socketsDrained();
}

void AssistantWSServer::restartSilenceTimer(const QString& assistantId) {
    // One timer per assistant, restarted on every heartbeat and report; made anew only after it fired.
    QTimer*& timer = m_silenceTimers[assistantId];
    // `timer` refers to the slot in the map, which the lookup created as null if it was missing;
    // assigning to it stores the new timer there.
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // The handler needs the pointer itself, since the reference to the slot won't be valid by
        // the time it runs.
        QTimer* const created = timer;
        connect(created, &QTimer::timeout, this, [this, assistantId, created] {
            // Clears the slot only if it still holds this timer, so a successor under the same id
            // survives.
            if (m_silenceTimers.value(assistantId) == created)
                m_silenceTimers.remove(assistantId);
            created->deleteLater();
            // Keeps an earlier disconnect time: closed at 1000 and silent until 4000, the event
            // carries 1000. With no close on record, 4000 is stored and sent.
            auto recorded = m_disconnectTimes.constFind(assistantId);
            if (recorded == m_disconnectTimes.constEnd())
                recorded = m_disconnectTimes.insert(assistantId, m_clock.nowMs());
            const ReconnectEvent event = ReconnectEvent::heartbeatTimeout(assistantId, *recorded);
            publish([this, event] { emit reconnectEventStream(event); });
        });
    }
    // Starting an active timer begins its interval anew, which is how each sign of life pushes the
    // timeout back.
    timer->start(m_timings.silenceTimeout);
}

void AssistantWSServer::cancelSilenceTimer(const QString& assistantId) {
    if (QTimer* timer = m_silenceTimers.take(assistantId)) {
        timer->stop();
        timer->deleteLater();
    }
}

void AssistantWSServer::startDeadConnectionTimer(const QString& assistantId, qint64 disconnectedAt) {
    // Removes the previous timer and its time, so the new time must be stored after this call.
    cancelDeadConnectionTimer(assistantId);
    m_disconnectTimes.insert(assistantId, disconnectedAt);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, assistantId, timer] {
        if (m_deadTimers.value(assistantId) == timer)
            m_deadTimers.remove(assistantId);
        timer->deleteLater();
        // Takes the time out of the map, so a later connection isn't reported as regained from
        // this outage.
        const qint64 disconnectedAt = m_disconnectTimes.take(assistantId);
        const ReconnectEvent event =
            ReconnectEvent::deadConnectionCleaned(assistantId, m_clock.nowMs(), disconnectedAt);
        publish([this, event] { emit reconnectEventStream(event); });
        // The record's own reconnect window may have removed it already; asking first avoids a
        // warning about an unknown id.
        if (m_registry.findConnection(assistantId))
            m_registry.removeConnection(assistantId);
        // Prevents a heartbeat timeout from being reported after the cleanup.
        cancelSilenceTimer(assistantId);
    });
    timer->start(m_timings.deadConnectionTimeout);
    m_deadTimers.insert(assistantId, timer);
}

void AssistantWSServer::cancelDeadConnectionTimer(const QString& assistantId) {
    m_disconnectTimes.remove(assistantId);
    if (QTimer* timer = m_deadTimers.take(assistantId)) {
        timer->stop();
        timer->deleteLater();
    }
}

void AssistantWSServer::runHeartbeatCheck() {
    QStringList dead;
    for (const QString& id : m_registry.getAllAssistantIds()) {
        const auto record = m_registry.findConnection(id);
        if (!record)
            continue;
        if (record->isTimeout()) {
            // Each pass that finds the record timed out adds one. With a limit of 3, a count of 2
            // becomes 3 here and the connection is given up.
            const int missed = record->incrementMissedChecks();
            AppLogger::warning(QStringLiteral("⏰ 连接超时: %1 (次数: %2/%3)")
                                   .arg(id)
                                   .arg(missed)
                                   .arg(kMaxMissedHeartbeatChecks));
            if (missed >= kMaxMissedHeartbeatChecks) {
                AppLogger::warning(QStringLiteral("💀 连接已死亡: %1 (超时次数: %2)").arg(id).arg(missed));
                dead.append(id);
            }
        } else if (record->missedChecks() >= 1) {
            // Only logs; the count of missed checks is not changed here.
            AppLogger::info(QStringLiteral("✅ 连接恢复活跃: %1").arg(id));
        }
    }
    // Removal waits until all records have been examined, and the statistics below no longer
    // include the removed ones.
    for (const QString& id : std::as_const(dead))
        m_registry.removeConnection(id);
    const QVariantMap stats = m_registry.getStatistics();
    AppLogger::debug(QStringLiteral("📊 连接统计: 总数=%1, 活跃=%2, 超时=%3")
                         .arg(stats.value(QStringLiteral("total_connections")).toInt())
                         .arg(stats.value(QStringLiteral("active_connections")).toInt())
                         .arg(stats.value(QStringLiteral("timeout_connections")).toInt()));
}

// True means that the channel accepted the frame; no answer from the assistant is awaited.
bool AssistantWSServer::sendCommand(const QString& assistantId, const QString& reason,
                                    const QString& source) {
    const auto record = m_registry.getConnection(assistantId);
    if (!record) {
        AppLogger::warning(
            QStringLiteral("⚠️ 未找到连接，无法发送指令: %1").arg(assistantId));
        return false;
    }
    // One counter serves commands and tokens for all assistants, so a single assistant sees gaps:
    // A gets 1, B gets 2, A then gets 3. A failed send uses up its number too.
    const qint64 seq = ++m_sequence;
    const WSMessageEnvelope envelope =
        WSMessageEnvelope::createCommand(assistantId, reason, seq, source, m_clock.nowMs());
    QString error;
    if (!record->channel().sendText(envelope.toJsonText(), &error)) {
        AppLogger::error(QStringLiteral("❌ 发送指令失败: %1, error: %2").arg(assistantId, error));
        return false;
    }
    AppLogger::info(
        QStringLiteral("📤 已发送 STOP 指令: %1 (seq=%2, source=%3)").arg(assistantId).arg(seq).arg(source));
    return true;
}

// Works like sendCommand() with the same counter. The log lines carry the id and the sequence
// number, but neither of the two tokens.
bool AssistantWSServer::sendToken(const QString& assistantId, qint64 expiresAtMs, const QString& refreshToken,
                                  const QString& accessToken) {
    const auto record = m_registry.getConnection(assistantId);
    if (!record) {
        AppLogger::warning(
            QStringLiteral("⚠️ 未找到连接，无法发送 TOKEN: %1").arg(assistantId));
        return false;
    }
    const qint64 seq = ++m_sequence;
    const WSMessageEnvelope envelope = WSMessageEnvelope::createToken(assistantId, expiresAtMs, refreshToken,
                                                                      seq, accessToken, m_clock.nowMs());
    QString error;
    if (!record->channel().sendText(envelope.toJsonText(), &error)) {
        AppLogger::error(QStringLiteral("❌ 发送 TOKEN 失败: %1, error: %2").arg(assistantId, error));
        return false;
    }
    AppLogger::info(QStringLiteral("📤 已发送 TOKEN 帧: %1 (seq=%2)").arg(assistantId).arg(seq));
    return true;
}

} // namespace tarnwick
