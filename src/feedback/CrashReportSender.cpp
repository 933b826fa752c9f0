/*
 * Turns a crash report into a feedback submission. The caller gets the text from sendableText and
 * hands it to send, which derives a summary, uploads the text and then submits a report naming the
 * returned URL. Only references to the service and the clock are held, so both must outlive this
 * object and any send in progress.
 */
#include "feedback/CrashReportSender.h"

#include "feedback/SupportLog.h"
#include "platform/crash/CrashReports.h"

#include <QRegularExpression>

namespace tarnwick {

CrashReportSender::CrashReportSender(FeedbackApiService& api, const Clock& clock)
    : m_api(api)
    , m_clock(clock) {}

std::optional<QByteArray> CrashReportSender::sendableText(const QString& reportPath) {
    return SupportLog::read(reportPath);
}

QString CrashReportSender::description(const QByteArray& text) {
    // MultilineOption lets ^ and $ match at every line, so the version is found anywhere in the
    // report; without such a line the capture is empty and the version clause is left out.
    static const QRegularExpression versionLine(QStringLiteral("^version: (.+)$"),
                                                QRegularExpression::MultilineOption);
    const QString fault = CrashReports::faultName(text);
    const QString version = versionLine.match(QString::fromUtf8(text)).captured(1).trimmed();
    QString line = QStringLiteral("星梭工坊意外退出");
    if (!fault.isEmpty())
        line += QStringLiteral("（%1）").arg(fault);
    if (!version.isEmpty())
        line += QStringLiteral("，版本 %1").arg(version);
    return line + QStringLiteral("。崩溃报告见附带的日志。");
}

QCoro::Task<Result<FeedbackSubmissionResponse>> CrashReportSender::send(QByteArray text) {
    // Taken first, because the upload moves the text away.
    const QString summary = description(text);
    const Result<QString> logUrl = co_await m_api.uploadLog(std::move(text));
    if (logUrl.isFailure())
        co_return *logUrl.failure();
    FeedbackSubmissionRequest request;
    request.issueType = FeedbackIssueType::runtimeError;
    request.description = summary;
    request.frequency = FeedbackFrequency::once;
    request.timestamp = m_clock.nowMs();
    request.logUrl = logUrl.value();
    co_return co_await m_api.submitFeedback(request);
}

} // namespace tarnwick
