#pragma once

#include "devserver/HttpExchange.h"

#include <QHash>
#include <QString>
#include <optional>

namespace tarnwick::devserver {

// Answers of requests that carried an `Idempotency-Key`, kept for 24 hours per user and key: the same
// request with the same key gets the same answer again instead of being carried out twice; the key with
// a different request is refused.
class IdempotencyStore {
public:
    static constexpr qint64 kLifetimeSeconds = 24 * 3600;

    enum class Verdict { New, Repeat, Conflict };
    struct Lookup {
        Verdict verdict = Verdict::New;
        HttpReply reply; // the stored answer of a repeat
    };

    // `scope` tells users apart (their id, or empty without a session).
    Lookup find(const QString& scope, const HttpRequest& request, qint64 now);
    // Keeps the answer of a request carried out (server failures are not kept: they may be retried).
    void store(const QString& scope, const HttpRequest& request, const HttpReply& reply, qint64 now);
    qsizetype size() const { return m_entries.size(); }

    static QByteArray keyOf(const HttpRequest& request) { return request.header("Idempotency-Key"); }

private:
    struct Entry {
        QByteArray fingerprint;
        HttpReply reply;
        qint64 storedAt = 0;
    };
    static QByteArray fingerprint(const HttpRequest& request);
    void expire(qint64 now);

    QHash<QString, Entry> m_entries;
};

} // namespace tarnwick::devserver
