/*
 * Asks the server whether a newer client exists and turns the outcome into a Result.
 * checkVersion() builds the query, sends it through the shared HTTP client, limits the size of the
 * answer, then unwraps the API envelope and decodes its data. Failures fall into three groups: no
 * HTTP answer, an error code inside the envelope, and an answer that cannot be used, which goes
 * through unexpected().
 */
#include "update/UpdateCheckService.h"

#include "core/AppLogger.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"
#include "net/ApiErrorMessage.h"
#include "net/ApiResponse.h"
#include "net/ProxyPolicy.h"
#include "update/UpdateHttpClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QUrlQuery>
#include <memory>

namespace tarnwick {

namespace {

// The detail goes to the log only; the caller gets one general message.
Failure unexpected(const QString& detail) {
    AppLogger::error(UpdateCheckService::kTag + QStringLiteral(" 检查版本失败异常"), detail);
    return NetworkFailure(QStringLiteral("检查版本失败，请稍后重试"));
}

// The coroutine may resume inside the reply's finished signal, where deleting the reply directly
// would destroy the sender.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

UpdateCheckService::UpdateCheckService(UpdateHttpClient& http)
    : m_http(&http) {}

QCoro::Task<Result<ClientVersionCheckResponse>>
UpdateCheckService::checkVersion(QString platform, QString version, int versionCode) {
    QPointer<UpdateHttpClient> http = m_http;
    if (!http)
        co_return ApiErrorHandler::handleTransportError(
            {TransportErrorKind::Cancelled, QStringLiteral("gone")});
    QUrl url = http->resolve(ApiConstants::kClientCheckUpdate);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), platform);
    query.addQueryItem(QStringLiteral("version"), version);
    query.addQueryItem(QStringLiteral("version_code"), QString::number(versionCode));
    url.setQuery(query);
    if (!UpdateHttpClient::isAllowed(url))
        co_return ApiErrorHandler::handleTransportError(
            {TransportErrorKind::Unknown, QStringLiteral("只允许 HTTPS 请求")});

    std::unique_ptr<QNetworkReply, DeleteLater> reply(http->get(url, http->timings().connectTimeoutMs));
    // The answer is buffered until it is complete: one that announces or reaches more than the cap is
    // broken off instead of being collected into memory.
    const qint64 cap = http->policy().maxCheckAnswerBytes;
    // The network stops reading once one byte more than the cap is buffered, so a host that keeps sending
    // is held back at once, whatever the event loop is doing.
    reply->setReadBufferSize(cap + 1);
    bool tooLarge = false;
    QObject context;
    // Looks at the announced length, if there is one, and at the bytes buffered so far. With a cap
    // of 1000 the buffer may hold 1001 bytes: a body of exactly 1000 passes, and the 1001st byte
    // shows that it is too long.
    const auto judgeSize = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (tooLarge || ((!length.isValid() || length.toLongLong() <= cap) && reply->bytesAvailable() <= cap))
            return;
        tooLarge = true;
        // Aborting resumes this coroutine: never from inside the reply's own signal.
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, judgeSize);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, judgeSize);
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    // Tested first, because an aborted reply can still carry a valid status and part of a body.
    if (tooLarge)
        co_return unexpected(QStringLiteral("响应超过 %1 字节，已中止").arg(cap));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived. The proxy is asked first whether the failure is
    // its own; otherwise the reply's error is mapped.
    if (!status.isValid()) {
        if (auto viaProxy = ProxyPolicy::instance().proxyFailure(*reply, reply->errorString()))
            co_return ApiErrorHandler::handleTransportError(*viaProxy);
        co_return ApiErrorHandler::handleTransportError(
            {UpdateHttpClient::errorKind(reply->error()), reply->errorString()});
    }
    // The HTTP status is not judged here: an error status with a JSON envelope is reported by the
    // envelope's own code.
    const QByteArray body = reply->readAll();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        co_return unexpected(QStringLiteral("HTTP %1: 响应不是 JSON 对象").arg(status.toInt()));
    try {
        const auto envelope =
            ApiResponse<QJsonValue>::fromJson(document.object(), [](const QJsonValue& v) { return v; });
        // The code is tested before data, so an error answer without a data object keeps its own
        // message.
        if (envelope.code != 0)
            co_return convertCommonErrorCode(envelope.code, envelope.message);
        if (!envelope.data || !envelope.data->isObject())
            throw ApiDecodeError(QStringLiteral("缺少 data 对象"));
        co_return ClientVersionCheckResponse::fromJson(envelope.data->toObject());
    } catch (const std::exception& e) {
        // Decoding reports errors by throwing; they become a Failure here instead of leaving the
        // coroutine as exceptions.
        co_return unexpected(QString::fromUtf8(e.what()));
    }
}

} // namespace tarnwick
