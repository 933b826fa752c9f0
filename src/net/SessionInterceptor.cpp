/*
 * Puts the stored access token on outgoing requests and tries once to recover when an answer
 * refuses the session. onRequest() checks the token first and either passes the request on or ends
 * it with an error; onResponse() and onError() hand a refused request to refreshAndResend(), which
 * obtains a newer token and sends the request through the client again. Marks in the request's
 * extra map tell the later hooks that it went out without a session or was already retried. The
 * client may be destroyed during a wait, so guarded pointers are tested before members are used
 * again.
 */
#include "net/SessionInterceptor.h"

#include "core/AppLogger.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwick {

namespace {
const QString kExpiredText = QStringLiteral("认证已过期，请重新登录");
const QString kRefreshFailed = QStringLiteral("refresh_failed");

// Serves both the header that is sent and the comparison in refreshAndResend(); the two must agree
// byte for byte, or an unchanged token would look replaced.
QByteArray bearer(const QString& token) {
    return "Bearer " + token.toUtf8();
}

TransportError clientGone() {
    return {TransportErrorKind::Cancelled, QStringLiteral("the HTTP client was destroyed")};
}
} // namespace

// The client becomes the QObject parent and deletes this object with itself, which is why
// suspended coroutines need their guards.
SessionInterceptor::SessionInterceptor(ApiClient& client)
    : QObject(&client)
    , m_client(&client) {}

TransportError SessionInterceptor::expiredSessionError() {
    const QJsonObject body{{QStringLiteral("code"), ApiErrorMessage::kUnauthorized},
                           {QStringLiteral("message"), kExpiredText}};
    return {TransportErrorKind::BadResponse, kExpiredText,
            HttpReply::fromBody(401, QJsonDocument(body).toJson(QJsonDocument::Compact))};
}

bool SessionInterceptor::isSessionErrorReply(const HttpReply& reply) {
    if (!reply.isJsonObject())
        return false;
    const QJsonValue code = reply.object().value(QStringLiteral("code"));
    if (!code.isDouble())
        return false;
    // For 2001.5 toInteger() gives 0, so the comparison fails and a fractional code is not taken
    // for a session error.
    const double number = code.toDouble();
    return number == static_cast<double>(code.toInteger()) &&
           ApiErrorMessage::isSessionError(code.toInteger());
}

TransportError SessionInterceptor::unreadableSessionError() {
    return {TransportErrorKind::Unknown, QStringLiteral("the stored session could not be read")};
}

QCoro::Task<SessionInterceptor::TokenCheck> SessionInterceptor::ensureValidToken() {
    // The copy lives in the coroutine's frame, so it can still be tested after a wait during which
    // this object was deleted.
    QPointer<ApiClient> client = m_client;
    if (!client)
        co_return TokenCheck::Invalid;
    // While a refresh runs, the stored token is about to be replaced, so its expiry is not
    // examined; the outcome of that refresh decides.
    if (client->isRefreshing()) {
        const bool refreshed = co_await client->refreshTokenWithLock();
        co_return refreshed ? TokenCheck::Valid : TokenCheck::Invalid;
    }
    const Result<bool> expired = co_await client->tokenManager().checkTokenExpired();
    if (!client)
        co_return TokenCheck::Invalid;
    // A failed read says nothing about expiry, so it starts no refresh and gets a result of its
    // own.
    if (expired.isFailure())
        co_return TokenCheck::Unreadable;
    if (expired.value()) {
        const bool refreshed = co_await client->refreshTokenWithLock();
        co_return refreshed ? TokenCheck::Valid : TokenCheck::Invalid;
    }
    co_return TokenCheck::Valid;
}

QCoro::Task<InterceptorStep> SessionInterceptor::onRequest(ApiRequest request) {
    if (ApiConstants::isExemptPath(request.path))
        co_return InterceptorStep::nextRequest(std::move(request));
    // m_client is itself a member, so after a wait `self` has to be tested before it; the other
    // order would read a deleted object.
    QPointer<SessionInterceptor> self(this);
    if (request.isSessionOptional()) {
        const auto stored = co_await m_client->tokenManager().getAccessToken();
        if (!self || !m_client)
            co_return InterceptorStep::finish(clientGone());
        // A read failure counts as having no token here, so an optional request still goes out.
        // The mark keeps onResponse() and onError() from starting a refresh for it. With a token
        // stored, the request takes the same check as the others and can fail like them.
        if (!stored.isSuccess() || !stored.value() || stored.value()->isEmpty()) {
            request.extra.insert(QStringLiteral("withoutSession"), true);
            co_return InterceptorStep::nextRequest(std::move(request));
        }
    }
    const TokenCheck check = co_await ensureValidToken();
    if (!self || !m_client)
        co_return InterceptorStep::finish(clientGone());
    if (check == TokenCheck::Unreadable) {
        AppLogger::error(QStringLiteral("[Token] 读取登录状态失败，本次请求未发送"));
        co_return InterceptorStep::finish(unreadableSessionError());
    }
    if (check == TokenCheck::Invalid) {
        // A refresh that could not reach the server leaves the session as it is; the request fails for
        // that reason, not as an expired session.
        if (const auto& unreachable = m_client->refreshUnreachable())
            co_return InterceptorStep::finish(*unreachable);
        co_return InterceptorStep::finish(expiredSessionError());
    }
    // Read only after the check, which may have replaced the token. If no token comes back, the
    // request goes on with its headers unchanged.
    const auto token = co_await m_client->tokenManager().getAccessToken();
    if (!self || !m_client)
        co_return InterceptorStep::finish(clientGone());
    if (token.isSuccess() && token.value() && !token.value()->isEmpty())
        request.headers.insert("Authorization", bearer(*token.value()));
    co_return InterceptorStep::nextRequest(std::move(request));
}

QCoro::Task<std::optional<TransportResult>> SessionInterceptor::refreshAndResend(ApiRequest request) {
    QPointer<SessionInterceptor> self(this);
    if (!m_client)
        co_return std::nullopt;
    // An answer may arrive after another request's refresh already replaced the token it was sent with;
    // that token is simply retried instead of refreshing a session that is fresh.
    const QByteArray sentWith = request.headers.value("Authorization");
    auto token = co_await m_client->tokenManager().getAccessToken();
    if (!self || !m_client)
        co_return std::nullopt;
    // Sent with token A: if the store now holds B and no refresh is running, B is used at once; if
    // it still holds A, or a refresh is running, the refresh below is awaited. A request sent
    // without the header has an empty value here, so a stored token counts as replaced.
    const bool replaced = !m_client->isRefreshing() && token.isSuccess() && token.value() &&
                          !token.value()->isEmpty() && bearer(*token.value()) != sentWith;
    if (!replaced) {
        const bool refreshed = co_await m_client->refreshTokenWithLock();
        if (!self || !m_client || !refreshed)
            co_return std::nullopt;
        // The refresh reports only success or failure, so the new token has to be read from the
        // store again.
        token = co_await m_client->tokenManager().getAccessToken();
        if (!self || !m_client)
            co_return std::nullopt;
    }
    if (token.isSuccess() && token.value())
        request.headers.insert("Authorization", bearer(*token.value()));
    // Set before sending because the request passes these hooks again; without the mark, each
    // further refusal would start another refresh and resend.
    request.extra.insert(QStringLiteral("hasRetried"), true);
    co_return co_await m_client->send(std::move(request));
}

QCoro::Task<InterceptorStep> SessionInterceptor::onResponse(ApiRequest request, HttpReply reply) {
    // The code in the body decides here, whatever the HTTP status; onError() goes by status 401
    // instead.
    if (ApiConstants::isExemptPath(request.path) || request.wentWithoutSession() ||
        !isSessionErrorReply(reply))
        co_return InterceptorStep::next(std::move(reply));
    if (request.hasRetried()) {
        // The session was refreshed and the server still refuses it: it cannot be saved.
        if (m_client)
            co_await m_client->handleRefreshFailed(kRefreshFailed);
        co_return InterceptorStep::finish(expiredSessionError());
    }
    auto resent = co_await refreshAndResend(std::move(request));
    if (!resent) {
        // An empty result covers both a refused refresh and a server that could not be reached;
        // the latter is reported as such, so the user is not told that the session expired.
        if (m_client && m_client->refreshUnreachable())
            co_return InterceptorStep::finish(*m_client->refreshUnreachable());
        co_return InterceptorStep::finish(expiredSessionError());
    }
    // The resent request has already been through the whole chain, so its result ends this request
    // rather than going on to the next hook.
    co_return InterceptorStep::finish(std::move(*resent));
}

QCoro::Task<InterceptorStep> SessionInterceptor::onError(ApiRequest request, TransportError error) {
    const bool unauthorized = error.response && error.response->status == 401;
    if (!unauthorized || request.hasRetried() || request.wentWithoutSession() ||
        ApiConstants::isExemptPath(request.path))
        co_return InterceptorStep::next(std::move(error));
    auto resent = co_await refreshAndResend(std::move(request));
    // Without a resent result the original 401 error travels on unchanged, where onResponse()
    // would build an error of its own.
    if (!resent)
        co_return InterceptorStep::next(std::move(error));
    co_return InterceptorStep::finish(std::move(*resent));
}

} // namespace tarnwick
