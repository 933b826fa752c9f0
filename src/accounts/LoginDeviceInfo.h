#pragma once

#include <QJsonObject>
#include <QString>

namespace tarnwick {

// The device record of a sign-in reply. Decoded for completeness; nothing uses it further.
struct LoginDeviceInfo {
    QString id;
    QString deviceName;
    QString deviceId;
    QString deviceType;
    bool isNewDevice = false;

    // Throws ApiDecodeError when a key is missing or has the wrong type.
    static LoginDeviceInfo fromJson(const QJsonObject& json);

    friend bool operator==(const LoginDeviceInfo&, const LoginDeviceInfo&) = default;
};

} // namespace tarnwick
