#pragma once

#include "devserver/HttpExchange.h"

#include <QAbstractHttpServer>
#include <QPointer>

#include <functional>

class QSslSocket;
class QTcpSocket;

namespace tarnwick::devserver {

// How much a request may send, and how long it may take to send it.
struct RequestLimits {
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    // The screenshot upload carries up to 10 MiB of image in a multipart body.
    qint64 maxUploadBodyBytes = 11 * 1024 * 1024;
    QString uploadPath = QStringLiteral("/api/v1/feedback/upload");
    // From the first byte of a request to the last byte of its body.
    int requestTimeoutMs = 30000;
};

// The HTTPS front of the server: parses requests with Qt HTTP Server and hands them to one callback
// together with the socket, which the callback answers with `send` (now or later) or drops.
//
// Qt HTTP Server buffers a whole body before anyone sees the request, so every connection is watched
// from its first decrypted byte on: a declared body above the limit is answered 413, a chunked body 411,
// an endless head 431, a request not complete within the time-out 408; the connection is then closed
// and whatever else arrives is discarded unread.
class HttpsListener : public QAbstractHttpServer {
    Q_OBJECT

public:
    using RequestCallback = std::function<void(const HttpRequest&, QTcpSocket*)>;

    explicit HttpsListener(RequestCallback callback, RequestLimits limits = {}, QObject* parent = nullptr);

    // Listens like QAbstractHttpServer::listen and puts the request limits on every connection.
    quint16 listenWithLimits(const QHostAddress& address, quint16 port);

    // Writes the reply; file bodies are streamed in chunks as the socket drains, never loaded whole.
    static void send(QTcpSocket* socket, const HttpReply& reply, bool closeAfter = false);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void watch(QSslSocket* socket);

    RequestCallback m_callback;
    RequestLimits m_limits;
};

} // namespace tarnwick::devserver
