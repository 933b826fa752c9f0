/*
 * Prints and hashes failures; a code of 5002 is appended to the message as " (5002)".
 */
#include "core/Failure.h"

namespace tarnwick {

QString Failure::toString() const {
    return m_code ? QStringLiteral("%1 (%2)").arg(m_message).arg(*m_code) : m_message;
}

size_t qHash(const Failure& failure, size_t seed) noexcept {
    // has_value() keeps a real code of -1 apart from no code. The retry count is left out to agree
    // with operator==.
    return qHashMulti(seed, static_cast<int>(failure.kind()), failure.message(), failure.code().value_or(-1),
                      failure.code().has_value());
}

} // namespace tarnwick
