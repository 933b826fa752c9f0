/*
 * Supplies pass-through defaults for the three hooks, so a subclass overrides just the stages it
 * needs; each moves its argument into a Next step.
 */
#include "net/ApiInterceptor.h"

namespace tarnwick {

QCoro::Task<InterceptorStep> ApiInterceptor::onRequest(ApiRequest request) {
    co_return InterceptorStep::nextRequest(std::move(request));
}

QCoro::Task<InterceptorStep> ApiInterceptor::onResponse(ApiRequest, HttpReply reply) {
    co_return InterceptorStep::next(std::move(reply));
}

QCoro::Task<InterceptorStep> ApiInterceptor::onError(ApiRequest, TransportError error) {
    co_return InterceptorStep::next(std::move(error));
}

} // namespace tarnwick
