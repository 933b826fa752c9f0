/*
 * Turns a result code and its data into the HTTP reply the server sends. Both success and failure
 * end in envelope, which adds the trace id and the time; they differ only in how they pick the
 * status and in falling back to defaultMessage when the caller gives no text. HTML pages bypass
 * the envelope and set their own content type.
 */
#include "devserver/Replies.h"

#include "devserver/ServerData.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwick::devserver {

// Codes without a case get the general text at the end, among them the 42900 to 42999 range that
// failure answers with 429; callers using those should pass their own message.
QString Replies::defaultMessage(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("成功");
    case 1001:
        return QStringLiteral("参数错误");
    case 1002:
        return QStringLiteral("格式错误");
    case 1003:
        return QStringLiteral("缺少必填参数");
    case 2001:
        return QStringLiteral("未授权，请先登录");
    case 2002:
        return QStringLiteral("登录已过期，请重新登录");
    case 2003:
        return QStringLiteral("登录无效");
    case 2004:
        return QStringLiteral("禁止访问");
    case 3001:
        return QStringLiteral("用户不存在");
    case 3002:
        return QStringLiteral("用户已存在");
    case 3003:
        return QStringLiteral("密码错误");
    case 4001:
        return QStringLiteral("辅助不存在");
    case 4002:
        return QStringLiteral("版本不存在");
    case 4003:
        return QStringLiteral("下载失败");
    case 4101:
        return QStringLiteral("验证码错误或已过期");
    case 4102:
        return QStringLiteral("该手机号已被其他账号绑定");
    case 4103:
        return QStringLiteral("该邮箱已被其他账号绑定");
    case 4201:
        return QStringLiteral("发送频率过高，请稍后再试");
    case 4301:
        return QStringLiteral("图形验证码错误或已失效");
    case 4302:
        return QStringLiteral("请求过于频繁，请稍后再试");
    case 4303:
        return QStringLiteral("该手机号发送过于频繁，请稍后再试");
    case 4304:
        return QStringLiteral("该手机号今日发送次数已达上限");
    case 6001:
        return QStringLiteral("订单不存在");
    case 6002:
        return QStringLiteral("订单已支付");
    case 6003:
        return QStringLiteral("支付失败");
    case 6004:
        return QStringLiteral("订单状态不允许取消");
    case 9001:
        return QStringLiteral("服务器内部错误");
    case 9002:
        return QStringLiteral("数据库错误");
    case 9003:
        return QStringLiteral("服务不可用");
    default:
        return QStringLiteral("请求失败");
    }
}

// The UTC spec is what makes Qt append the "Z"; 0 gives "1970-01-01T00:00:00Z".
QString Replies::isoTime(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// The trace id is drawn anew on each call, 8 random bytes written as 16 hex digits, so two
// otherwise equal replies differ in their bodies.
HttpReply Replies::envelope(int code, const QString& message, const QJsonValue& data, int httpStatus) {
    const QJsonObject body{{"code", code},
                           {"message", message},
                           {"data", data},
                           {"trace_id", ServerData::randomHex(8)},
                           {"timestamp", QDateTime::currentSecsSinceEpoch()}};
    HttpReply reply;
    reply.status = httpStatus;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

HttpReply Replies::success(const QJsonValue& data, const QString& message) {
    return envelope(0, message.isEmpty() ? defaultMessage(0) : message, data, 200);
}

// A status of 0 means "derive it from the code"; a non-zero one is used as it stands. For example
// 4303 gives 429, while 4301 lies just below that range and gives 400, as do 1001 and 3002. A new
// code falls to 400 until it is added to this chain.
HttpReply Replies::failure(int code, const QString& message, int httpStatus) {
    if (httpStatus == 0) {
        if (code >= 2001 && code <= 2003)
            httpStatus = 401;
        else if (code == 2004)
            httpStatus = 403;
        else if (code == 3001 || code == 4001 || code == 4002 || code == 6001)
            httpStatus = 404;
        else if (code == 4201 || (code >= 4302 && code <= 4304) || (code >= 42900 && code <= 42999))
            httpStatus = 429;
        else if (code >= 9001 && code <= 9003)
            httpStatus = 500;
        else
            httpStatus = 400;
    }
    // The data key is still sent, as JSON null, so clients find the same envelope on success and
    // failure.
    return envelope(code, message.isEmpty() ? defaultMessage(code) : message, QJsonValue::Null, httpStatus);
}

HttpReply Replies::html(const QString& page, int httpStatus) {
    HttpReply reply;
    reply.status = httpStatus;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = page.toUtf8();
    return reply;
}

} // namespace tarnwick::devserver
