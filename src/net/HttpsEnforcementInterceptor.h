#pragma once

#include "net/ApiInterceptor.h"

#include <QUrl>
#include <functional>

namespace tarnwick {

// First link of the chain: while enforcement is on, only "https" requests leave the client; anything
// else is rejected at once with a transport error of kind Unknown (the user sees "网络错误，请检查网络连接").
class HttpsEnforcementInterceptor final : public ApiInterceptor {
public:
    HttpsEnforcementInterceptor(std::function<QUrl(const ApiRequest&)> resolveUrl, bool enforce = true);

    QCoro::Task<InterceptorStep> onRequest(ApiRequest request) override;

private:
    std::function<QUrl(const ApiRequest&)> m_resolveUrl;
    bool m_enforce;
};

} // namespace tarnwick
