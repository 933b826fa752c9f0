/*
 * Turns transport errors into failures with a text for the user. handleTransportError picks the
 * failure by error kind and delegates proxy trouble to proxyFailureText and overloaded servers to
 * busyServer. Time-outs, cancellations, lost connections, 401/403 and busy answers return without
 * logging; the other outcomes log the error's details first, because the user's text leaves them
 * out.
 */
#include "net/ApiErrorHandler.h"

#include "core/AppLogger.h"

namespace tarnwick {

QString ApiErrorHandler::proxyFailureText(const QString& proxy, ProxyProblem problem) {
    switch (problem) {
    case ProxyProblem::Refused:
        return QStringLiteral("代理服务器 %1 拒绝连接，请检查代理设置").arg(proxy);
    case ProxyProblem::Closed:
        return QStringLiteral("代理服务器 %1 断开了连接，请检查代理设置").arg(proxy);
    case ProxyProblem::NotFound:
        return QStringLiteral("找不到代理服务器 %1，请检查代理设置").arg(proxy);
    case ProxyProblem::Timeout:
        return QStringLiteral("通过代理服务器 %1 连接超时，请检查代理设置").arg(proxy);
    case ProxyProblem::AuthenticationRequired:
        return QStringLiteral("代理服务器 %1 要求身份验证，请检查代理设置").arg(proxy);
    case ProxyProblem::Other:
        // Leaves the switch for the general text below, which names the proxy but no cause.
        break;
    }
    return QStringLiteral("代理服务器 %1 出错，请检查代理设置").arg(proxy);
}

std::optional<Failure> ApiErrorHandler::busyServer(int httpStatus) {
    if (httpStatus != 502 && httpStatus != 503 && httpStatus != 504)
        return std::nullopt;
    // The status travels with the failure, so a caller can still tell 502 from 504 although the
    // text is the same.
    return ServerFailure(QStringLiteral("服务器繁忙，请稍后重试"), httpStatus);
}

Failure ApiErrorHandler::handleTransportError(const TransportError& error) {
    switch (error.kind) {
    case TransportErrorKind::ConnectionTimeout:
    case TransportErrorKind::SendTimeout:
    case TransportErrorKind::ReceiveTimeout:
        return NetworkFailure(QStringLiteral("网络连接超时"));
    case TransportErrorKind::BadResponse: {
        // A missing response and a status of 0 or less both become an empty optional, so the code
        // below has a single "no status" case.
        const std::optional<int> status = error.response && error.response->status > 0
                                              ? std::optional<int>(error.response->status)
                                              : std::nullopt;
        // An empty optional never equals a number, so this comparison needs no check of its own.
        if (status == 401 || status == 403)
            return AuthFailure(QStringLiteral("未授权，请重新登录"));
        // Runs before the logging, so a 503 gives the busy text and no log entry, while a 500 is
        // logged and gives "服务器错误 (500)".
        if (status)
            if (auto busy = busyServer(*status))
                return *busy;
        AppLogger::error(QStringLiteral("[API] HTTP 响应异常 (%1)")
                             .arg(status ? QString::number(*status) : QStringLiteral("null")),
                         error.toString());
        if (!status)
            return ServerFailure(QStringLiteral("服务器错误"));
        return ServerFailure(QStringLiteral("服务器错误 (%1)").arg(*status), *status);
    }
    case TransportErrorKind::Cancelled:
        return NetworkFailure(QStringLiteral("请求已取消"));
    case TransportErrorKind::ConnectionError:
        return NetworkFailure(QStringLiteral("网络连接失败"));
    case TransportErrorKind::ProxyError:
        AppLogger::error(QStringLiteral("[API] 代理服务器异常"), error.toString());
        return NetworkFailure(proxyFailureText(error.proxy, error.proxyProblem));
    case TransportErrorKind::BadCertificate:
        // Named apart from network trouble: the fix is the address or the trusted CA, not the network.
        AppLogger::error(QStringLiteral("[API] 服务器证书校验失败"), error.toString());
        return NetworkFailure(QStringLiteral("服务器证书校验失败"));
    case TransportErrorKind::Unknown:
        // Shares the logged, general network text after the switch.
        break;
    }
    AppLogger::error(QStringLiteral("[API] 网络未知异常"), error.toString());
    return NetworkFailure(QStringLiteral("网络错误，请检查网络连接"));
}

} // namespace tarnwick
