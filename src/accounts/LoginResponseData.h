#pragma once

#include "accounts/LoginDeviceInfo.h"
#include "accounts/UserModel.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The "data" of a successful sign-in: the session tokens, the user record and the device record.
struct LoginResponseData {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    std::optional<QString> expiresAt;
    UserModel user;
    std::optional<LoginDeviceInfo> device;

    // Throws ApiDecodeError when a required key is missing or has the wrong type.
    static LoginResponseData fromJson(const QJsonObject& json);

    // For logs: the tokens shortened to their first four characters.
    QString toString() const;

    friend bool operator==(const LoginResponseData&, const LoginResponseData&) = default;
};

} // namespace tarnwick
