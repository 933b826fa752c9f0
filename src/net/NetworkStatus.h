#pragma once

#include "net/ApiTimings.h"
#include "net/TransportResult.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

namespace tarnwick {

// Whether the application server can be reached, judged from the answers the client gets. A request
// that fails for network reasons (no connection, a time-out, a proxy that cannot pass it on) makes the
// client offline; from then on the server is checked again with a growing pause, and at once when the
// system reports its network back. Any answer of the server, to a check or to a request, makes the
// client online again and announces `restored`, so that what failed meanwhile is loaded again.
class NetworkStatus : public QObject {
    Q_OBJECT
public:
    // `probe` asks the server for anything and tells whether it answered at all.
    using Probe = std::function<QCoro::Task<bool>()>;

    NetworkStatus(ApiTimings timings, Probe probe, QObject* parent = nullptr);
    ~NetworkStatus() override;

    bool isOffline() const { return m_offline; }
    // What one request ended in. Cancelled requests say nothing about the network.
    void noteResult(const TransportResult& result);
    // Failures of this kind come from the network rather than from the server or the session.
    static bool isNetworkError(const TransportError& error);
    // Stops checking (the client is closing).
    void stop();

signals:
    void offlineChanged(bool offline);
    // The server answers again after an outage.
    void restored();

private:
    void goOffline();
    void goOnline();
    void scheduleProbe();
    QCoro::Task<void> runProbe();
    void watchSystemReachability();

    ApiTimings m_timings;
    Probe m_probe;
    QTimer m_probeTimer;
    qint64 m_nextWaitMs = 0;
    bool m_offline = false;
    bool m_probing = false;
    bool m_stopped = false;
    bool m_watchingReachability = false;
};

} // namespace tarnwick
