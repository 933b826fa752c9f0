#pragma once

#include "devserver/HttpExchange.h"

#include <QAbstractHttpServer>
#include <QPointer>

#include <functional>

class QTcpSocket;

namespace tarnwick::devserver {

// The HTTPS front of the server: parses requests with Qt HTTP Server and hands them to one callback
// together with the socket, which the callback answers with `send` (now or later) or drops.
class HttpsListener : public QAbstractHttpServer {
    Q_OBJECT

public:
    using RequestCallback = std::function<void(const HttpRequest&, QTcpSocket*)>;

    explicit HttpsListener(RequestCallback callback, QObject* parent = nullptr);

    // Writes the reply; file bodies are streamed in chunks as the socket drains, never loaded whole.
    static void send(QTcpSocket* socket, const HttpReply& reply, bool closeAfter = false);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    RequestCallback m_callback;
};

} // namespace tarnwick::devserver
