#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace tarnwick {

// Decides, per assistant, whether a token hand-over may run now and whether it must issue a new SDK
// token instead of reusing one. Only one hand-over per assistant runs at a time; after a failed one the
// next waits for the back-off.
class TokenHandOverGuard {
public:
    enum class Source {
        ForcedRefresh, // a stored token must not be reused (after a failed clean-up)
        PreIssued,     // hand over the token that start() issued moments ago
        Fresh,         // issue a new one
    };

    // `start` issued a token that the next hand-over should reuse.
    void markPreIssued(const QString& id) { m_preIssued.insert(id); }
    void forgetPreIssued(const QString& id) { m_preIssued.remove(id); }
    bool isPreIssued(const QString& id) const { return m_preIssued.contains(id); }

    void markForceRefresh(const QString& id) { m_forceRefresh.insert(id); }
    void clearForceRefresh(const QString& id) { m_forceRefresh.remove(id); }
    bool needsForceRefresh(const QString& id) const { return m_forceRefresh.contains(id); }

    bool isInFlight(const QString& id) const { return m_inFlight.contains(id); }

    // False while a hand-over for `id` runs or before its retry time. Otherwise marks it in flight and
    // tells which token to hand over (consuming the force or pre-issued mark).
    bool tryBegin(const QString& id, qint64 nowMs, Source* source);
    // Ends the hand-over; a failure delays the next one until nowMs + backoffMs.
    void finish(const QString& id, bool delivered, qint64 nowMs, qint64 backoffMs);

    // Forgets the in-flight, pre-issued and back-off bookkeeping (the force marks survive: they are about
    // the stored token, not about this run).
    void reset();

private:
    QSet<QString> m_preIssued;
    QSet<QString> m_inFlight;
    QHash<QString, qint64> m_retryNotBefore;
    QSet<QString> m_forceRefresh;
};

} // namespace tarnwick
