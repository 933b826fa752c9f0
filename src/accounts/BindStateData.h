#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// The state of the contact-binding screens: which binding request runs, the last failures and the last
// loaded captcha.
struct BindStateData {
    bool isEmailBinding = false;
    bool isPhoneBinding = false;
    std::optional<QString> emailError;
    std::optional<QString> phoneError;
    std::optional<QString> captchaId;
    // Base64 picture.
    std::optional<QString> captchaImage;

    friend bool operator==(const BindStateData&, const BindStateData&) = default;
};

} // namespace tarnwick
