#pragma once

#include "core/Clock.h"
#include "core/Failure.h"
#include "feedback/FeedbackApiService.h"

#include <QObject>

namespace tarnwick {

class FeedbackDraftLocalDatasource;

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
class FeedbackSubmitNotifier : public QObject {
    Q_OBJECT
public:
    FeedbackSubmitNotifier(FeedbackApiService& api, FeedbackDraftLocalDatasource& drafts,
                           const Clock& clock = Clock::system(), QObject* parent = nullptr);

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

    FeedbackApiService& m_api;
    FeedbackDraftLocalDatasource& m_drafts;
    const Clock& m_clock;
    FeedbackSubmissionState m_state;
};

} // namespace tarnwick
