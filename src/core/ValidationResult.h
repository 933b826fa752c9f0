#pragma once

#include "core/Failure.h"

#include <QString>
#include <optional>

namespace tarnwick {

// The outcome of a local input check: valid, or invalid with the message shown to the user.
class ValidationResult {
public:
    static ValidationResult valid() { return ValidationResult(std::nullopt); }
    static ValidationResult invalid(QString message) { return ValidationResult(std::move(message)); }

    bool isValid() const { return !m_errorMessage.has_value(); }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // A ValidationFailure carrying the message, or nothing when the input passed.
    std::optional<Failure> toFailure() const;

    friend bool operator==(const ValidationResult&, const ValidationResult&) = default;

private:
    explicit ValidationResult(std::optional<QString> errorMessage)
        : m_errorMessage(std::move(errorMessage)) {}
    std::optional<QString> m_errorMessage;
};

} // namespace tarnwick
