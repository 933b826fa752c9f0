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
    Unknown,
};

struct TransportError {
    TransportErrorKind kind = TransportErrorKind::Unknown;
    // Developer text for logs (never shown to the user).
    QString message;
    // Set for BadResponse: the response the error carries.
    std::optional<HttpReply> response;

    QString toString() const;
};

QString transportErrorKindName(TransportErrorKind kind);

} // namespace tarnwick
