#pragma once

#include <QString>

namespace tarnwick {

class AppConstants {
public:
    static inline const QString kAppTitle = QStringLiteral("星梭工坊");

    // "<version> (<build>)", from the values set at start-up (core/ClientVersion.h).
    static QString displayVersion();
};

} // namespace tarnwick
