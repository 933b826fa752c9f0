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
    // While waiting for and reading the reply, measured between progress steps.
    qint64 receiveTimeoutMs = 15000;
};

} // namespace tarnwick
