/*
 * Lets a repeated request be answered from memory instead of being carried out again. It relies on
 * find being asked before a request is handled and store being given the reply afterwards; both
 * build the same map key from scope and header, and compare or save a SHA-256 of the request. A
 * request with no key, or one over 128 bytes, passes both by: it comes back as New and leaves
 * nothing behind.
 */
#include "devserver/IdempotencyStore.h"

#include <QCryptographicHash>

namespace tarnwick::devserver {

namespace {
// A bound on what one server keeps, so a client sending endless keys cannot fill its memory.
constexpr qsizetype kMaxEntries = 10000;
constexpr qsizetype kMaxKeyLength = 128;

// The line break keeps the two parts apart: scope "u1" with key "2k" and scope "u12" with key "k"
// would otherwise share one entry.
QString entryKey(const QString& scope, const QByteArray& key) {
    return scope + QLatin1Char('\n') + QString::fromLatin1(key);
}
} // namespace

QByteArray IdempotencyStore::fingerprint(const HttpRequest& request) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(request.method.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(request.path.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(request.body);
    return hash.result();
}

void IdempotencyStore::expire(qint64 now) {
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->storedAt >= kLifetimeSeconds ? m_entries.erase(it) : std::next(it);
}

IdempotencyStore::Lookup IdempotencyStore::find(const QString& scope, const HttpRequest& request,
                                                qint64 now) {
    const QByteArray key = keyOf(request);
    if (key.isEmpty() || key.size() > kMaxKeyLength)
        return {};
    // Sweeping before the lookup means an entry aged exactly 86400 seconds is already gone and its
    // key counts as New.
    expire(now);
    const auto it = m_entries.constFind(entryKey(scope, key));
    if (it == m_entries.constEnd())
        return {};
    if (it->fingerprint != fingerprint(request))
        return {Verdict::Conflict, {}};
    return {Verdict::Repeat, it->reply};
}

void IdempotencyStore::store(const QString& scope, const HttpRequest& request, const HttpReply& reply,
                             qint64 now) {
    const QByteArray key = keyOf(request);
    if (key.isEmpty() || key.size() > kMaxKeyLength || reply.status >= 500 || !reply.filePath.isEmpty())
        return;
    // If live entries still fill the store after the sweep, the new reply is dropped rather than
    // pushing one of them out.
    if (m_entries.size() >= kMaxEntries)
        expire(now);
    if (m_entries.size() >= kMaxEntries)
        return;
    m_entries.insert(entryKey(scope, key), Entry{fingerprint(request), reply, now});
}

} // namespace tarnwick::devserver
