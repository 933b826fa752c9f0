/*
 * Decodes the sign-in reply, handing the nested user and device objects to their own decoders, and
 * renders it for logs with shortened tokens.
 */
#include "accounts/LoginResponseData.h"

#include "accounts/JsonFields.h"

namespace tarnwick {

using namespace JsonFields;

LoginResponseData LoginResponseData::fromJson(const QJsonObject& json) {
    LoginResponseData data;
    data.accessToken = requireString(json, QStringLiteral("access_token"));
    data.refreshToken = requireString(json, QStringLiteral("refresh_token"));
    data.tokenType = requireString(json, QStringLiteral("token_type"));
    data.expiresAt = optionalString(json, QStringLiteral("expires_at"));
    data.user = UserModel::fromServerJson(requireObject(json, QStringLiteral("user")));
    // A device that is absent, null or not an object is left out, but an object with a bad key
    // throws and fails the whole decode.
    const QJsonValue device = json.value(QStringLiteral("device"));
    if (device.isObject())
        data.device = LoginDeviceInfo::fromJson(device.toObject());
    return data;
}

// The device is left out of the text.
QString LoginResponseData::toString() const {
    return QStringLiteral(
               "LoginResponseData(accessToken: %1, refreshToken: %2, tokenType: %3, expiresAt: %4, "
               "user: %5)")
        .arg(redacted(accessToken), redacted(refreshToken), tokenType,
             expiresAt.value_or(QStringLiteral("null")), user.toString());
}

} // namespace tarnwick
