/*
 * Carries one feedback submission from start to end and publishes its progress through m_state and
 * the changed signal. submit judges the screenshots, uploads them one after another, attaches the
 * log if it can and then sends the report with the collected URLs. Each request goes through one
 * wrapper that sends it a second time at most, after a lost connection. Screenshot URLs are
 * remembered across failed attempts and forgotten, along with the draft, on success.
 */
#include "feedback/FeedbackSubmitNotifier.h"

#include "core/AppLogger.h"
#include "core/SignalAwait.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/ScreenshotRules.h"
#include "feedback/SupportLog.h"
#include "net/NetworkStatus.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

namespace tarnwick {

FeedbackSubmitNotifier::FeedbackSubmitNotifier(FeedbackApiService& api, FeedbackDraftLocalDatasource& drafts,
                                               const Clock& clock, NetworkStatus* network,
                                               std::chrono::milliseconds networkWait, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_drafts(drafts)
    , m_clock(clock)
    , m_network(network)
    , m_networkWait(networkWait) {}

// Size and modification time are part of the key, so a picture edited under the same path is
// uploaded afresh instead of reusing the URL of its old content.
QString FeedbackSubmitNotifier::uploadKey(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral("%1\n%2\n%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

QCoro::Task<bool> FeedbackSubmitNotifier::waitForNetwork() {
    QPointer<NetworkStatus> network = m_network;
    // Without a reported outage there is no recovery to wait for, so the caller may resend at
    // once.
    if (!network || !network->isOffline())
        co_return true;
    AppLogger::info(QStringLiteral("[Feedback] 网络中断，等待恢复后重试一次"));
    const std::chrono::milliseconds wait = m_networkWait;
    // The result is empty when the wait runs out before the signal comes, and the caller then
    // keeps its first failure.
    const auto restored = co_await awaitSignal(network.data(), &NetworkStatus::restored, wait);
    co_return restored.has_value();
}

template <typename Send>
auto FeedbackSubmitNotifier::sendOnceMoreWhenBack(const Send& send) -> decltype(send()) {
    // `send` captures the notifier, so it may be called again only while this pointer is still
    // set. The callable itself is taken by reference: each caller keeps it in its own coroutine
    // frame while awaiting this one.
    QPointer<FeedbackSubmitNotifier> self(this);
    auto result = co_await send();
    if (self && result.isFailure() && FeedbackApiService::isUnanswered(*result.failure())) {
        const bool back = co_await waitForNetwork();
        if (self && back)
            result = co_await send();
    }
    co_return result;
}

QCoro::Task<Result<QString>> FeedbackSubmitNotifier::uploadScreenshot(QString path) {
    QPointer<FeedbackSubmitNotifier> self(this);
    const QString key = uploadKey(path);
    // If the third of three screenshots fails, the next submit takes the first two URLs from here
    // and uploads only the third, as long as the files are unchanged.
    if (const auto known = m_uploaded.constFind(key); known != m_uploaded.constEnd())
        co_return *known;
    const auto send = [this, path] { return m_api.uploadScreenshot(path); };
    Result<QString> url = co_await sendOnceMoreWhenBack(send);
    if (self && url.isSuccess())
        m_uploaded.insert(key, url.value());
    co_return url;
}

QCoro::Task<Result<QString>> FeedbackSubmitNotifier::uploadLog(QByteArray text) {
    // Each call passes a copy, so the text is still there for a second try.
    const auto send = [this, text] { return m_api.uploadLog(text); };
    co_return co_await sendOnceMoreWhenBack(send);
}

QCoro::Task<Result<FeedbackSubmissionResponse>>
FeedbackSubmitNotifier::submitReport(FeedbackSubmissionRequest request) {
    // The captured request is the same for both tries, including its timestamp.
    const auto send = [this, request] { return m_api.submitFeedback(request); };
    co_return co_await sendOnceMoreWhenBack(send);
}

void FeedbackSubmitNotifier::setState(FeedbackSubmissionState state) {
    // The new state is in place before the signal, so a listener that reads it in response sees
    // the current one.
    m_state = std::move(state);
    emit changed();
}

void FeedbackSubmitNotifier::fail(const Failure& failure) {
    FeedbackSubmissionState error;
    error.kind = FeedbackSubmissionState::Kind::error;
    error.failure = failure;
    setState(error);
}

QCoro::Task<std::optional<FeedbackSubmissionResponse>>
FeedbackSubmitNotifier::submit(QString description, FeedbackFrequency frequency, FeedbackIssueType issueType,
                               QStringList screenshots, QString logFile) {
    // A refused call leaves the running submission's state alone. Nothing suspends between this
    // test and the switch to uploading below, so a second call cannot slip in between on the same
    // thread.
    if (m_state.isBusy())
        co_return std::nullopt;
    QPointer<FeedbackSubmitNotifier> self(this);
    // The draft belongs to the user who sends the report, whoever is signed in when the answer comes.
    const QString draftKey = m_drafts.draftKey();
    // Screenshots restored from a draft were judged when they were chosen, perhaps days ago: every one
    // is judged again before the first upload, so a refused one leaves nothing behind on the server.
    for (const QString& path : std::as_const(screenshots)) {
        if (const std::optional<QString> why = ScreenshotRules::refusal(path)) {
            fail(FeedbackRequestFailure(*why));
            co_return std::nullopt;
        }
    }
    FeedbackSubmissionState uploading;
    uploading.kind = FeedbackSubmissionState::Kind::uploading;
    uploading.total = int(screenshots.size());
    setState(uploading);

    QStringList urls;
    for (const QString& path : std::as_const(screenshots)) {
        // Uploading one at a time keeps the URLs in the order of the screenshots.
        const Result<QString> url = co_await uploadScreenshot(path);
        // The object may have been destroyed during the wait, so its members may be touched only
        // after this test, here and after the later waits.
        if (!self)
            co_return std::nullopt;
        if (url.isFailure()) {
            fail(*url.failure());
            co_return std::nullopt;
        }
        urls << url.value();
        // With three screenshots the count goes through 1, 2 and 3; a URL that was already known
        // counts as well.
        uploading.uploaded = int(urls.size());
        setState(uploading);
    }

    std::optional<QString> logUrl;
    // The log is optional: an unreadable file is passed over, a failed upload is only logged, and
    // in both cases the report goes out without log_url.
    if (!logFile.isEmpty()) {
        if (std::optional<QByteArray> text = SupportLog::read(logFile)) {
            uploading.uploadingLog = true;
            setState(uploading);
            const Result<QString> url = co_await uploadLog(std::move(*text));
            if (!self)
                co_return std::nullopt;
            if (url.isSuccess())
                logUrl = url.value();
            else
                AppLogger::warning(QStringLiteral("[Feedback] 运行日志未能附带: ") +
                                   url.failure()->message());
        }
    }

    FeedbackSubmissionState submitting;
    submitting.kind = FeedbackSubmissionState::Kind::submitting;
    setState(submitting);
    FeedbackSubmissionRequest request;
    request.issueType = issueType;
    request.description = description.trimmed();
    request.frequency = frequency;
    request.screenshotUrls = urls;
    // Taken after the uploads, so it marks when the report is sent, not when submit was called.
    request.timestamp = m_clock.nowMs();
    request.logUrl = logUrl;
    const Result<FeedbackSubmissionResponse> response = co_await submitReport(request);
    if (!self)
        co_return std::nullopt;
    if (response.isFailure()) {
        fail(*response.failure());
        co_return std::nullopt;
    }
    FeedbackSubmissionState success;
    success.kind = FeedbackSubmissionState::Kind::success;
    success.response = response.value();
    setState(success);
    // Reached only once the server has confirmed the report. Every failure above returns earlier
    // and keeps both the URLs and the draft, so the user can try again without starting over.
    m_uploaded.clear();
    m_drafts.clearDraft(draftKey);
    co_return response.value();
}

} // namespace tarnwick
