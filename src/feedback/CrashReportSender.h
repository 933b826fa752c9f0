#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "feedback/FeedbackApiService.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

namespace tarnwick {

// Sends a crash report with the feedback service: the report, passed through the support log's
// sanitising rules, goes as the report's log and the feedback is of the type "运行异常". What the user
// is shown before sending is exactly `sendableText`, and that is exactly what is uploaded.
class CrashReportSender {
public:
    explicit CrashReportSender(FeedbackApiService& api, const Clock& clock = Clock::system());

    // The report as it will be sent; nothing when it cannot be read or is empty.
    static std::optional<QByteArray> sendableText(const QString& reportPath);
    // The feedback text that goes with it: what ended the client, and which version.
    static QString description(const QByteArray& text);

    // Uploads the text as a log and submits the feedback that names it. Without the uploaded log the
    // feedback would say nothing, so a failed upload fails the whole send.
    QCoro::Task<Result<FeedbackSubmissionResponse>> send(QByteArray text);

private:
    FeedbackApiService& m_api;
    const Clock& m_clock;
};

} // namespace tarnwick
