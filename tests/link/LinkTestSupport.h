/*
 * Shared helpers for the link tests: shortened timings, a search for free ports, builders for JSON
 * frames, and two ways of talking to a server on loopback. `Client` speaks WebSocket and stores
 * the text it receives, while `rawExchange()` sends the bytes of a request such as the one from
 * `upgradeRequest()` and hands back the raw answer. Both wait through `waitForAny()`, which runs a
 * nested event loop, so timers and sockets of the calling thread keep working during a wait.
 * Frames are built by `envelope()`, with `statusFrame()` layered on top of it.
 */
#pragma once

#include "link/LinkTimings.h"
#include "link/PeerOwnerCheck.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <memory>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;

// Timings shrunk so that every timer of the link fires within a test's patience.
inline tarnwick::LinkTimings fastTimings() {
    // The values depend on each other: `silenceTimeout` spans eight client heartbeats of 50 ms and
    // stays below `deadConnectionTimeout`. Tests that choose their own heartbeat pace must keep it
    // under 400 ms if the assistant is not to look silent.
    tarnwick::LinkTimings t;
    t.clientHeartbeatInterval = 50ms;
    t.silenceTimeout = 400ms;
    t.deadConnectionTimeout = 500ms;
    t.heartbeatCheckInterval = 40ms;
    t.reconnectWindowFirst = 150ms;
    t.reconnectWindowSecond = 150ms;
    t.upgradeRequestTimeout = 2000ms;
    t.stopLimit = 500ms;
    return t;
}

// The first of `count` consecutive loopback ports that are free right now.
inline quint16 freePortRange(int count) {
    // The base lies between 20000 and 59999, so a short range added to it still fits in 16 bits.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(40000));
        // The probes stay open until the whole range has been tried and are released when this
        // vector goes out of scope, which leaves the ports free for the caller to bind.
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            auto probe = std::make_unique<QTcpServer>();
            free = probe->listen(QHostAddress::LocalHost, static_cast<quint16>(base + i));
            probes.push_back(std::move(probe));
        }
        if (free)
            return base;
    }
    // Zero means that 200 random bases all failed, and callers have to check for it.
    return 0;
}

// Ignores the connection it is asked about and answers no, so a refusal can be tested without a
// second user account.
class DenyAllPeers final : public tarnwick::PeerOwnerCheck {
public:
    bool peerIsSameUser(const tarnwick::TcpConnectionEnds&) const override { return false; }
};

inline QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An empty `assistantId`, an empty `payload` and an unset `seq` leave their key out of the frame
// altogether, rather than writing an empty value.
inline QJsonObject envelope(const QString& type, const QString& assistantId, qint64 timestamp,
                            const QJsonObject& payload = {}, std::optional<qint64> seq = std::nullopt) {
    QJsonObject frame{{"type", type}, {"timestamp", timestamp}};
    if (!assistantId.isEmpty())
        frame.insert("assistant_id", assistantId);
    if (!payload.isEmpty())
        frame.insert("payload", payload);
    if (seq)
        frame.insert("seq", *seq);
    return frame;
}

inline QJsonObject statusFrame(const QString& assistantId, const QString& state, qint64 timestamp,
                               std::optional<qint64> seq = std::nullopt, const QJsonObject& extra = {}) {
    QJsonObject payload{{"state", state}, {"timestamp", timestamp}, {"session_id", "s-1"}};
    // Inserting replaces an existing key, so `extra` can override the defaults above, for example
    // `session_id`, as well as add fields.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        payload.insert(it.key(), it.value());
    return envelope("STATUS", assistantId, timestamp, payload, seq);
}

// Runs the event loop until `object` emits one of the signals (true) or five seconds pass (false).
template <typename Object, typename... Signals> bool waitForAny(Object* object, Signals... signals_) {
    // The loop is the context object of the connections and of the timer, so all of them end with
    // this call. A signal emitted before the call is not seen.
    QEventLoop loop;
    bool fired = false;
    const auto quit = [&] {
        fired = true;
        loop.quit();
    };
    (QObject::connect(object, signals_, &loop, quit), ...);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return fired;
}

// A WebSocket client on loopback that keeps every text frame it receives.
class Client {
public:
    explicit Client(const QString& origin = {})
        : socket(origin) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received.append(text); });
    }
    bool open(quint16 port) {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        // A refused connection ends the wait through `disconnected`, so the result has to come
        // from the socket state and not from the wait.
        waitForAny(&socket, &QWebSocket::connected, &QWebSocket::disconnected);
        return socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const QJsonObject& frame) { socket.sendTextMessage(json(frame)); }
    void sendText(const QString& text) { socket.sendTextMessage(text); }
    QList<QJsonObject> framesOfType(const QString& type) const {
        QList<QJsonObject> frames;
        for (const QString& text : received) {
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            // Text that is not a JSON object parses to an empty object, whose type is the empty
            // string, and so is passed over for any real type name.
            if (object.value("type").toString().compare(type, Qt::CaseInsensitive) == 0)
                frames.append(object);
        }
        return frames;
    }

    QWebSocket socket;
    QStringList received;
};

// Sends a raw HTTP request and returns the response head and whatever body came with it before the
// server closed (or, for a successful upgrade, the head alone).
inline QByteArray rawExchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray response;
    socket.write(request);
    while (socket.state() == QAbstractSocket::ConnectedState) {
        response += socket.readAll();
        // After a successful upgrade the server keeps the socket open, so without this return the
        // loop would wait five seconds for a close that does not come.
        if (response.startsWith("HTTP/1.1 101") && response.contains("\r\n\r\n"))
            return response;
        if (!waitForAny(&socket, &QTcpSocket::readyRead, &QTcpSocket::disconnected))
            break;
    }
    // Picks up bytes that arrived together with the disconnect, after the last read in the loop.
    response += socket.readAll();
    return response;
}

// Each line in `extraHeaders` must end with its own CRLF, because the CRLF appended last is the
// blank line that closes the head.
inline QByteArray upgradeRequest(quint16 port, const QByteArray& extraHeaders = {},
                                 const QByteArray& host = {}) {
    return "GET / HTTP/1.1\r\nHost: " + (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n" +
           extraHeaders + "\r\n";
}

} // namespace linktest
