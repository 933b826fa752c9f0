#pragma once

#include "net/ApiInterceptor.h"

#include <QObject>
#include <QPointer>

namespace tarnwick {

class ApiClient;

// Keeps the session on every request that is not exempt: makes sure the access token is fresh before
// sending (sharing the one refresh in flight), adds "Authorization: Bearer <token>", and on a reply with
// the integer code 2001–2003 refreshes once and re-sends the request through the whole chain with
// "hasRetried" set. A second such reply, or a refresh that fails, ends the request with the
// expired-session error (which does not travel the error hooks).
class SessionInterceptor final : public QObject, public ApiInterceptor {
    Q_OBJECT
public:
    explicit SessionInterceptor(ApiClient& client);

    QCoro::Task<InterceptorStep> onRequest(ApiRequest request) override;
    QCoro::Task<InterceptorStep> onResponse(ApiRequest request, HttpReply reply) override;
    QCoro::Task<InterceptorStep> onError(ApiRequest request, TransportError error) override;

    // HTTP 401 with {"code": 2001, "message": "认证已过期，请重新登录"}, kind BadResponse.
    static TransportError expiredSessionError();
    // True when the body is a JSON object whose "code" is the integer 2001, 2002 or 2003.
    static bool isSessionErrorReply(const HttpReply& reply);

private:
    QCoro::Task<bool> ensureValidToken();
    // Refreshes and re-sends `request` once; none when the refresh failed or the client is gone.
    QCoro::Task<std::optional<TransportResult>> refreshAndResend(ApiRequest request);

    QPointer<ApiClient> m_client;
};

} // namespace tarnwick
