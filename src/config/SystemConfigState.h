#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

namespace tarnwick {

enum class SystemConfigStatus { NotLoaded, Loading, Loaded, Failed };

// The server's system configuration as screens see it: keys such as "system.user_agreement",
// "system.privacy_policy", "system.customer_service.description", ".button_name" and ".url".
struct SystemConfigState {
    SystemConfigStatus status = SystemConfigStatus::NotLoaded;
    QMap<QString, QString> values;

    // The value, or empty text when absent.
    QString value(const QString& key) const { return values.value(key); }
    // Still waiting for the first answer (a spinner is right only then).
    bool isPending() const {
        return status == SystemConfigStatus::NotLoaded || status == SystemConfigStatus::Loading;
    }

    friend bool operator==(const SystemConfigState&, const SystemConfigState&) = default;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::SystemConfigState)
