#pragma once

#include "feedback/FeedbackTypes.h"

#include <QJsonObject>
#include <QStringList>

namespace tarnwick {

class Preferences;

// Unfinished feedback, kept per user in the preferences store as JSON text.
struct FeedbackDraft {
    std::optional<FeedbackIssueType> issueType;
    QString description;
    std::optional<FeedbackFrequency> frequency;
    QStringList screenshotLocalPaths;
    qint64 updatedAt = 0; // epoch milliseconds

    QJsonObject toJson() const;
    // Nothing when "updated_at" is missing or a key has the wrong type.
    static std::optional<FeedbackDraft> fromJson(const QJsonObject& json);

    friend bool operator==(const FeedbackDraft&, const FeedbackDraft&) = default;
};

// The draft of the user named by "current_username" (key "<md5(user)>_feedback_draft"; without a user
// the key has no prefix), so drafts of different users never mix.
class FeedbackDraftLocalDatasource {
public:
    static inline const QString kDraftKey = QStringLiteral("feedback_draft");

    explicit FeedbackDraftLocalDatasource(Preferences& preferences);

    // The key of the user active now. A screen takes it when it opens and writes under it, so a draft
    // saved after a sign-out still lands with the user who wrote it.
    QString draftKey() const;
    // A corrupt or unreadable draft counts as none.
    std::optional<FeedbackDraft> loadDraft() const;
    void saveDraft(const FeedbackDraft& draft);
    void saveDraft(const FeedbackDraft& draft, const QString& key);
    void clearDraft();
    void clearDraft(const QString& key);

private:
    Preferences& m_preferences;
};

} // namespace tarnwick
