#pragma once

#include "core/ValidationResult.h"

namespace tarnwick {

// Local checks of sign-up input, run before any request is sent. Lengths count UTF-16 code units.
class Validators {
public:
    static constexpr int kUsernameMinLength = 6;
    static constexpr int kUsernameMaxLength = 16;
    static constexpr int kPasswordMinLength = 6;

    static ValidationResult validateUsername(const QString& username);
    static ValidationResult validatePassword(const QString& password);
};

} // namespace tarnwick
