/*
 * Accepts loopback connections, answers CONNECT and relays bytes both ways through queues in which
 * each chunk carries a release time; delay, throttling, holding and cutting take effect there.
 * Sockets feed the queues through take(), and pump() empties them through release(), driven by
 * socket events and, while bytes wait, by a short timer. A tunnel goes from reading the head,
 * through connecting upstream and a pending answer, to established, and relays nothing before that
 * last state. The proxy hands out faults and keeps the counts; tunnels delete themselves, so it
 * holds them through QPointer.
 */
#include "faultproxy/FaultProxy.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace tarnwick::faultproxy {

namespace {
// Bytes a direction may hold before it stops reading its source, so a slow tunnel slows the sender down
// (TCP flow control) instead of buffering the whole transfer here.
constexpr qint64 kHeldLimit = 256 * 1024;
constexpr qint64 kSocketBuffer = 64 * 1024;
constexpr int kPumpIntervalMs = 5;
constexpr qsizetype kMaxHead = 8 * 1024;

// The host is parsed, not resolved: only localhost or a literal loopback address passes, and any
// other name gives a null address and is refused. Brackets are removed so that [::1] parses.
bool isLoopbackTarget(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}
} // namespace

// One client connection: the CONNECT head, then two directions of bytes, each delayed, throttled, held
// or cut as its faults say.
class Tunnel final : public QObject {
public:
    Tunnel(FaultProxy& proxy, QTcpSocket* client, Faults faults)
        : QObject(&proxy)
        , m_proxy(proxy)
        , m_client(client)
        , m_faults(faults) {
        client->setParent(this);
        client->setReadBufferSize(kSocketBuffer);
        m_pump.setInterval(kPumpIntervalMs);
        connect(&m_pump, &QTimer::timeout, this, &Tunnel::pump);
        connect(client, &QTcpSocket::readyRead, this, &Tunnel::readClient);
        connect(client, &QTcpSocket::disconnected, this, [this] {
            m_clientGone = true;
            pump();
        });
        // m_closed is set before abort() because abort() can emit disconnected at once, and pump()
        // must then find the tunnel closed. Deletion is deferred, since the constructor is still
        // running and the caller stores the pointer.
        if (m_faults.refuse) {
            m_closed = true;
            client->abort();
            deleteLater();
        }
    }

    void setFaults(const Faults& faults) {
        m_faults = faults;
        // A network that refuses has no open connections either.
        if (m_faults.refuse) {
            close();
            return;
        }
        // The cut-after count starts afresh with every change of faults, even one that alters only
        // the latency.
        m_down.counted = 0;
        if (!m_faults.stall && m_pendingAnswer)
            answer();
        pump();
    }

    void cut() {
        if (m_closed)
            return;
        m_proxy.noteCut();
        close();
    }

    bool isOpen() const { return !m_closed; }

private:
    struct Direction {
        std::deque<std::pair<qint64, QByteArray>> chunks; // (release time, bytes)
        qint64 held = 0;
        double credit = 0;
        qint64 refilledAt = -1;
        qint64 counted = 0; // bytes released since the faults were set (towards the client only)
    };

    void readClient() {
        if (m_closed)
            return;
        // With none of the three set, the head is still being read. It may arrive in pieces, so
        // m_head collects them until the blank line; 8192 bytes without one are answered with 400.
        if (!m_established && !m_pendingAnswer && !m_upstream) {
            m_head += m_client->read(kMaxHead);
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() >= kMaxHead)
                    refuseWith("400 Bad Request");
                return;
            }
            const QList<QByteArray> line = m_head.left(m_head.indexOf("\r\n")).split(' ');
            // Bytes after the blank line already belong to the tunnel and must be kept, as the
            // socket will not deliver them again.
            QByteArray early = m_head.mid(end + 4);
            m_head.clear();
            if (line.size() < 2 || line.at(0) != "CONNECT")
                return refuseWith("405 Method Not Allowed");
            const QString target = QString::fromLatin1(line.at(1));
            // The last colon is used so that an IPv6 literal works: [::1]:8443 splits into [::1]
            // and 8443. A missing colon, an empty host, or a port that is zero or above 65535 ends
            // in 403.
            const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
            bool portOk = false;
            const quint16 port = colon > 0 ? target.mid(colon + 1).toUShort(&portOk) : 0;
            if (!portOk || port == 0 || !isLoopbackTarget(target.left(colon)))
                return refuseWith("403 Forbidden");
            emit m_proxy.tunnelRequested(target);
            open(port, std::move(early));
            return;
        }
        take(m_up, *m_client);
        pump();
    }

    void refuseWith(const char* status) {
        m_client->write(QByteArray("HTTP/1.1 ") + status +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        close();
    }

    void open(quint16 port, QByteArray early) {
        m_upstream = new QTcpSocket(this);
        m_upstream->setProxy(QNetworkProxy::NoProxy);
        m_upstream->setReadBufferSize(kSocketBuffer);
        if (!early.isEmpty()) {
            m_up.chunks.emplace_back(m_proxy.elapsedMs() + m_faults.latencyMs, early);
            m_up.held += early.size();
        }
        connect(m_upstream, &QTcpSocket::connected, this, [this] {
            m_pendingAnswer = true;
            if (!m_faults.stall)
                answer();
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            take(m_down, *m_upstream);
            pump();
        });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            m_upstreamGone = true;
            pump();
        });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            // Qt also reports an error when the peer closes an open connection, so 502 is kept for
            // failures before the connection was made.
            if (!m_established && !m_pendingAnswer)
                refuseWith("502 Bad Gateway");
        });
        m_upstream->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    // The CONNECT answer goes the way every byte towards the client goes (delayed, throttled).
    void answer() {
        m_pendingAnswer = false;
        m_established = true;
        const QByteArray head("HTTP/1.1 200 Connection established\r\n\r\n");
        m_down.chunks.emplace_front(m_proxy.elapsedMs() + m_faults.latencyMs, head);
        m_down.held += head.size();
        // The answer's 39 bytes are counted below zero, so passing them on brings the count back
        // to 0 and a cut after 1000 falls at 1000 server bytes.
        m_down.counted -= head.size(); // the answer is the proxy's, not the server's
        // Bytes the client sent while the connection was being made stayed in its socket, because
        // take() ignores them until the tunnel is established.
        take(m_up, *m_client);
        pump();
    }

    void take(Direction& direction, QTcpSocket& from) {
        if (m_closed || !m_established)
            return;
        while (direction.held < kHeldLimit && from.bytesAvailable() > 0) {
            QByteArray bytes = from.read(kHeldLimit - direction.held);
            if (bytes.isEmpty())
                break;
            direction.held += bytes.size();
            direction.chunks.emplace_back(m_proxy.elapsedMs() + m_faults.latencyMs, std::move(bytes));
        }
    }

    // Releases what is due in each direction; returns false when the tunnel was cut.
    bool release(Direction& direction, QTcpSocket* to, bool towardsClient) {
        const qint64 now = m_proxy.elapsedMs();
        // Credit grows with time: at 100000 bytes/s a 5 ms tick adds 500 bytes, capped at 5001, so
        // an idle spell allows a burst of about 50 ms. The extra 1 in the cap lets a rate below 20
        // bytes/s still reach a whole byte. The first call only starts the clock.
        if (m_faults.bytesPerSecond > 0) {
            if (direction.refilledAt >= 0)
                direction.credit =
                    std::min<double>(direction.credit + double(m_faults.bytesPerSecond) *
                                                            double(now - direction.refilledAt) / 1000.0,
                                     double(m_faults.bytesPerSecond) / 20.0 + 1.0);
            direction.refilledAt = now;
        }
        // Only the front chunk is looked at, so order holds even when the latency drops and later
        // chunks carry earlier times.
        while (!direction.chunks.empty() && direction.chunks.front().first <= now) {
            if (to && to->bytesToWrite() > kHeldLimit)
                break;
            QByteArray& bytes = direction.chunks.front().second;
            qint64 allowed = bytes.size();
            if (m_faults.bytesPerSecond > 0)
                allowed = std::min<qint64>(allowed, qint64(direction.credit));
            const bool cutting = towardsClient && m_faults.cutAfterBytes >= 0 &&
                                 direction.counted + allowed >= m_faults.cutAfterBytes;
            // With a cut at 1000, 600 already counted and 700 due, 400 go out and the tunnel ends.
            if (cutting)
                allowed = std::max<qint64>(0, m_faults.cutAfterBytes - direction.counted);
            if (allowed > 0 && to) {
                to->write(bytes.left(allowed));
                direction.held -= allowed;
                direction.counted += allowed;
                if (m_faults.bytesPerSecond > 0)
                    direction.credit -= double(allowed);
                bytes.remove(0, allowed);
                if (bytes.isEmpty())
                    direction.chunks.pop_front();
            }
            if (cutting) {
                cut();
                return false;
            }
            if (allowed == 0)
                break;
        }
        return true;
    }

    void pump() {
        if (m_closed)
            return;
        if (!m_faults.stall && m_established) {
            if (!release(m_down, m_client, true) || !release(m_up, m_upstream, false))
                return;
            // Releasing made room, so the sockets are read again here; readyRead is not repeated
            // for bytes already reported.
            if (m_upstream)
                take(m_down, *m_upstream);
            take(m_up, *m_client);
        }
        const bool downDone = m_down.chunks.empty();
        const bool upDone = m_up.chunks.empty();
        // A side that left ends the tunnel once what it sent has been passed on.
        if ((m_upstreamGone && downDone && (!m_upstream || m_upstream->bytesAvailable() == 0)) ||
            (m_clientGone && upDone)) {
            close();
            return;
        }
        const bool waiting = !downDone || !upDone;
        // Due times and credit advance without a socket event, so the timer runs while bytes wait.
        // Under a stall it would do nothing, and setFaults() pumps when the stall ends.
        if (waiting && !m_faults.stall && !m_pump.isActive())
            m_pump.start();
        else if ((!waiting || m_faults.stall) && m_pump.isActive())
            m_pump.stop();
    }

    void close() {
        if (m_closed)
            return;
        // Set first: abort() and disconnectFromHost() can emit disconnected at once, which enters
        // pump() again.
        m_closed = true;
        m_pump.stop();
        if (m_upstream)
            m_upstream->abort();
        m_client->disconnectFromHost();
        deleteLater();
    }

    FaultProxy& m_proxy;
    QTcpSocket* m_client;
    QTcpSocket* m_upstream = nullptr;
    Faults m_faults;
    QByteArray m_head;
    Direction m_up;
    Direction m_down;
    QTimer m_pump;
    bool m_pendingAnswer = false;
    bool m_established = false;
    bool m_clientGone = false;
    bool m_upstreamGone = false;
    bool m_closed = false;
};

FaultProxy::FaultProxy(QObject* parent)
    : QObject(parent) {
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::accept);
}

FaultProxy::~FaultProxy() = default;

bool FaultProxy::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FaultProxy::setFaults(const Faults& faults) {
    m_faults = faults;
    // Tunnels may close during this loop, but their deletion waits for the event loop, so the
    // pointers stay valid here.
    for (const QPointer<Tunnel>& tunnel : std::as_const(m_tunnels))
        if (tunnel && tunnel->isOpen())
            tunnel->setFaults(faults);
}

void FaultProxy::setFaultsForNext(int count, const Faults& faults) {
    for (int i = 0; i < count; ++i)
        m_next.append(faults);
}

void FaultProxy::cutOpenTunnels() {
    for (const QPointer<Tunnel>& tunnel : std::as_const(m_tunnels))
        if (tunnel)
            tunnel->cut();
}

void FaultProxy::recover() {
    // Faults queued for coming tunnels go too; setFaults() alone leaves them waiting.
    m_next.clear();
    setFaults({});
}

int FaultProxy::openTunnels() const {
    int open = 0;
    for (const QPointer<Tunnel>& tunnel : m_tunnels)
        open += tunnel && tunnel->isOpen() ? 1 : 0;
    return open;
}

void FaultProxy::accept() {
    // Deleted tunnels have turned into null pointers; they are dropped here so the list does not
    // grow with each connection.
    m_tunnels.removeAll(QPointer<Tunnel>());
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        ++m_opened;
        const Faults faults = m_next.isEmpty() ? m_faults : m_next.takeFirst();
        m_tunnels.append(new Tunnel(*this, client, faults));
    }
}

void FaultProxy::noteCut() {
    ++m_cut;
    emit tunnelCut();
}

} // namespace tarnwick::faultproxy
