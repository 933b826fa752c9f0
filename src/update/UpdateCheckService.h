#pragma once

#include "core/Result.h"
#include "update/ClientVersionCheckResponse.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace tarnwick {

class UpdateHttpClient;

// Asks the server for a newer client. The request needs no session (it runs before sign-in, right after
// the first frame), so it goes through the update subsystem's own client and carries no token.
class UpdateCheckService {
public:
    static inline const QString kTag = QStringLiteral("[ClientAPI]");

    explicit UpdateCheckService(UpdateHttpClient& http);

    // GET /api/v1/client/check-update?platform=…&version=…&version_code=…, judged by the reply envelope.
    QCoro::Task<Result<ClientVersionCheckResponse>> checkVersion(QString platform, QString version,
                                                                 int versionCode);

private:
    QPointer<UpdateHttpClient> m_http;
};

} // namespace tarnwick
