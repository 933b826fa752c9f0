#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

namespace tarnwick::faultproxy {

// What a tunnel suffers. The defaults forward everything at once.
struct Faults {
    // Added to every chunk, in each direction.
    int latencyMs = 0;
    // Per tunnel and direction; 0 = unlimited.
    qint64 bytesPerSecond = 0;
    // >= 0: the tunnel is cut once it has carried this many bytes towards the client (counted from the
    // moment the faults were set).
    qint64 cutAfterBytes = -1;
    // Accept, then never forward anything: a new connection gets no answer to its CONNECT, an open
    // tunnel holds everything it receives.
    bool stall = false;
    // New connections are reset at once and open tunnels closed, as when the way to the server is gone.
    bool refuse = false;

    bool isNone() const { return *this == Faults{}; }
    friend bool operator==(const Faults&, const Faults&) = default;
};

class Tunnel;

// An HTTP CONNECT proxy on 127.0.0.1 that injects network faults, for tests and for running the client by
// hand. It reaches loopback targets only ("localhost" or a 127.0.0.0/8 address); every other target is
// refused. Faults apply per tunnel: the standing ones (`setFaults`, also to the tunnels already open)
// or those of the next few tunnels (`setFaultsForNext`).
class FaultProxy : public QObject {
    Q_OBJECT
public:
    explicit FaultProxy(QObject* parent = nullptr);
    ~FaultProxy() override;

    // Listens on 127.0.0.1; 0 = a free port.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }

    // From now on, for new tunnels and the open ones alike.
    void setFaults(const Faults& faults);
    // The next `count` new tunnels get `faults` instead of the standing ones.
    void setFaultsForNext(int count, const Faults& faults);
    // Cuts every open tunnel now.
    void cutOpenTunnels();
    // No faults from now on; stalled tunnels forward what they held.
    void recover();

    Faults faults() const { return m_faults; }
    int tunnelsOpened() const { return m_opened; }
    int tunnelsCut() const { return m_cut; }
    int openTunnels() const;

    // Milliseconds since the proxy was made (the clock of every delay).
    qint64 elapsedMs() const { return m_clock.elapsed(); }

signals:
    // A client asked for a tunnel to `target` ("host:port").
    void tunnelRequested(const QString& target);
    void tunnelCut();

private:
    friend class Tunnel;
    void accept();
    void noteCut();

    QTcpServer m_server;
    QElapsedTimer m_clock;
    Faults m_faults;
    QList<Faults> m_next;
    QList<QPointer<Tunnel>> m_tunnels;
    int m_opened = 0;
    int m_cut = 0;
};

} // namespace tarnwick::faultproxy
