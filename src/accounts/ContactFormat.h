#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

enum class VerificationType { phone, email };

// Checking and masking the phone numbers and e-mail addresses of contact bindings and password reset.
class ContactFormat {
public:
    // Eleven digits, "1" then a digit from 3 to 9.
    static bool isValidPhone(const QString& phone);
    static bool isValidEmail(const QString& email);
    static bool isValid(VerificationType type, const QString& target);

    // The target shown in the code step: "ab***@domain" for an e-mail address whose part before "@" has
    // at least 3 characters, "138****5678" for 11-character numbers; anything else unchanged.
    static QString maskTarget(VerificationType type, const QString& target);

    // A bound number as the profile menu shows it ("+86" and "86" prefixes dropped), or none when it is
    // not an 11-digit number.
    static std::optional<QString> maskBoundPhone(const QString& phone);
    // A bound number that `maskBoundPhone` cannot mask, hidden as far as it can be: "****" and its last
    // 4 digits (fewer for a short number, so that at most half of its digits show).
    static QString maskOtherPhone(const QString& phone);
    // A bound number as shown: masked the usual way, or else as `maskOtherPhone`.
    static QString displayBoundPhone(const QString& phone);
    // A bound address as the profile menu shows it (at most 3 characters kept before "***@"), or none
    // when the text is not of the form "local@domain".
    static std::optional<QString> maskBoundEmail(const QString& email);
};

} // namespace tarnwick
