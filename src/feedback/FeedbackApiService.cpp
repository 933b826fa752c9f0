/*
 * Sends feedback over HTTP in two stages: files go up as multipart bodies and yield URLs, then a
 * JSON report refers to those URLs. Both kinds of upload share one routine that posts, maps the
 * status and extracts the URL; the submission maps the status the same way and then reads its own
 * two fields. A transport error gets a fixed text and no status, which is how isUnanswered
 * recognises it later. The API client is held weakly and looked up at the start of each request.
 */
#include "feedback/FeedbackApiService.h"

#include "core/AppLogger.h"
#include "feedback/ScreenshotRules.h"
#include "net/ApiClient.h"
#include "net/ApiConstants.h"

#include <QFile>
#include <QJsonArray>

namespace tarnwick {

namespace {

// Also used by statusFailure for answered requests, so the text alone does not mark a request as
// unanswered; the absent status code is needed too.
const QString kNetwork = QStringLiteral("反馈网络异常");

// The failure for a reply that is not a success; nothing for 200/201.
std::optional<Failure> statusFailure(const HttpReply& reply) {
    if (reply.status == 200 || reply.status == 201)
        return std::nullopt;
    if (reply.status == 404)
        return FeedbackEndpointNotReadyFailure(QStringLiteral("反馈通道暂未开通，您的反馈已保留为草稿"), 404);
    // A non-empty string under "message" is passed on as it stands; a missing key, an empty string
    // or another type falls back to the fixed text.
    if (reply.status >= 400 && reply.status < 500) {
        const QJsonValue message = reply.object().value(QStringLiteral("message"));
        return FeedbackRequestFailure(message.isString() && !message.toString().isEmpty()
                                          ? message.toString()
                                          : QStringLiteral("反馈请求被拒绝"),
                                      reply.status);
    }
    // Anything else, such as 302 or 503, keeps its status in the failure, so isUnanswered is false
    // for it.
    return FeedbackNetworkFailure(kNetwork, reply.status);
}

// Goes by the ending alone, in any letter case: "shot.PNG" gives image/png, and any other name is
// sent as image/jpeg.
QByteArray imageType(const QString& path) {
    return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? QByteArrayLiteral("image/png")
                                                                     : QByteArrayLiteral("image/jpeg");
}

} // namespace

QJsonObject FeedbackSubmissionRequest::toJson() const {
    QJsonObject json{{QStringLiteral("issue_type"), FeedbackIssueTypes::wireValue(issueType)},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("frequency"), FeedbackFrequencies::wireValue(frequency)},
                     {QStringLiteral("screenshot_urls"), QJsonArray::fromStringList(screenshotUrls)},
                     {QStringLiteral("timestamp"), timestamp}};
    // Unlike screenshot_urls, which goes out as an empty array when there are none, this key is
    // left out altogether.
    if (logUrl)
        json.insert(QStringLiteral("log_url"), *logUrl);
    return json;
}

FeedbackApiService::FeedbackApiService(ApiClient& client)
    : m_client(&client) {}

// A 500 reply has the same kind and text as a lost connection and differs only in carrying a code,
// so none of the three conditions can be dropped.
bool FeedbackApiService::isUnanswered(const Failure& failure) {
    // Every transport failure, and only those, is the bare network text without a status.
    return failure.is(FailureKind::FeedbackNetwork) && !failure.code() && failure.message() == kNetwork;
}

QCoro::Task<Result<QString>> FeedbackApiService::uploadScreenshot(QString filePath) {
    // The last segment of the path, whichever separator the platform writes.
    const QString fileName = filePath.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    // The name is judged before the file is opened, so a refused one costs no read.
    if (const std::optional<QString> why = ScreenshotRules::nameRefusal(fileName))
        co_return FeedbackRequestFailure(*why);
    QFile file(filePath);
    // A local read error gets its own text instead of kNetwork, so isUnanswered does not take it
    // for a lost connection.
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::error(kTag + QStringLiteral(" 截图上传异常"), file.errorString());
        co_return FeedbackNetworkFailure(QStringLiteral("截图上传失败，请稍后重试"));
    }
    // The file may have changed since it was chosen: what is sent is judged again, and no more than
    // one byte past the limit is ever read.
    QByteArray bytes = file.read(ScreenshotRules::kMaxBytes + 1);
    // An oversized file shows up here as kMaxBytes + 1 bytes, enough to tell it from one exactly
    // at the limit.
    if (const std::optional<QString> why = ScreenshotRules::contentRefusal(fileName, bytes))
        co_return FeedbackRequestFailure(*why);
    MultipartField field;
    field.name = QStringLiteral("file");
    field.data = std::move(bytes);
    field.fileName = fileName;
    field.contentType = imageType(filePath);
    co_return co_await upload(ApiConstants::kFeedbackUpload, std::move(field), QStringLiteral("截图"));
}

QCoro::Task<Result<QString>> FeedbackApiService::uploadLog(QByteArray logText) {
    MultipartField field;
    field.name = QStringLiteral("file");
    field.data = std::move(logText);
    field.fileName = QStringLiteral("tarnwick.log");
    field.contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    co_return co_await upload(kLogUploadPath, std::move(field), QStringLiteral("日志"));
}

// Posts a single multipart field and returns data.url from the reply; `what` only fills in the log
// and error texts. The parameters are taken by value so that the coroutine owns them across its
// suspension.
QCoro::Task<Result<QString>> FeedbackApiService::upload(QString path, MultipartField field, QString what) {
    // The pointer turns null when the client is destroyed, so a late call ends in a failure
    // instead of reaching a dead object.
    QPointer<ApiClient> client = m_client;
    if (!client) {
        AppLogger::error(kTag + QStringLiteral(" %1上传异常").arg(what));
        co_return FeedbackNetworkFailure(QStringLiteral("%1上传失败，请稍后重试").arg(what));
    }
    QList<MultipartField> fields;
    fields.append(std::move(field));
    const TransportResult result = co_await client->postMultipart(path, std::move(fields));
    if (result.isError()) {
        AppLogger::error(kTag + QStringLiteral(" %1上传网络异常").arg(what), result.error().toString());
        co_return FeedbackNetworkFailure(kNetwork);
    }
    const HttpReply& reply = result.reply();
    // The status comes before the body: an error page that is not JSON still gets the failure for
    // its status, not the format error.
    if (auto failure = statusFailure(reply))
        co_return *failure;
    if (!reply.isJsonObject())
        co_return FeedbackRequestFailure(QStringLiteral("后端响应格式异常"));
    // A missing or mistyped level gives an empty object or an undefined value rather than an
    // error, so the one test below covers all these shapes.
    const QJsonValue url =
        reply.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("url"));
    if (!url.isString() || url.toString().isEmpty())
        co_return FeedbackRequestFailure(QStringLiteral("后端未返回%1 URL").arg(what));
    co_return url.toString();
}

QCoro::Task<Result<FeedbackSubmissionResponse>>
FeedbackApiService::submitFeedback(FeedbackSubmissionRequest request) {
    QPointer<ApiClient> client = m_client;
    if (!client) {
        AppLogger::error(kTag + QStringLiteral(" 反馈提交异常"));
        co_return FeedbackNetworkFailure(QStringLiteral("反馈提交失败，请稍后重试"));
    }
    ApiRequest keyed = ApiRequest::post(ApiConstants::kFeedback, request.toJson());
    keyed.withIdempotencyKey();
    const TransportResult result = co_await client->send(std::move(keyed));
    if (result.isError()) {
        AppLogger::error(kTag + QStringLiteral(" 反馈提交网络异常"), result.error().toString());
        co_return FeedbackNetworkFailure(kNetwork);
    }
    const HttpReply& reply = result.reply();
    if (auto failure = statusFailure(reply))
        co_return *failure;
    const QJsonValue data = reply.object().value(QStringLiteral("data"));
    if (!data.isObject())
        co_return FeedbackRequestFailure(QStringLiteral("后端未返回反馈数据"));
    const QJsonValue id = data.toObject().value(QStringLiteral("feedback_id"));
    const QJsonValue message = data.toObject().value(QStringLiteral("message"));
    // Both must be strings, though they may be empty. The failure text is not kNetwork, so a
    // report the server has already answered does not count as unanswered and is not resent.
    if (!id.isString() || !message.isString()) {
        AppLogger::error(kTag + QStringLiteral(" 反馈提交异常"),
                         QStringLiteral("缺少 feedback_id 或 message"));
        co_return FeedbackNetworkFailure(QStringLiteral("反馈提交失败，请稍后重试"));
    }
    co_return FeedbackSubmissionResponse{id.toString(), message.toString()};
}

} // namespace tarnwick
