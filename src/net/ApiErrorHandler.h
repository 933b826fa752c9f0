#pragma once

#include "core/Failure.h"
#include "net/TransportError.h"

#include <optional>

namespace tarnwick {

// Maps transport errors to the failures the user sees.
class ApiErrorHandler {
public:
    static Failure handleTransportError(const TransportError& error);
    // "服务器繁忙，请稍后重试" for a 502, 503 or 504 answer (the server or its gateway is overloaded or
    // restarting), nothing for any other status.
    static std::optional<Failure> busyServer(int httpStatus);
    // The text for a failure of the proxy `proxy` ("host:port").
    static QString proxyFailureText(const QString& proxy, ProxyProblem problem);
};

} // namespace tarnwick
