#include "net/IdempotencyKeys.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUuid>

namespace tarnwick {

namespace {
// The server keeps an answer for a day; older keys would only be answered as new actions anyway.
constexpr qint64 kKeyLifetimeMs = 24LL * 3600 * 1000;
// Unanswered actions kept at most (a user retries a handful at a time).
constexpr qsizetype kMaxKeys = 64;
} // namespace

QByteArray IdempotencyKeys::actionOf(const ApiRequest& request) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(request.method);
    hash.addData(QByteArrayView("\n"));
    hash.addData(request.path.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(request.query.toString(QUrl::FullyEncoded).toUtf8());
    hash.addData(QByteArrayView("\n"));
    if (request.body)
        hash.addData(QJsonDocument(*request.body).toJson(QJsonDocument::Compact));
    return hash.result();
}

QByteArray IdempotencyKeys::keyFor(const ApiRequest& request, qint64 nowMs) {
    for (auto it = m_keys.begin(); it != m_keys.end();)
        it = nowMs - it->createdMs > kKeyLifetimeMs ? m_keys.erase(it) : std::next(it);
    const QByteArray action = actionOf(request);
    if (const auto it = m_keys.constFind(action); it != m_keys.constEnd())
        return it->key;
    if (m_keys.size() >= kMaxKeys) {
        auto oldest = m_keys.begin();
        for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
            if (it->createdMs < oldest->createdMs)
                oldest = it;
        m_keys.erase(oldest);
    }
    const QByteArray key = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_keys.insert(action, Entry{key, nowMs});
    return key;
}

void IdempotencyKeys::settle(const ApiRequest& request, const TransportResult& result) {
    if (result.isReply() && result.reply().status < 500)
        m_keys.remove(actionOf(request));
}

} // namespace tarnwick
