#pragma once

#include "net/ApiInterceptor.h"

#include <QUrl>
#include <functional>

namespace tarnwick {

// Logs every transport error that travels the chain as "[HTTP] 请求失败: <sanitised URL>" with the
// error, and passes it on. Requests and replies pass unchanged.
class ErrorLoggerInterceptor final : public ApiInterceptor {
public:
    explicit ErrorLoggerInterceptor(std::function<QUrl(const ApiRequest&)> resolveUrl);

    QCoro::Task<InterceptorStep> onError(ApiRequest request, TransportError error) override;

private:
    std::function<QUrl(const ApiRequest&)> m_resolveUrl;
};

} // namespace tarnwick
