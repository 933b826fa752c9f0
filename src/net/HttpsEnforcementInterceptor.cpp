/*
 * Resolves each request to its full URL and lets it continue or rejects it by scheme, before
 * anything is sent.
 */
#include "net/HttpsEnforcementInterceptor.h"

namespace tarnwick {

HttpsEnforcementInterceptor::HttpsEnforcementInterceptor(std::function<QUrl(const ApiRequest&)> resolveUrl,
                                                         bool enforce)
    : m_resolveUrl(std::move(resolveUrl))
    , m_enforce(enforce) {}

QCoro::Task<InterceptorStep> HttpsEnforcementInterceptor::onRequest(ApiRequest request) {
    // QUrl keeps schemes in lower case, so an exact comparison is enough; a URL without a scheme
    // is rejected too.
    if (m_enforce && m_resolveUrl(request).scheme() != QLatin1String("https")) {
        co_return InterceptorStep::reject(
            {TransportErrorKind::Unknown, QStringLiteral("HTTPS is required; the request was not sent")});
    }
    co_return InterceptorStep::nextRequest(std::move(request));
}

} // namespace tarnwick
