/*
 * Gives the installation a random identifier that is created once, written to the preferences and
 * then served from memory. A process-wide instance can be bound with init(); it holds the
 * preferences by reference, so they must outlive it.
 */
#include "platform/DeviceUtils.h"

#include <QRandomGenerator>
#include <array>
#include <memory>

namespace tarnwick {

namespace {
std::unique_ptr<DeviceUtils>& sharedInstance() {
    static std::unique_ptr<DeviceUtils> instance;
    return instance;
}
} // namespace

DeviceUtils::DeviceUtils(Preferences& preferences)
    : m_preferences(preferences) {}

QString DeviceUtils::deviceId() {
    if (m_cached)
        return *m_cached;
    // A missing value and an empty one are treated alike. The sync() below writes a new identifier
    // out at once, so the next start finds the same one.
    QString id = m_preferences.getString(kDeviceIdKey).value_or(QString());
    if (id.isEmpty()) {
        id = generateDeviceId();
        m_preferences.setString(kDeviceIdKey, id);
        m_preferences.sync();
    }
    m_cached = id;
    return id;
}

QMap<QString, QString> DeviceUtils::deviceInfo() {
    return {{QStringLiteral("device_name"), QStringLiteral("Windows电脑")},
            {QStringLiteral("device_id"), deviceId()},
            {QStringLiteral("device_type"), QStringLiteral("pc")}};
}

QString DeviceUtils::generateDeviceId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    // The upper four bits become the version: 0xAB turns into 0x4B, so the third group starts with
    // "4".
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    // The upper two bits become the variant: 0xFF turns into 0xBF, so the fourth group starts with
    // 8, 9, a or b.
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
}

void DeviceUtils::init(Preferences& preferences) {
    if (!sharedInstance())
        sharedInstance() = std::make_unique<DeviceUtils>(preferences);
}

bool DeviceUtils::isInitialized() {
    return sharedInstance() != nullptr;
}

DeviceUtils& DeviceUtils::instance() {
    return *sharedInstance();
}

} // namespace tarnwick
