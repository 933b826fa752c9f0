#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

// An image captcha: the id to send back with the typed characters and the picture as Base64 text
// without any data-URL prefix. The lifetime fields are kept as sent; a captcha is renewed on demand.
struct CaptchaData {
    QString captchaId;
    QString image;
    std::optional<qint64> expireSeconds;
    std::optional<QString> expireAt;

    friend bool operator==(const CaptchaData&, const CaptchaData&) = default;
};

} // namespace tarnwick
