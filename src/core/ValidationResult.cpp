/*
 * Bridges a local input check to Failure by wrapping the stored message, if there is one.
 */
#include "core/ValidationResult.h"

namespace tarnwick {

std::optional<Failure> ValidationResult::toFailure() const {
    if (!m_errorMessage)
        return std::nullopt;
    return ValidationFailure(*m_errorMessage);
}

} // namespace tarnwick
