#pragma once

#include "core/Clock.h"
#include "core/Events.h"
#include "core/Result.h"
#include "link/AssistantWSConnectionManager.h"
#include "link/LinkTimings.h"
#include "link/PeerOwnerCheck.h"
#include "link/ReconnectEvent.h"
#include "link/StatusReportMessage.h"
#include "link/WSMessageEnvelope.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace tarnwick {

class WebSocketAdapter;

// The loopback WebSocket server every running assistant connects to.
//
// It binds 127.0.0.1 on the default port (8765), moving up to five ports further only when a port is
// already in use. A socket stays anonymous until a frame names its assistant id; frames are decoded,
// identified, rate-limited (one per 100 ms, ten per second), sequence-checked and dispatched. Each
// registered assistant gets the client heartbeat every 3 s. Silent (60 s) and dead (90 s) connections
// are reported, and the heartbeat check (every 3 s) removes records that sent no heartbeat for more
// than 60 s on three checks.
//
// Upgrades are refused with 403 when they carry an Origin header (web pages can reach loopback
// sockets; assistants send none), name a Host other than 127.0.0.1 or localhost with the bound port,
// or come from a process of another operating-system user; with 400 when they carry more than one Host.
// Every upgraded socket, identified or not, counts against the 100-connection cap, together with the
// records of assistants in their reconnect window. One incoming frame is capped at 1 MiB.
//
// Event streams. Every event is queued and delivered after the handler that published it has returned,
// in publication order; after stop() nothing more is published:
//   statusReportStream   — an accepted STATUS frame whose report passed validation;
//   sdkErrorStream       — an ERROR frame with an envelope assistant id (error code may be absent);
//   reconnectStream      — a registered assistant spoke over a new socket, or after its record was
//                          marked disconnected;
//   reconnectEventStream — link regained, 60 s silence (heartbeatTimeout), or dead connection cleaned
//                          90 s after its socket closed;
//   connectionLostStream — the socket of an identified assistant closed or failed;
//   newConnectionStream  — an assistant id was registered for the first time.
class AssistantWSServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8765;
    static constexpr int kPortRetryLimit = 5;
    static constexpr int kMaxConnections = 100;
    static constexpr qint64 kMaxFrameBytes = 1024 * 1024;
    static constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;
    static constexpr int kMaxMissedHeartbeatChecks = 3;

    // `defaultPort` is the first port tried; tests pass a free range. A null `peerCheck` means the
    // platform's own check.
    explicit AssistantWSServer(const Clock& clock = Clock::system(), LinkTimings timings = {},
                               quint16 defaultPort = kDefaultPort,
                               std::unique_ptr<PeerOwnerCheck> peerCheck = {}, QObject* parent = nullptr);
    ~AssistantWSServer() override;

    // Binds and listens; does nothing when already running. Fails with "本地通信服务启动失败，请稍后重试"
    // when no port can be bound, and once the server has been stopped (its streams are closed for good).
    Result<void> start();
    // Orderly shutdown: every record disposed and its socket closed, timers cancelled, streams closed,
    // listening ended. Waits for the sockets' closing handshakes at most `limit` (default: the
    // timings' stop limit), then cuts the rest.
    QCoro::Task<> stop(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Writes a STOP command; true when it was written to the assistant's socket.
    bool sendCommand(const QString& assistantId, const QString& reason, const QString& source);
    // Writes a TOKEN frame; true when it was written. The token never reaches a log line.
    bool sendToken(const QString& assistantId, qint64 expiresAtMs, const QString& refreshToken,
                   const QString& accessToken);

    bool isRunning() const { return m_tcpServer != nullptr; }
    quint16 actualPort() const { return m_actualPort; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    // "ws://127.0.0.1:<port>" while running; empty otherwise.
    QString linkUrl() const;

    AssistantWSConnectionManager& connectionManager() { return m_registry; }
    const AssistantWSConnectionManager& connectionManager() const { return m_registry; }

signals:
    void statusReportStream(const tarnwick::StatusReportMessage& report);
    void sdkErrorStream(const tarnwick::SdkErrorEvent& event);
    void reconnectStream(const QString& assistantId);
    void reconnectEventStream(const tarnwick::ReconnectEvent& event);
    void connectionLostStream(const QString& assistantId);
    void newConnectionStream(const QString& assistantId);
    // Internal: the last open socket of a stopping server has closed, the stop's time limit passed, or
    // the server is being destroyed.
    void socketsDrained();

private:
    struct SocketEntry {
        std::shared_ptr<WebSocketAdapter> adapter;
        // The id named by the socket's first valid frame; fixed for the socket's life.
        std::optional<QString> assistantId;
        // The record this socket feeds; expires when the registry drops the record.
        std::weak_ptr<ConnectionInfo> record;
        // Set when a newer socket took the assistant over (or the server stops): its frames and its
        // close no longer concern the assistant.
        bool superseded = false;
        // Closes the socket when it names nobody in time; null once identified.
        QTimer* identifyDeadline = nullptr;
    };

    void onTcpConnection();
    void inspectUpgradeRequest(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& body = {});
    bool peerAllowed(QTcpSocket* socket) const;
    void onWebSocketConnection();
    int connectionsInUse() const;
    void handleFrame(QWebSocket* socket, const EnvelopeDecodeResult& decoded);
    std::shared_ptr<ConnectionInfo> identify(QWebSocket* socket, SocketEntry& entry,
                                             const QString& assistantId);
    bool admitByRate(ConnectionInfo& record);
    void handleHeartbeat(ConnectionInfo& record);
    void handleStatus(const WSMessageEnvelope& envelope);
    void handleError(const WSMessageEnvelope& envelope);
    void handleClose(QWebSocket* socket);
    std::shared_ptr<ConnectionInfo> makeRecord(const QString& assistantId, const SocketEntry& entry);
    void dropSocket(QWebSocket* socket, const QString& reason);
    void restartSilenceTimer(const QString& assistantId);
    void cancelSilenceTimer(const QString& assistantId);
    void startDeadConnectionTimer(const QString& assistantId, qint64 disconnectedAt);
    void cancelDeadConnectionTimer(const QString& assistantId);
    void runHeartbeatCheck();
    void tearDownSockets(bool graceful);

    template <typename Emit> void publish(Emit emitEvent);

    const Clock& m_clock;
    LinkTimings m_timings;
    quint16 m_defaultPort;
    quint16 m_actualPort;
    std::unique_ptr<PeerOwnerCheck> m_peerCheck;
    std::unique_ptr<QTcpServer> m_tcpServer;
    QWebSocketServer* m_wsServer;
    AssistantWSConnectionManager m_registry;
    QSet<QTcpSocket*> m_pendingUpgrades;
    QHash<QWebSocket*, SocketEntry> m_sockets;
    QHash<QString, QTimer*> m_silenceTimers;
    QHash<QString, QTimer*> m_deadTimers;
    QHash<QString, qint64> m_disconnectTimes;
    QTimer m_heartbeatCheck;
    QTimer m_drainLimit;
    qint64 m_sequence = 0;
    bool m_streamsClosed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
