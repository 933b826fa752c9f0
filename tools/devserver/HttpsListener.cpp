/*
 * Turns Qt HTTP Server requests into HttpRequest values for one callback and writes HttpReply
 * values back to the socket by hand. On a TLS server, a RequestGuard attached at the start of the
 * handshake peeks at the incoming bytes before Qt's reader and answers requests that are too slow,
 * too large or badly framed itself. Accepted requests reach handleRequest, whose callback answers
 * on the same socket. Refusals and ordinary answers share send, which hands file bodies to
 * streamFile so that a large file isn't held in memory.
 */
#include "devserver/HttpsListener.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tarnwick::devserver {

namespace {

constexpr qint64 kChunkSize = 256 * 1024;
// The mark is tested before each chunk, so it can be passed by one chunk: with just under 1 MiB
// pending, another 256 KiB may still be added.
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
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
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

// A TLS socket holds plain bytes not yet encrypted and encrypted bytes not yet sent; counting the
// first alone would let the second grow past the high-water mark.
qint64 pendingBytes(QTcpSocket* socket) {
    qint64 pending = socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

// Feeds a file range to the socket whenever its write buffer runs low; owned by the socket.
void streamFile(QTcpSocket* socket, const QString& path, qint64 offset, qint64 length, bool closeAfter) {
    auto file = std::make_shared<QFile>(path);
    // The head has already been written, so the status can't change any more; dropping the
    // connection is the one way left to report failure.
    if (!file->open(QIODevice::ReadOnly) || !file->seek(offset)) {
        socket->abort();
        return;
    }
    // Context object of both signal connections: deleting it ends them and releases their hold on
    // the file and the counter, while the socket lives on for the next request.
    auto* pump = new QObject(socket);
    auto remaining = std::make_shared<qint64>(length);
    auto feed = [socket, file, remaining, pump, closeAfter]() {
        while (*remaining > 0 && pendingBytes(socket) < kHighWater) {
            const QByteArray chunk = file->read(qMin(kChunkSize, *remaining));
            // The file ended or failed before the announced length was reached. Closing normally
            // or keeping the connection would leave the client waiting or misreading the next
            // answer as body.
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
    // Fills the buffer at once; later rounds run as the socket reports written bytes.
    feed();
}

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// Follows one connection's byte stream request by request (head, then as many body bytes as it
// declares) without consuming it; Qt HTTP Server reads the same bytes right after. Owned by the socket.
class RequestGuard : public QObject {
public:
    RequestGuard(QSslSocket* socket, const RequestLimits& limits)
        : QObject(socket)
        , m_socket(socket)
        , m_limits(limits) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
                [this] { refuse(408, R"({"code":408,"message":"请求超时","data":null})"); });
    }

    // Runs before Qt HTTP Server's own reader for the same bytes.
    void onReadyRead() {
        // Once refused, a connection stays refused: later bytes are dropped here so that Qt's
        // reader finds nothing to parse.
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        // Every available byte counts as new, so the reader behind this one has to drain the
        // socket each time; bytes left over would be counted twice.
        const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        while (at < fresh.size() && !m_refused) {
            if (m_bodyLeft > 0) {
                const qint64 take = qMin<qint64>(m_bodyLeft, fresh.size() - at);
                m_bodyLeft -= take;
                at += take;
                if (m_bodyLeft == 0)
                    m_deadline.stop();
                continue;
            }
            // The clock starts with the first byte of a head and isn't restarted by later ones, so
            // a trickling client still runs out of time. A connection idle between requests has no
            // deadline.
            if (m_head.isEmpty())
                m_deadline.start(m_limits.requestTimeoutMs);
            const qsizetype before = m_head.size();
            // Leaves room for the four terminator bytes after a head of the full size. A longer
            // head is refused below, so the room never reaches zero.
            const qsizetype take = qMin<qsizetype>(kMaxHeadBytes + 4 - before, fresh.size() - at);
            m_head += fresh.mid(at, take);
            // Steps back three bytes because the terminator may be split between reads: with 100
            // bytes held, ending in CR LF CR, the search starts at 97 and finds it there once the
            // LF arrives.
            const qsizetype end = m_head.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
            if (end < 0) {
                at += take;
                if (m_head.size() > kMaxHeadBytes)
                    refuse(431, R"({"code":431,"message":"请求头过大","data":null})");
                continue;
            }
            // Counts just the bytes taken from this read: in that example 97 + 4 - 100 = 1. What
            // follows is body or the next pipelined request.
            at += end + 4 - before;
            startBody(m_head.left(end));
            m_head.clear();
        }
        if (m_refused)
            m_socket->readAll();
    }

private:
    void startBody(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        // "POST /a?x=1 HTTP/1.1" gives "/a"; a malformed request line gives an empty path instead
        // of failing.
        const QByteArray path = lines.value(0).split(' ').value(1).split('?').value(0);
        qint64 length = 0;
        bool lengthSeen = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at LF leaves a CR at the end of the line, which trimming removes.
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A chunked body has no length up front, so its end couldn't be found by counting.
            if (name == "transfer-encoding" && value.toLower() != "identity") {
                refuse(411, R"({"code":411,"message":"请求需要 Content-Length","data":null})");
                return;
            }
            if (name == "content-length") {
                // A second length leaves the body's end in doubt (request smuggling), and Qt HTTP
                // Server's parser gives up on it without answering: refuse it here, equal or not.
                if (lengthSeen) {
                    refuse(400, R"({"code":400,"message":"Content-Length 重复","data":null})");
                    return;
                }
                lengthSeen = true;
                bool ok = false;
                // Text that is empty, not a number or too large for 64 bits clears ok.
                length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    refuse(400, R"({"code":400,"message":"Content-Length 无效","data":null})");
                    return;
                }
            }
        }
        // The path is compared as sent, without percent-decoding, so a differently encoded
        // spelling gets the ordinary limit. A length equal to the limit passes.
        const qint64 limit = QString::fromLatin1(path) == m_limits.uploadPath ? m_limits.maxUploadBodyBytes
                                                                              : m_limits.maxBodyBytes;
        if (length > limit) {
            refuse(413, R"({"code":413,"message":"请求体过大","data":null})");
            return;
        }
        // With a body to come the deadline keeps running, so head and body share one time
        // allowance.
        m_bodyLeft = length;
        if (m_bodyLeft == 0)
            m_deadline.stop();
    }

    // Answers and closes, since the position of the next request in the stream is no longer known.
    void refuse(int status, const QByteArray& body) {
        m_refused = true;
        m_deadline.stop();
        HttpReply reply;
        reply.status = status;
        reply.contentType = "application/json";
        reply.body = body;
        HttpsListener::send(m_socket, reply, true);
        m_socket->readAll();
    }

    QSslSocket* m_socket;
    RequestLimits m_limits;
    QTimer m_deadline;
    // Empty between requests, which is how the start of a new head is recognised.
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    bool m_refused = false;
};

} // namespace

HttpsListener::HttpsListener(RequestCallback callback, RequestLimits limits, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_callback(std::move(callback))
    , m_limits(std::move(limits)) {}

quint16 HttpsListener::listenWithLimits(const QHostAddress& address, quint16 port) {
    const quint16 bound = listen(address, port);
    // The list includes servers from earlier calls; the unique connection keeps them from getting
    // a second guard per socket.
    for (QTcpServer* server : servers()) {
        // The socket exists here, before Qt HTTP Server connects its reader to it.
        if (auto* ssl = qobject_cast<QSslServer*>(server))
            connect(ssl, &QSslServer::startedEncryptionHandshake, this, &HttpsListener::watch,
                    Qt::UniqueConnection);
    }
    return bound;
}

void HttpsListener::watch(QSslSocket* socket) {
    auto* guard = new RequestGuard(socket, m_limits);
    // Slots run in the order they were connected, so connecting before Qt's reader does is what
    // puts the guard first.
    connect(socket, &QSslSocket::readyRead, guard, &RequestGuard::onReadyRead);
}

void HttpsListener::send(QTcpSocket* socket, const HttpReply& reply, bool closeAfter) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Without a Content-Length, the end of the connection is what marks the end of the body.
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
    // With a length of 1000 and cutAfter 300, the head announces 1000 and 300 bytes follow. A
    // cutAfter of 1000 or more changes nothing; 0 sends the head alone and closes.
    const qint64 bodyLength = cut ? reply.cutAfter : length;
    closeAfter = closeAfter || cut;
    if (reply.headOnly || bodyLength == 0) {
        if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    if (streamed) {
        // The body is still being sent when this returns, so closing is left to streamFile.
        streamFile(socket, reply.filePath, reply.fileOffset, bodyLength, closeAfter);
        return;
    }
    socket->write(cut ? reply.body.left(bodyLength) : reply.body);
    // Disconnecting waits for buffered bytes to go out, so the body isn't lost.
    if (closeAfter)
        socket->disconnectFromHost();
}

bool HttpsListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    HttpRequest parsed;
    parsed.method = methodName(request.method());
    // Keeps the path encoded, so an escaped slash inside a segment stays distinct from a
    // separator.
    parsed.path = request.url().path(QUrl::FullyEncoded);
    parsed.query = request.query();
    parsed.headers = request.headers();
    parsed.body = request.body();
    parsed.remoteAddress = request.remoteAddress();
    m_callback(parsed, socket);
    // Tells Qt the request is taken, whatever the callback did; answering on the socket is the
    // callback's duty.
    return true;
}

void HttpsListener::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    HttpReply reply;
    reply.status = 404;
    reply.body = R"({"code":404,"message":"Not Found","data":null})";
    send(socket, reply);
}

} // namespace tarnwick::devserver
