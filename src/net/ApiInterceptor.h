#pragma once

#include "net/ApiRequest.h"
#include "net/HttpReply.h"
#include "net/TransportError.h"
#include "net/TransportResult.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// What one hook of an interceptor decided.
//  - Next: pass on to the next interceptor (with the possibly changed request, reply or error).
//  - Finish: end the request here with `result`; no further hook runs.
//  - Reject: turn the request into the transport error in `result` and let it travel the error hooks
//    of the chain from the first interceptor.
struct InterceptorStep {
    enum class Action { Next, Finish, Reject };

    Action action = Action::Next;
    std::optional<ApiRequest> request;
    std::optional<TransportResult> result;

    static InterceptorStep nextRequest(ApiRequest request) {
        return {Action::Next, std::move(request), std::nullopt};
    }
    static InterceptorStep next(TransportResult result) {
        return {Action::Next, std::nullopt, std::move(result)};
    }
    static InterceptorStep finish(TransportResult result) {
        return {Action::Finish, std::nullopt, std::move(result)};
    }
    static InterceptorStep reject(TransportError error) {
        return {Action::Reject, std::nullopt, std::move(error)};
    }
};

// A link of the client's interceptor chain. Requests, replies and errors pass the interceptors in the
// order they were installed. The default hooks pass everything on unchanged.
class ApiInterceptor {
public:
    virtual ~ApiInterceptor() = default;

    virtual QCoro::Task<InterceptorStep> onRequest(ApiRequest request);
    virtual QCoro::Task<InterceptorStep> onResponse(ApiRequest request, HttpReply reply);
    virtual QCoro::Task<InterceptorStep> onError(ApiRequest request, TransportError error);
};

} // namespace tarnwick
