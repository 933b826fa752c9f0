#pragma once

#include <QString>

namespace tarnwick {

// One entry of the server's system configuration.
struct SystemConfigItem {
    QString configKey;
    QString configValue;

    friend bool operator==(const SystemConfigItem&, const SystemConfigItem&) = default;
};

} // namespace tarnwick
