/*
 * Keeps marks per id, and pairs tryBegin with finish: an id that has begun stays refused until
 * finish or reset.
 */
#include "control/TokenHandOverGuard.h"

namespace tarnwick {

bool TokenHandOverGuard::tryBegin(const QString& id, qint64 nowMs, Source* source) {
    if (m_inFlight.contains(id))
        return false;
    const auto notBefore = m_retryNotBefore.constFind(id);
    // A failure at 1000 with a back-off of 500 refuses 1499 and admits 1500.
    if (notBefore != m_retryNotBefore.constEnd() && nowMs < *notBefore)
        return false;
    m_inFlight.insert(id);
    // A forced refresh wins over a pre-issued mark. remove() returns true only if the mark was
    // there, so testing it also uses it up.
    if (m_forceRefresh.remove(id))
        *source = Source::ForcedRefresh;
    else if (m_preIssued.remove(id))
        *source = Source::PreIssued;
    else
        *source = Source::Fresh;
    return true;
}

void TokenHandOverGuard::finish(const QString& id, bool delivered, qint64 nowMs, qint64 backoffMs) {
    m_inFlight.remove(id);
    if (delivered)
        m_retryNotBefore.remove(id);
    else
        m_retryNotBefore.insert(id, nowMs + backoffMs);
}

void TokenHandOverGuard::reset() {
    m_preIssued.clear();
    m_inFlight.clear();
    m_retryNotBefore.clear();
}

} // namespace tarnwick
