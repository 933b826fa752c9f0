/*
 * Keeps one offline flag that request results, probes and system reachability events all drive
 * through goOffline() and goOnline(). Going offline arms a single-shot timer; when it fires,
 * runProbe() asks the server and either ends the outage or arms the timer again with a longer
 * wait. Both transitions return early when the state already holds, so listeners hear about
 * changes only. After stop() no result or probe changes the state.
 */
#include "net/NetworkStatus.h"

#include "core/AppLogger.h"

#include <QNetworkInformation>
#include <QPointer>
#include <utility>

namespace tarnwick {

NetworkStatus::NetworkStatus(ApiTimings timings, Probe probe, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_probe(std::move(probe)) {
    m_probeTimer.setSingleShot(true);
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { runProbe(); });
}

NetworkStatus::~NetworkStatus() {
    m_stopped = true;
}

bool NetworkStatus::isNetworkError(const TransportError& error) {
    switch (error.kind) {
    case TransportErrorKind::ConnectionTimeout:
    case TransportErrorKind::SendTimeout:
    case TransportErrorKind::ReceiveTimeout:
    case TransportErrorKind::ConnectionError:
    case TransportErrorKind::ProxyError:
        return true;
    case TransportErrorKind::BadCertificate:
    case TransportErrorKind::BadResponse:
    case TransportErrorKind::Cancelled:
    case TransportErrorKind::Unknown:
        break;
    }
    return false;
}

void NetworkStatus::noteResult(const TransportResult& result) {
    if (m_stopped)
        return;
    if (result.isReply())
        goOnline();
    else if (isNetworkError(result.error()))
        goOffline();
}

void NetworkStatus::stop() {
    m_stopped = true;
    m_probeTimer.stop();
}

void NetworkStatus::goOffline() {
    if (m_offline)
        return;
    // Must be set before scheduleProbe(), which does nothing while the client counts as online.
    m_offline = true;
    m_nextWaitMs = m_timings.offlineProbeFirstMs;
    AppLogger::warning(QStringLiteral("[Network] 无法连接服务器，进入离线状态"));
    watchSystemReachability();
    scheduleProbe();
    emit offlineChanged(true);
}

void NetworkStatus::goOnline() {
    if (!m_offline)
        return;
    // Changed before the signals, so listeners that ask isOffline() get the new state;
    // offlineChanged goes out ahead of restored.
    m_offline = false;
    m_probeTimer.stop();
    AppLogger::info(QStringLiteral("[Network] 服务器已恢复连接"));
    emit offlineChanged(false);
    emit restored();
}

void NetworkStatus::scheduleProbe() {
    // While a probe is under way no timer is armed: runProbe() schedules the next one itself once
    // the answer is in.
    if (m_stopped || !m_offline || m_probing)
        return;
    m_probeTimer.start(static_cast<int>(m_nextWaitMs));
    // The wait doubles up to the maximum: with a first wait of 1000 and a maximum of 5000 the
    // pauses are 1000, 2000, 4000, 5000, 5000.
    m_nextWaitMs = std::min(m_nextWaitMs * 2, m_timings.offlineProbeMaxMs);
}

QCoro::Task<void> NetworkStatus::runProbe() {
    if (m_stopped || !m_offline || m_probing || !m_probe)
        co_return;
    // The object can be destroyed while the probe is awaited, so members are read afterwards only
    // if the pointer still holds.
    QPointer<NetworkStatus> self(this);
    m_probing = true;
    const bool answered = co_await m_probe();
    if (!self)
        co_return;
    m_probing = false;
    if (m_stopped)
        co_return;
    // A request may have brought the client online during the probe; both calls then return
    // without effect.
    if (answered)
        goOnline();
    else
        scheduleProbe();
}

void NetworkStatus::watchSystemReachability() {
    // Where the platform offers a reachability backend, its "network is back" cuts the pause short. It is
    // loaded the first time the client goes offline (a plugin and a D-Bus connection): only then is it of
    // use, and a start-up without it is quicker.
    if (std::exchange(m_watchingReachability, true))
        return;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (!m_offline || m_stopped ||
                    reachability == QNetworkInformation::Reachability::Disconnected)
                    return;
                // Starts the growing pause over and replaces the pending timer with an immediate
                // one, so a long wait from earlier failures doesn't delay the check.
                m_nextWaitMs = m_timings.offlineProbeFirstMs;
                m_probeTimer.start(0);
            });
}

} // namespace tarnwick
