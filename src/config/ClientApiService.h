#pragma once

#include "config/SystemConfigItem.h"
#include "net/BaseApiService.h"

#include <QList>

namespace tarnwick {

// Client-wide server settings.
class ClientApiService : public BaseApiService {
public:
    static inline const QString kTag = QStringLiteral("[ClientAPI]");

    explicit ClientApiService(ApiClient& client);

    // The "system" category: agreement and privacy links, customer-service text and link.
    QCoro::Task<Result<QList<SystemConfigItem>>> getSystemConfig();
};

} // namespace tarnwick
