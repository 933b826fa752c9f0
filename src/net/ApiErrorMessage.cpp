/*
 * Holds the texts for the server's error codes and converts a code with its message into a failure
 * whose type tells session trouble from other errors.
 */
#include "net/ApiErrorMessage.h"

#include <QHash>

namespace tarnwick {

QString ApiErrorMessage::getMessage(qint64 code) {
    // Built on the first call and then reused; a new server code needs an entry here, or users see
    // the fallback text.
    static const QHash<qint64, QString> messages = {
        {0, QStringLiteral("成功")},
        {1001, QStringLiteral("参数错误")},
        {1002, QStringLiteral("格式错误")},
        {1003, QStringLiteral("缺少必填参数")},
        {2001, QStringLiteral("未授权，请先登录")},
        {2002, QStringLiteral("登录已过期，请重新登录")},
        {2003, QStringLiteral("登录无效")},
        {2004, QStringLiteral("禁止访问")},
        {3001, QStringLiteral("用户不存在")},
        {3002, QStringLiteral("用户已存在")},
        {3003, QStringLiteral("密码错误")},
        {4001, QStringLiteral("辅助不存在")},
        {4002, QStringLiteral("版本不存在")},
        {4003, QStringLiteral("下载失败")},
        {6001, QStringLiteral("订单不存在")},
        {6002, QStringLiteral("订单已支付")},
        {6003, QStringLiteral("支付失败")},
        {6004, QStringLiteral("订单状态不允许取消")},
        {9001, QStringLiteral("服务器内部错误")},
        {9002, QStringLiteral("数据库错误")},
        {9003, QStringLiteral("服务不可用")},
    };
    return messages.value(code, QStringLiteral("未知错误"));
}

Failure convertCommonErrorCode(qint64 code, const QString& message) {
    const int failureCode = static_cast<int>(code);
    // 2004 (禁止访问) lies just outside the session range, so it becomes a ServerFailure and does not
    // count as a lost sign-in.
    if (ApiErrorMessage::isSessionError(code))
        return AuthFailure(message, failureCode);
    // For example, 6001 with "订单不存在" gives "订单不存在 (6001)".
    return ServerFailure(QStringLiteral("%1 (%2)").arg(message).arg(code), failureCode);
}

} // namespace tarnwick
