#include "devserver/HttpsListener.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QSslSocket>
#include <QTcpSocket>

#include <memory>

namespace tarnwick::devserver {

namespace {

constexpr qint64 kChunkSize = 256 * 1024;
constexpr qint64 kHighWater = 1024 * 1024;

QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

qint64 pendingBytes(QTcpSocket* socket) {
    qint64 pending = socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

// Feeds a file range to the socket whenever its write buffer runs low; owned by the socket.
void streamFile(QTcpSocket* socket, const QString& path, qint64 offset, qint64 length, bool closeAfter) {
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly) || !file->seek(offset)) {
        socket->abort();
        return;
    }
    auto* pump = new QObject(socket);
    auto remaining = std::make_shared<qint64>(length);
    auto feed = [socket, file, remaining, pump, closeAfter]() {
        while (*remaining > 0 && pendingBytes(socket) < kHighWater) {
            const QByteArray chunk = file->read(qMin(kChunkSize, *remaining));
            if (chunk.isEmpty()) {
                socket->abort();
                pump->deleteLater();
                return;
            }
            *remaining -= chunk.size();
            socket->write(chunk);
        }
        if (*remaining == 0) {
            file->close();
            pump->deleteLater();
            if (closeAfter)
                socket->disconnectFromHost();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, pump, feed);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, pump, feed);
    feed();
}

} // namespace

HttpsListener::HttpsListener(RequestCallback callback, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_callback(std::move(callback)) {}

void HttpsListener::send(QTcpSocket* socket, const HttpReply& reply, bool closeAfter) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    closeAfter = closeAfter || reply.unsized;
    const bool streamed = !reply.filePath.isEmpty();
    const qint64 length = streamed ? reply.fileLength : reply.body.size();
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.unsized)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& [key, value] : reply.headers)
        head += key + ": " + value + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    // A cut body announces its whole length, sends the first bytes and closes once they are flushed.
    const bool cut = reply.cutAfter >= 0 && reply.cutAfter < length;
    const qint64 bodyLength = cut ? reply.cutAfter : length;
    closeAfter = closeAfter || cut;
    if (reply.headOnly || bodyLength == 0) {
        if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    if (streamed) {
        streamFile(socket, reply.filePath, reply.fileOffset, bodyLength, closeAfter);
        return;
    }
    socket->write(cut ? reply.body.left(bodyLength) : reply.body);
    if (closeAfter)
        socket->disconnectFromHost();
}

bool HttpsListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    HttpRequest parsed;
    parsed.method = methodName(request.method());
    parsed.path = request.url().path(QUrl::FullyEncoded);
    parsed.query = request.query();
    parsed.headers = request.headers();
    parsed.body = request.body();
    parsed.remoteAddress = request.remoteAddress();
    m_callback(parsed, socket);
    return true;
}

void HttpsListener::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    HttpReply reply;
    reply.status = 404;
    reply.body = R"({"code":404,"message":"Not Found","data":null})";
    send(socket, reply);
}

} // namespace tarnwick::devserver
