#pragma once

#include "platform/Preferences.h"

#include <QMap>
#include <QString>
#include <optional>

namespace tarnwick {

// The persistent identifier of this installation (a random version-4 UUID kept in the preferences
// store under "device_unique_id") and the device description sent with sign-in requests.
class DeviceUtils {
public:
    static inline const QString kDeviceIdKey = QStringLiteral("device_unique_id");

    explicit DeviceUtils(Preferences& preferences);

    // The stored identifier; generated and stored on first use or when the stored value is empty.
    QString deviceId();
    // "device_name" → "Windows电脑", "device_id" → deviceId(), "device_type" → "pc".
    QMap<QString, QString> deviceInfo();

    // 16 bytes from the system's secure random source formatted as a version-4 UUID
    // (8-4-4-4-12 lower-case hexadecimal digits).
    static QString generateDeviceId();

    // The process-wide instance, bound once at start-up; later calls keep the first binding.
    static void init(Preferences& preferences);
    static bool isInitialized();
    // Precondition: init() was called.
    static DeviceUtils& instance();

private:
    Preferences& m_preferences;
    std::optional<QString> m_cached;
};

} // namespace tarnwick
