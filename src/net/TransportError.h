#pragma once

#include "net/HttpReply.h"

#include <QString>
#include <optional>

namespace tarnwick {

// The kinds of transport error the HTTP client reports. A request that got any HTTP answer is not a
// transport error, except the made-up expired-session reply (kind BadResponse).
enum class TransportErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancelled,
    ConnectionError,
    // The proxy the request went through refused, dropped, timed out or asked for a password.
    ProxyError,
    Unknown,
};

// What went wrong with the proxy (kind ProxyError).
enum class ProxyProblem { Refused, Closed, NotFound, Timeout, AuthenticationRequired, Other };

struct TransportError {
    TransportErrorKind kind = TransportErrorKind::Unknown;
    // Developer text for logs (never shown to the user).
    QString message;
    // Set for BadResponse: the response the error carries.
    std::optional<HttpReply> response;
    // Set for ProxyError: the proxy as "host:port", and what went wrong with it.
    QString proxy;
    ProxyProblem proxyProblem = ProxyProblem::Other;

    QString toString() const;
};

QString transportErrorKindName(TransportErrorKind kind);

} // namespace tarnwick
