/*
 * Loads the server's configuration on demand and announces each change of state through changed(),
 * moving from Loading to either Loaded or Failed.
 */
#include "config/SystemConfig.h"

#include "core/AppLogger.h"

#include <QPointer>

namespace tarnwick {

SystemConfig::SystemConfig(ClientApiService& api, QObject* parent)
    : QObject(parent)
    , m_api(api) {}

void SystemConfig::setState(SystemConfigState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed(m_state);
}

void SystemConfig::ensureLoaded() {
    if (m_state.status == SystemConfigStatus::Loading || m_state.status == SystemConfigStatus::Loaded)
        return;
    // Set before load() so that a second call during the request, even one made by a listener of
    // changed(), returns at the check above.
    setState(SystemConfigState{SystemConfigStatus::Loading, m_state.values});
    load();
}

QCoro::Task<> SystemConfig::load() {
    // The object may be destroyed while the request is out; the pointer then reads null and no
    // member is touched.
    QPointer<SystemConfig> self(this);
    const auto result = co_await m_api.getSystemConfig();
    if (!self)
        co_return;
    if (result.isFailure()) {
        AppLogger::error(QStringLiteral("获取系统配置失败: %1").arg(result.failure()->message()));
        setState(SystemConfigState{SystemConfigStatus::Failed, {}});
        co_return;
    }
    QMap<QString, QString> values;
    // A later duplicate key wins.
    for (const SystemConfigItem& item : result.value())
        values.insert(item.configKey, item.configValue);
    setState(SystemConfigState{SystemConfigStatus::Loaded, values});
}

} // namespace tarnwick
