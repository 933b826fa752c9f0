#pragma once

#include "core/Clock.h"
#include "core/Failure.h"
#include "feedback/FeedbackApiService.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>

namespace tarnwick {

class FeedbackDraftLocalDatasource;
class NetworkStatus;

// idle; uploading(uploaded, total); submitting; success(response); error(failure).
struct FeedbackSubmissionState {
    enum class Kind { idle, uploading, submitting, success, error };
    Kind kind = Kind::idle;
    int uploaded = 0;
    int total = 0;
    // While uploading: the support log is on its way (after the screenshots).
    bool uploadingLog = false;
    std::optional<FeedbackSubmissionResponse> response;
    std::optional<Failure> failure;

    bool isBusy() const { return kind == Kind::uploading || kind == Kind::submitting; }
    friend bool operator==(const FeedbackSubmissionState&, const FeedbackSubmissionState&) = default;
};

// Sends one feedback report: every screenshot is judged again by the attachment rules (a draft may name
// files changed since they were chosen), then the screenshots go one by one (a refusal or the first
// failure ends it and nothing is submitted), then the support log when one is given, then the report with the
// returned URLs in upload order. A support log that cannot be sent never costs the report: it goes without
// "log_url". A successful submission clears the user's draft. Lives for the whole process.
//
// An upload or the report that got no answer (the network went away) is sent once more when the server
// can be reached again, waiting at most `networkWait` for that. A screenshot the server has taken is
// never sent again: until a report goes out, its URL is kept for the file as it was, so neither that
// second attempt nor the user's next submission repeats it.
class FeedbackSubmitNotifier : public QObject {
    Q_OBJECT
public:
    // `network` may be null: an unanswered request is then sent again at once.
    FeedbackSubmitNotifier(FeedbackApiService& api, FeedbackDraftLocalDatasource& drafts,
                           const Clock& clock = Clock::system(), NetworkStatus* network = nullptr,
                           std::chrono::milliseconds networkWait = std::chrono::minutes(2),
                           QObject* parent = nullptr);

    const FeedbackSubmissionState& state() const { return m_state; }

    // Nothing when busy or on failure (the failure is in the state). `logFile` empty: no log attached.
    QCoro::Task<std::optional<FeedbackSubmissionResponse>>
    submit(QString description, FeedbackFrequency frequency, FeedbackIssueType issueType,
           QStringList screenshots, QString logFile = {});

signals:
    void changed();

private:
    void setState(FeedbackSubmissionState state);
    void fail(const Failure& failure);
    // False when the server could not be reached again in time.
    QCoro::Task<bool> waitForNetwork();
    // Sends once; a request that got no answer is sent once more when the server can be reached again.
    template <typename Send> auto sendOnceMoreWhenBack(const Send& send) -> decltype(send());
    QCoro::Task<Result<QString>> uploadScreenshot(QString path);
    QCoro::Task<Result<QString>> uploadLog(QByteArray text);
    QCoro::Task<Result<FeedbackSubmissionResponse>> submitReport(FeedbackSubmissionRequest request);
    // What identifies a screenshot file as it was uploaded (path, size, last change).
    static QString uploadKey(const QString& path);

    FeedbackApiService& m_api;
    FeedbackDraftLocalDatasource& m_drafts;
    const Clock& m_clock;
    QPointer<NetworkStatus> m_network;
    std::chrono::milliseconds m_networkWait;
    FeedbackSubmissionState m_state;
    // Screenshots the server took for a report not sent yet: upload key → URL.
    QHash<QString, QString> m_uploaded;
};

} // namespace tarnwick
