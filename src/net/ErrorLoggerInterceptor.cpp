/*
 * Rebuilds the failed request's URL through the resolver and sanitises it before it reaches the
 * log, then hands the same error on down the chain.
 */
#include "net/ErrorLoggerInterceptor.h"

#include "core/AppLogger.h"
#include "core/LogSanitizer.h"

namespace tarnwick {

ErrorLoggerInterceptor::ErrorLoggerInterceptor(std::function<QUrl(const ApiRequest&)> resolveUrl)
    : m_resolveUrl(std::move(resolveUrl)) {}

QCoro::Task<InterceptorStep> ErrorLoggerInterceptor::onError(ApiRequest request, TransportError error) {
    const QString url = LogSanitizer::sanitizeUrl(m_resolveUrl(request).toString(QUrl::FullyEncoded));
    AppLogger::error(QStringLiteral("[HTTP] 请求失败: %1").arg(url), error.toString());
    // Moved only here, because the log line above still reads the error.
    co_return InterceptorStep::next(std::move(error));
}

} // namespace tarnwick
