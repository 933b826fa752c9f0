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
// expired-session error (which does not travel the error hooks). A storage read error while checking the
// token fails only that request.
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

    // The request could not be sent because the stored session could not be read (the session itself is
    // left alone).
    static TransportError unreadableSessionError();

private:
    enum class TokenCheck { Valid, Invalid, Unreadable };
    QCoro::Task<TokenCheck> ensureValidToken();
    // Re-sends `request` once with a fresh token: the current one when it has replaced the token the
    // request was sent with (a refresh already happened meanwhile), otherwise after a refresh (shared
    // with any refresh in flight). None when the refresh failed or the client is gone.
    QCoro::Task<std::optional<TransportResult>> refreshAndResend(ApiRequest request);

    QPointer<ApiClient> m_client;
};

} // namespace tarnwick
