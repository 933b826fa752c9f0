#pragma once

#include "net/ApiRequest.h"
#include "net/TransportResult.h"

#include <QByteArray>
#include <QHash>

namespace tarnwick {

// The `Idempotency-Key` of requests that must not take effect twice (creating an order or a payment).
// One key stands for one user action: the same request sent again, by the client's own retry or because
// the user tries again after an answer was lost, carries the same key, so the server answers it with
// what it already did. Once the server has answered the action for good, the key is dropped, and the
// next identical request is a new action with a new key.
class IdempotencyKeys {
public:
    static constexpr auto kHeader = "Idempotency-Key";

    // The key of `request`'s action (a fresh UUID the first time).
    QByteArray keyFor(const ApiRequest& request, qint64 nowMs);
    // A reply that is not a server failure (5xx) settles the action.
    void settle(const ApiRequest& request, const TransportResult& result);
    qsizetype size() const { return m_keys.size(); }

private:
    static QByteArray actionOf(const ApiRequest& request);

    struct Entry {
        QByteArray key;
        qint64 createdMs = 0;
    };
    QHash<QByteArray, Entry> m_keys;
};

} // namespace tarnwick
