#pragma once

#include <QtGlobal>

namespace tarnwick {

// Every duration of the HTTP client. Tests shrink them.
struct ApiTimings {
    // Proactive token refresh period (55 minutes).
    qint64 refreshPeriodMs = 3300LL * 1000;
    // Until the (TLS) connection stands.
    qint64 connectTimeoutMs = 15000;
    // While the request is being sent, measured between progress steps.
    qint64 sendTimeoutMs = 15000;
    // The idle time-out: while waiting for and reading the reply, measured between progress steps, so a
    // connection that stops delivering bytes ends here, however long the answer is.
    qint64 receiveTimeoutMs = 15000;
    // A 502, 503 or 504 answer to a request that may be sent again (GET, or one carrying an idempotency
    // key) is retried this often, after a pause that starts here and doubles; a Retry-After of the server
    // is honoured up to the cap.
    int busyRetries = 3;
    qint64 busyBackoffMs = 500;
    qint64 retryAfterCapMs = 10000;
    // While the server cannot be reached, it is checked again after a pause that starts here and doubles
    // up to the maximum (sooner when the system reports the network back).
    qint64 offlineProbeFirstMs = 1000;
    qint64 offlineProbeMaxMs = 30000;
};

} // namespace tarnwick
