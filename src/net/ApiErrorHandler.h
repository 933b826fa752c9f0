#pragma once

#include "core/Failure.h"
#include "net/TransportError.h"

namespace tarnwick {

// Maps transport errors to the failures the user sees.
class ApiErrorHandler {
public:
    static Failure handleTransportError(const TransportError& error);
    // The text for a failure of the proxy `proxy` ("host:port").
    static QString proxyFailureText(const QString& proxy, ProxyProblem problem);
};

} // namespace tarnwick
