/*
 * Decodes the device record strictly: all five keys must be present with the right type, and the
 * first that fails throws, so no partly filled record reaches the caller.
 */
#include "accounts/LoginDeviceInfo.h"

#include "accounts/JsonFields.h"

namespace tarnwick {

LoginDeviceInfo LoginDeviceInfo::fromJson(const QJsonObject& json) {
    using namespace JsonFields;
    LoginDeviceInfo info;
    info.id = requireString(json, QStringLiteral("id"));
    info.deviceName = requireString(json, QStringLiteral("device_name"));
    info.deviceId = requireString(json, QStringLiteral("device_id"));
    info.deviceType = requireString(json, QStringLiteral("device_type"));
    info.isNewDevice = requireBool(json, QStringLiteral("is_new_device"));
    return info;
}

} // namespace tarnwick
