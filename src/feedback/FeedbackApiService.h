#pragma once

#include "core/Result.h"
#include "feedback/FeedbackTypes.h"
#include "net/ApiRequest.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

namespace tarnwick {

class ApiClient;

struct FeedbackSubmissionRequest {
    FeedbackIssueType issueType = FeedbackIssueType::other;
    QString description; // trimmed
    FeedbackFrequency frequency = FeedbackFrequency::once;
    QStringList screenshotUrls; // in upload order
    qint64 timestamp = 0;       // epoch milliseconds
    // The uploaded support log; sent as the one extra key "log_url" only when present, so a server that
    // ignores it loses nothing.
    std::optional<QString> logUrl;

    QJsonObject toJson() const;
};

struct FeedbackSubmissionResponse {
    QString feedbackId;
    QString message;
    friend bool operator==(const FeedbackSubmissionResponse&, const FeedbackSubmissionResponse&) = default;
};

// Screenshot and support-log uploads and the submission. The API client hands every HTTP status back,
// so the status decides here: 200/201 success, 404 "not open yet", other 4xx rejected, anything else a
// network failure.
class FeedbackApiService {
public:
    static inline const QString kTag = QStringLiteral("[FeedbackAPI]");
    // The support log's own upload; the report then names the log in "log_url".
    static inline const QString kLogUploadPath = QStringLiteral("/api/v1/feedback/log");

    explicit FeedbackApiService(ApiClient& client);

    // POST /api/v1/feedback/upload, multipart field "file" → the screenshot's URL.
    QCoro::Task<Result<QString>> uploadScreenshot(QString filePath);
    // POST /api/v1/feedback/log, multipart field "file" holding the sanitised log text → its URL.
    QCoro::Task<Result<QString>> uploadLog(QByteArray logText);
    // The report carries an idempotency key, so sending the same report again after its answer was lost
    // files it once.
    QCoro::Task<Result<FeedbackSubmissionResponse>> submitFeedback(FeedbackSubmissionRequest request);

    // The request got no answer at all (no connection, a time-out, a cut): sending it again may work once
    // the network is back. Answers of the server, failing or not, are final.
    static bool isUnanswered(const Failure& failure);

private:
    QCoro::Task<Result<QString>> upload(QString path, MultipartField field, QString what);

    QPointer<ApiClient> m_client;
};

} // namespace tarnwick
