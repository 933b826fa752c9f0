#pragma once

#include "DemoOptions.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QQueue>
#include <QTimer>
#include <QWebSocket>
#include <variant>

// A stand-in for a real assistant program: connects to the client's link, reports its state with its
// process id, heartbeats, asks for its token through a validation error 2001, obeys STOP and reconnects
// with a back-off when the link drops. It writes every frame itself.
class DemoAssistant : public QObject {
    Q_OBJECT
public:
    explicit DemoAssistant(DemoOptions options, QObject* parent = nullptr);
    void start();

signals:
    void finished(int exitCode);

private:
    // A frame waiting for its turn: an envelope (seq is added when it is written) or raw text.
    using Outgoing = std::variant<QJsonObject, QString>;

    void connectToLink();
    void onConnected();
    void onDisconnected();
    void onTextMessage(const QString& text);
    void enqueue(Outgoing frame);
    void enqueueEnvelope(const QString& type, const QJsonObject& payload);
    void enqueueStatus(const QString& state, std::optional<int> validateErrorCode = std::nullopt,
                       const QString& reason = {});
    void writeNext();
    void write(const Outgoing& frame);
    void sendFlood();
    void sendMalformedFrames();
    void scheduleReconnect();
    void finishWhenFlushed(int exitCode);
    void log(const QString& line) const;

    DemoOptions m_options;
    QWebSocket m_socket;
    QTimer m_heartbeat;
    QTimer m_pacer;
    QTimer m_reconnect;
    QQueue<Outgoing> m_queue;
    QElapsedTimer m_sinceLastWrite;
    qint64 m_seq = 0;
    qint64 m_startedAtMs = 0;
    QString m_sessionId;
    bool m_hasToken = false;
    bool m_stopping = false;
    bool m_sentFirstStatus = false;
    int m_failedAttempts = 0;
    std::optional<int> m_exitAfterFlush;
};
