/*
 * Fetches the catalogue list, one assistant's detail, its download information and the tags over
 * the shared ApiClient, as coroutines that yield a Result. Three of the calls hand a request and a
 * decoding lambda to the inherited call helper; the download call sends its request itself and
 * sorts out the raw reply step by step. The decoders pass the answer's data object to a record's
 * fromJson, which throws on malformed input. Calls that take an id build their path first and
 * return its failure without sending anything.
 */
#include "catalogue/AssistantApiService.h"

#include "catalogue/JsonDecode.h"
#include "core/AppLogger.h"
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"

#include <QPointer>

#include <QJsonArray>

namespace tarnwick {

namespace {

// Throws for absent data as well as for a non-object, so a caller that tolerates missing data must
// test for it first.
QJsonObject dataObject(const std::optional<QJsonValue>& data) {
    if (!data || !data->isObject())
        throw json::DecodeError(QStringLiteral("缺少 data 对象"));
    return data->toObject();
}

// Names the type for the unreadable-format message. Strings, objects and undefined values would
// fall into the default branch, but getDownloadUrl handles those before calling, which leaves null
// for it.
QString jsonTypeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Array:
        return QStringLiteral("List<dynamic>");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        // A number counts as whole when the round trip through qint64 keeps it: 3.0 stays 3 and
        // gives int, 2.5 becomes 2 and gives double.
        return v.toDouble() == static_cast<double>(static_cast<qint64>(v.toDouble()))
                   ? QStringLiteral("int")
                   : QStringLiteral("double");
    default:
        return QStringLiteral("Null");
    }
}

} // namespace

AssistantApiService::AssistantApiService(ApiClient& client)
    : BaseApiService(client) {}

QCoro::Task<Result<AssistantListResponse>> AssistantApiService::getAssistantList(int page, int pageSize) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("page_size"), QString::number(pageSize));
    query.addQueryItem(QStringLiteral("sort_by"), QStringLiteral("sort_order"));
    query.addQueryItem(QStringLiteral("sort_order"), QStringLiteral("desc"));
    co_return co_await call<AssistantListResponse>(
        ApiRequest::get(ApiConstants::kAssistants, query),
        [](const std::optional<QJsonValue>& data) {
            return AssistantListResponse::fromJson(dataObject(data));
        },
        kTag, QStringLiteral("获取辅助列表"));
}

QCoro::Task<Result<std::optional<AssistantDetailResponse>>>
AssistantApiService::getAssistantDetail(QString id) {
    const auto path = ApiConstants::assistantDetail(id);
    if (path.isFailure())
        co_return *path.failure();
    co_return co_await call<std::optional<AssistantDetailResponse>>(
        ApiRequest::get(path.value()),
        [](const std::optional<QJsonValue>& data) -> std::optional<AssistantDetailResponse> {
            // An empty object must be caught here too, since fromJson would throw on its missing
            // id.
            if (!data || (data->isObject() && data->toObject().isEmpty()))
                return std::nullopt;
            return AssistantDetailResponse::fromJson(dataObject(data));
        },
        kTag, QStringLiteral("获取辅助详情"));
}

QCoro::Task<Result<std::optional<AssistantDownloadResponse>>>
AssistantApiService::getDownloadUrl(QString id) {
    const QString operation = QStringLiteral("获取下载地址");
    const auto path = ApiConstants::assistantDownload(id);
    if (path.isFailure())
        co_return *path.failure();
    // This endpoint sits behind a gateway that may answer with something other than an envelope.
    QPointer<ApiClient> client(&this->client());
    const TransportResult result = co_await client->send(ApiRequest::get(path.value()));
    if (result.isError())
        co_return ApiErrorHandler::handleTransportError(result.error());
    const HttpReply& reply = result.reply();
    if (reply.body.trimmed().isEmpty())
        co_return NetworkFailure(QStringLiteral("服务器返回空数据"));
    if (!reply.json.isObject()) {
        // A reply without a JSON value is reported with its raw text, and a JSON string with its
        // content, so the gateway's own words reach the caller.
        if (reply.json.isUndefined() || reply.json.isString())
            co_return ServerFailure(reply.json.isString() ? reply.json.toString() : reply.text());
        co_return NetworkFailure(QStringLiteral("服务器返回了无法解析的数据格式: ") +
                                 jsonTypeName(reply.json));
    }
    try {
        const auto response =
            ApiResponse<QJsonValue>::fromJson(reply.object(), [](const QJsonValue& v) { return v; });
        if (response.code != 0)
            co_return convertCommonErrorCode(response.code, response.message);
        if (!response.data)
            co_return std::optional<AssistantDownloadResponse>{};
        co_return std::optional<AssistantDownloadResponse>(
            AssistantDownloadResponse::fromJson(dataObject(response.data)));
    } catch (const std::exception& e) {
        co_return unexpectedReply(kTag, operation, QString::fromUtf8(e.what()), ApiLogStyle::FailedException);
    }
}

QCoro::Task<Result<QList<TagModel>>> AssistantApiService::getTags() {
    co_return co_await call<QList<TagModel>>(
        ApiRequest::get(ApiConstants::kAssistantTags),
        [](const std::optional<QJsonValue>& data) {
            // Missing or non-object data and a missing tags key both give an empty list, while a
            // tags value that is not an array throws.
            if (!data || !data->isObject())
                return QList<TagModel>{};
            const auto tags = json::optArray(data->toObject(), QStringLiteral("tags"));
            if (!tags)
                return QList<TagModel>{};
            return json::decodeList<TagModel>(*tags, &TagModel::fromJson);
        },
        kTag, QStringLiteral("获取标签列表"));
}

} // namespace tarnwick
