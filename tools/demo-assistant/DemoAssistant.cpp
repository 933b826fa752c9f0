/*
 * Plays an assistant on a WebSocket link: it reports its status, sends heartbeats, accepts a token
 * and obeys a STOP command, with options that make it misbehave on purpose. Frames normally go
 * through one queue, which writeNext empties at a minimum spacing; the flood alone writes straight
 * to the socket. A lost link leads to a reconnect with growing delays until the configured limit.
 * To end, an exit code is stored first, the socket is closed once the last frame is out, and the
 * disconnect then emits finished with that code. Everything runs on the Qt event loop, so start()
 * needs one running.
 */
#include "DemoAssistant.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

namespace {
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

// Only wires up timers and signals; no connection is made until start(). The session id is created
// once here, so it stays the same across reconnects.
DemoAssistant::DemoAssistant(DemoOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    m_heartbeat.setInterval(m_options.heartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        enqueueEnvelope(QStringLiteral("HEARTBEAT"), {{QStringLiteral("device_id"), m_options.deviceId}});
    });
    m_pacer.setSingleShot(true);
    connect(&m_pacer, &QTimer::timeout, this, &DemoAssistant::writeNext);
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &DemoAssistant::connectToLink);

    connect(&m_socket, &QWebSocket::connected, this, &DemoAssistant::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &DemoAssistant::onDisconnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &DemoAssistant::onTextMessage);
    // A refused connection or upgrade may end in an error without a disconnect.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // One failure can raise both an error and a disconnect. A running reconnect timer shows
        // that the loss has been handled already, so it isn't counted twice.
        if (m_socket.state() == QAbstractSocket::UnconnectedState && !m_reconnect.isActive())
            onDisconnected();
    });
}

void DemoAssistant::log(const QString& line) const {
    std::fprintf(stdout, "demo-assistant[%s]: %s\n", qPrintable(m_options.assistantId), qPrintable(line));
    // Flushed on every line because std::_Exit, used for the requested crash, need not write out
    // buffered output.
    std::fflush(stdout);
}

void DemoAssistant::start() {
    // Set before connecting, since each status reports this start time and derives its duration
    // from it.
    m_startedAtMs = nowMs();
    if (m_options.crashAfterMs) {
        // Ends the process on the spot with code 3: no destructors run, no STOPPED status is sent
        // and the link isn't closed in an orderly way.
        QTimer::singleShot(*m_options.crashAfterMs, [this] {
            log(QStringLiteral("crashing on request"));
            std::_Exit(3);
        });
    }
    log(QStringLiteral("pid %1, connecting to %2")
            .arg(QCoreApplication::applicationPid())
            .arg(m_options.linkUrl.toString()));
    connectToLink();
}

namespace {
constexpr int kVersionMismatchCode = 5001;
}

void DemoAssistant::connectToLink() {
    // No Origin header: assistants are programs, not web pages.
    m_socket.open(m_options.linkUrl);
}

void DemoAssistant::onConnected() {
    // A successful connection starts the backoff afresh, so the next loss waits only the shortest
    // delay again.
    m_failedAttempts = 0;
    log(QStringLiteral("connected"));
    // Frames left from the previous link are stale.
    m_queue.clear();
    // Until a token has arrived, the first status on each link carries code 2001 as its validation
    // error. After a reconnect with a token already received, it is left out.
    const std::optional<int> askForToken =
        (m_hasToken || m_options.noToken) ? std::nullopt : std::optional<int>(2001);
    enqueueStatus(QStringLiteral("RUNNING"), askForToken);
    if (m_options.errorCode) {
        enqueueEnvelope(QStringLiteral("ERROR"),
                        {{QStringLiteral("error"), QStringLiteral("demo error %1").arg(*m_options.errorCode)},
                         {QStringLiteral("error_code"), *m_options.errorCode}});
        // An assistant whose version does not match the client ends itself once it has said so.
        if (*m_options.errorCode == kVersionMismatchCode) {
            // Returning here skips the heartbeat, so nothing further is queued behind the error
            // and the link can close after it.
            finishWhenFlushed(0);
            return;
        }
    }
    if (m_options.malformed)
        sendMalformedFrames();
    // The flood skips the queue, so it can overtake malformed frames that are still waiting for
    // their turn.
    if (m_options.flood)
        sendFlood();
    if (!m_options.silent)
        m_heartbeat.start();
}

void DemoAssistant::onDisconnected() {
    if (m_reconnect.isActive())
        return;
    m_heartbeat.stop();
    m_pacer.stop();
    // Once an exit code is set, any loss of the link ends the run with that code instead of
    // reconnecting, even if frames are still queued.
    if (m_exitAfterFlush) {
        emit finished(*m_exitAfterFlush);
        return;
    }
    log(QStringLiteral("link lost: %1").arg(m_socket.errorString()));
    scheduleReconnect();
}

void DemoAssistant::scheduleReconnect() {
    ++m_failedAttempts;
    // A limit of zero or less means trying for ever. With a limit of 3, the fourth failure in a
    // row gives up and logs 3 attempts.
    if (m_options.maxReconnectAttempts > 0 && m_failedAttempts > m_options.maxReconnectAttempts) {
        log(QStringLiteral("giving up after %1 attempts").arg(m_failedAttempts - 1));
        emit finished(1);
        return;
    }
    qint64 delay = m_options.reconnectMs;
    // Doubles once for each earlier failure. With 1000 ms and a maximum of 5000, the waits are
    // 1000, 2000, 4000 and then 5000, as 8000 is cut below. Stopping at the maximum also keeps the
    // value from growing without bound.
    for (int i = 1; i < m_failedAttempts && delay < m_options.maxReconnectMs; ++i)
        delay *= 2;
    delay = std::min<qint64>(delay, m_options.maxReconnectMs);
    log(QStringLiteral("reconnecting in %1 ms").arg(delay));
    m_reconnect.start(static_cast<int>(delay));
}

void DemoAssistant::onTextMessage(const QString& text) {
    // Text that isn't a JSON object becomes an empty object, whose empty type matches no branch,
    // so it is ignored. The type is compared without regard to case, the command exactly.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value(QLatin1String("type")).toString().toUpper();
    const QJsonObject payload = frame.value(QLatin1String("payload")).toObject();
    if (type == QLatin1String("TOKEN")) {
        // The token itself is a secret: it is kept, never printed.
        m_hasToken = !payload.value(QLatin1String("token")).toString().isEmpty();
        log(QStringLiteral("token received (seq=%1, expires_at=%2)")
                .arg(frame.value(QLatin1String("seq")).toInteger())
                .arg(payload.value(QLatin1String("expires_at")).toInteger()));
        // Repeats the status without the validation error. It is held back while stopping, so that
        // RUNNING can't follow STOPPING.
        if (!m_options.silent && !m_stopping)
            enqueueStatus(QStringLiteral("RUNNING"));
    } else if (type == QLatin1String("COMMAND") &&
               payload.value(QLatin1String("command")).toString() == QLatin1String("STOP")) {
        // A repeated STOP must not get further: clearing the queue again could drop a STOPPED
        // frame that is still waiting.
        if (m_stopping)
            return;
        m_stopping = true;
        const QString reason = payload.value(QLatin1String("reason")).toString();
        log(QStringLiteral("STOP received (reason=%1, source=%2)")
                .arg(reason, payload.value(QLatin1String("source")).toString()));
        // Stopping the heartbeat and emptying the queue first makes STOPPING and STOPPED the last
        // frames on the link.
        m_heartbeat.stop();
        m_queue.clear();
        enqueueStatus(QStringLiteral("STOPPING"));
        enqueueStatus(QStringLiteral("STOPPED"), std::nullopt,
                      reason.isEmpty() ? QStringLiteral("STOP_COMMAND") : reason);
        finishWhenFlushed(0);
    }
}

void DemoAssistant::enqueueStatus(const QString& state, std::optional<int> validateErrorCode,
                                  const QString& reason) {
    const qint64 now = nowMs();
    // The duration is in whole seconds, rounded down, so 2500 ms is sent as 2; the other times are
    // in milliseconds.
    QJsonObject payload{{QStringLiteral("assistant_id"), m_options.assistantId},
                        {QStringLiteral("state"), state},
                        {QStringLiteral("session_id"), m_sessionId},
                        {QStringLiteral("start_time"), m_startedAtMs},
                        {QStringLiteral("duration"), (now - m_startedAtMs) / 1000},
                        {QStringLiteral("remaining_time"), 0},
                        {QStringLiteral("timestamp"), now},
                        {QStringLiteral("process_id"), QCoreApplication::applicationPid()}};
    if (validateErrorCode) {
        payload.insert(QStringLiteral("validate_result"),
                       QJsonObject{{QStringLiteral("error"),
                                    QJsonObject{{QStringLiteral("code"), *validateErrorCode}}}});
    }
    if (!reason.isEmpty())
        payload.insert(QStringLiteral("reason"), reason);
    // In silent mode the first status still goes out and later RUNNING ones are dropped, also
    // after a reconnect, since the flag isn't reset. STOPPING and STOPPED always pass, so a silent
    // assistant still answers a STOP.
    if (m_options.silent && m_sentFirstStatus && state == QLatin1String("RUNNING"))
        return;
    m_sentFirstStatus = true;
    enqueueEnvelope(QStringLiteral("STATUS"), payload);
}

void DemoAssistant::enqueueEnvelope(const QString& type, const QJsonObject& payload) {
    enqueue(QJsonObject{{QStringLiteral("type"), type},
                        {QStringLiteral("timestamp"), nowMs()},
                        {QStringLiteral("assistant_id"), m_options.assistantId},
                        {QStringLiteral("payload"), payload}});
}

void DemoAssistant::enqueue(Outgoing frame) {
    m_queue.enqueue(std::move(frame));
    // A running pacer will call writeNext by itself; otherwise the frame is tried at once.
    if (!m_pacer.isActive())
        writeNext();
}

void DemoAssistant::writeNext() {
    // Without a connection the frames stay queued, and onConnected discards them as stale.
    if (m_queue.isEmpty() || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    // Before the first write the timer isn't valid and there is no wait. With a spacing of 200 ms
    // and 150 ms elapsed, the frame waits another 50.
    const qint64 wait =
        m_sinceLastWrite.isValid() ? m_options.frameSpacingMs - m_sinceLastWrite.elapsed() : 0;
    if (wait > 0) {
        m_pacer.start(static_cast<int>(wait));
        return;
    }
    write(m_queue.dequeue());
    m_sinceLastWrite.start();
    // The pacer is started again only while frames remain. When the queue runs empty and an exit
    // code is set, the socket is closed instead, and onDisconnected emits finished.
    if (!m_queue.isEmpty()) {
        m_pacer.start(m_options.frameSpacingMs);
    } else if (m_exitAfterFlush) {
        log(QStringLiteral("closing link"));
        m_socket.close();
    }
}

void DemoAssistant::write(const Outgoing& frame) {
    if (const auto* raw = std::get_if<QString>(&frame)) {
        m_socket.sendTextMessage(*raw);
        return;
    }
    QJsonObject envelope = std::get<QJsonObject>(frame);
    // The number is assigned on sending, not on queueing. Frames cleared from the queue therefore
    // leave no gaps, and numbers rise in sending order even when the flood overtakes queued
    // frames.
    if (!m_options.noSeq)
        envelope.insert(QStringLiteral("seq"), ++m_seq);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

void DemoAssistant::sendMalformedFrames() {
    QString deep =
        QStringLiteral("{\"type\":\"HEARTBEAT\",\"timestamp\":1,\"assistant_id\":\"%1\",\"payload\":")
            .arg(m_options.assistantId);
    // Twelve nested objects inside the envelope's own brace need the 13 closing braces added
    // below. The result is valid JSON that is merely deep.
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("{\"a\":");
    deep += QStringLiteral("1") + QString(13, QLatin1Char('}'));
    // These are queued as plain strings, which write sends unchanged and without a sequence
    // number. They are, in order, broken JSON, an array instead of an object, a status without a
    // payload and the deep heartbeat.
    enqueue(QStringLiteral("{not json"));
    enqueue(QStringLiteral("[1,2,3]"));
    enqueue(QStringLiteral("{\"type\":\"STATUS\",\"assistant_id\":\"%1\"}").arg(m_options.assistantId));
    enqueue(deep);
}

void DemoAssistant::sendFlood() {
    // Deliberately ignores the pacing: twenty heartbeats back to back.
    for (int i = 0; i < 20; ++i) {
        write(QJsonObject{{QStringLiteral("type"), QStringLiteral("HEARTBEAT")},
                          {QStringLiteral("timestamp"), nowMs()},
                          {QStringLiteral("assistant_id"), m_options.assistantId}});
    }
    // Restarts the spacing from the end of the flood, so the next queued frame is paced again.
    m_sinceLastWrite.start();
}

void DemoAssistant::finishWhenFlushed(int exitCode) {
    // Must be set before writeNext runs, because that method looks at it right after sending the
    // last frame. If the pacer is running, its timeout makes the call instead.
    m_exitAfterFlush = exitCode;
    if (!m_pacer.isActive())
        writeNext();
}
