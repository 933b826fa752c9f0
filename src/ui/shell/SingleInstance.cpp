/*
 * Lets the first process own a named local socket and turns a later launch's message into
 * activationRequested. tryAcquire() probes the name as a client first and only then listens,
 * because removing the name before the probe could cut off a running client.
 */
#include "ui/shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace tarnwick {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
}

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() {
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    const QByteArray digest =
        QCryptographicHash::hash(user.toUtf8() + QByteArrayLiteral("@tarnwick"), QCryptographicHash::Sha256)
            .toHex();
    // Sixteen hex digits of the hash keep the name short and free of odd characters, whatever the
    // user name holds.
    return QStringLiteral("tarnwick-") + QString::fromLatin1(digest.left(16));
}

bool SingleInstance::tryAcquire(int connectTimeoutMs) {
    if (m_server)
        return true;
    {
        QLocalSocket probe;
        probe.connectToServer(m_key);
        if (probe.waitForConnected(connectTimeoutMs)) {
            probe.write(kActivate);
            probe.waitForBytesWritten(connectTimeoutMs);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answered: a name left behind by a crashed client is taken over.
    QLocalServer::removeServer(m_key);
    auto* server = new QLocalServer(this);
    // Limits the socket to the same user; it has to be set before listen() creates the socket.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_key)) {
        delete server;
        return true;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several queued connections, so the queue is emptied.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                if (socket->readAll().contains("activate"))
                    emit activationRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            // Bytes that arrived before readyRead was connected may raise no further signal, so
            // they are read here.
            if (socket->bytesAvailable() > 0)
                read();
        }
    });
    return true;
}

} // namespace tarnwick
