/*
 * Turns a transport error into one line of log text: the kind and message first, then the HTTP
 * status and the proxy when the error carries them.
 */
#include "net/TransportError.h"

namespace tarnwick {

QString transportErrorKindName(TransportErrorKind kind) {
    switch (kind) {
    case TransportErrorKind::ConnectionTimeout:
        return QStringLiteral("connection timeout");
    case TransportErrorKind::SendTimeout:
        return QStringLiteral("send timeout");
    case TransportErrorKind::ReceiveTimeout:
        return QStringLiteral("receive timeout");
    case TransportErrorKind::BadCertificate:
        return QStringLiteral("bad certificate");
    case TransportErrorKind::BadResponse:
        return QStringLiteral("bad response");
    case TransportErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case TransportErrorKind::ConnectionError:
        return QStringLiteral("connection error");
    case TransportErrorKind::ProxyError:
        return QStringLiteral("proxy error");
    // Shares the final return with values outside the enumeration. Without a default label,
    // compilers can warn about a new kind that has no case.
    case TransportErrorKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString TransportError::toString() const {
    // Both texts go into a single arg() call, which replaces in one pass, so a "%1" inside the
    // message stays as it is.
    QString text = QStringLiteral("TransportError [%1]: %2").arg(transportErrorKindName(kind), message);
    if (response)
        text += QStringLiteral(" (HTTP %1)").arg(response->status);
    if (!proxy.isEmpty())
        text += QStringLiteral(" (proxy %1)").arg(proxy);
    return text;
}

} // namespace tarnwick
