#pragma once

#include "config/ClientApiService.h"
#include "config/SystemConfigState.h"

#include <QObject>

namespace tarnwick {

// Holds the system configuration for the whole process. The first `ensureLoaded()` starts the request;
// a loaded configuration is kept for good, a failed load leaves the map empty and is tried again the
// next time the configuration is needed.
class SystemConfig : public QObject {
    Q_OBJECT
public:
    static inline const QString kUserAgreement = QStringLiteral("system.user_agreement");
    static inline const QString kPrivacyPolicy = QStringLiteral("system.privacy_policy");
    static inline const QString kCustomerServiceDescription =
        QStringLiteral("system.customer_service.description");
    static inline const QString kCustomerServiceButtonName =
        QStringLiteral("system.customer_service.button_name");
    static inline const QString kCustomerServiceUrl = QStringLiteral("system.customer_service.url");

    explicit SystemConfig(ClientApiService& api, QObject* parent = nullptr);

    const SystemConfigState& state() const { return m_state; }
    // Starts a load unless one is running or the configuration is already loaded.
    void ensureLoaded();

signals:
    void changed(const tarnwick::SystemConfigState& state);

private:
    QCoro::Task<> load();
    void setState(SystemConfigState state);

    ClientApiService& m_api;
    SystemConfigState m_state;
};

} // namespace tarnwick
