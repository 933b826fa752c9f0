/*
 * Keeps one unfinished feedback form per user as compact JSON text in the preferences. Saving goes
 * through toJson; loading parses the text and passes the object to fromJson, which accepts or
 * rejects it as a whole. The overloads without a key look up the current user at the moment of the
 * call, while those with a key act on the user the caller settled on earlier.
 */
#include "feedback/FeedbackDraft.h"

#include "core/Md5.h"
#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarnwick {

// An unset choice is written as an explicit null, which fromJson accepts just as it does a missing
// key.
QJsonObject FeedbackDraft::toJson() const {
    return QJsonObject{
        {QStringLiteral("issue_type"),
         issueType ? QJsonValue(FeedbackIssueTypes::wireValue(*issueType)) : QJsonValue()},
        {QStringLiteral("description"), description},
        {QStringLiteral("frequency"),
         frequency ? QJsonValue(FeedbackFrequencies::wireValue(*frequency)) : QJsonValue()},
        {QStringLiteral("screenshot_local_paths"), QJsonArray::fromStringList(screenshotLocalPaths)},
        {QStringLiteral("updated_at"), updatedAt}};
}

std::optional<FeedbackDraft> FeedbackDraft::fromJson(const QJsonObject& json) {
    const QJsonValue updated = json.value(QStringLiteral("updated_at"));
    const QJsonValue issue = json.value(QStringLiteral("issue_type"));
    const QJsonValue description = json.value(QStringLiteral("description"));
    const QJsonValue frequency = json.value(QStringLiteral("frequency"));
    const QJsonValue paths = json.value(QStringLiteral("screenshot_local_paths"));
    // Null is allowed only for the two choices, since toJson writes it for them; a null
    // description or path list rejects the draft.
    const auto optionalText = [](const QJsonValue& v) {
        return v.isUndefined() || v.isNull() || v.isString();
    };
    if (!updated.isDouble() || !optionalText(issue) || !optionalText(frequency) ||
        !(description.isUndefined() || description.isString()) || !(paths.isUndefined() || paths.isArray()))
        return std::nullopt;
    FeedbackDraft draft;
    // The time passes through a double, which holds whole numbers exactly up to 2^53, far above
    // present epoch milliseconds.
    draft.updatedAt = qint64(updated.toDouble());
    draft.issueType = FeedbackIssueTypes::fromWire(issue.toString());
    draft.description = description.toString();
    draft.frequency = FeedbackFrequencies::fromWire(frequency.toString());
    for (const QJsonValue& path : paths.toArray()) {
        // One entry that is not text discards the whole draft, so a draft never comes back with
        // some of its screenshots silently dropped.
        if (!path.isString())
            return std::nullopt;
        draft.screenshotLocalPaths << path.toString();
    }
    return draft;
}

FeedbackDraftLocalDatasource::FeedbackDraftLocalDatasource(Preferences& preferences)
    : m_preferences(preferences) {}

QString FeedbackDraftLocalDatasource::draftKey() const {
    // A missing name and an empty one are treated alike: both lead to the key without a prefix.
    const QString user = m_preferences.getString(QStringLiteral("current_username")).value_or(QString());
    return user.isEmpty() ? kDraftKey : md5Hash(user) + QLatin1Char('_') + kDraftKey;
}

std::optional<FeedbackDraft> FeedbackDraftLocalDatasource::loadDraft() const {
    const auto text = m_preferences.getString(draftKey());
    if (!text || text->isEmpty())
        return std::nullopt;
    // Malformed text parses to a null document, so the object test below rejects it together with
    // a top-level array.
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return FeedbackDraft::fromJson(document.object());
}

void FeedbackDraftLocalDatasource::saveDraft(const FeedbackDraft& draft) {
    saveDraft(draft, draftKey());
}

void FeedbackDraftLocalDatasource::saveDraft(const FeedbackDraft& draft, const QString& key) {
    m_preferences.setString(key,
                            QString::fromUtf8(QJsonDocument(draft.toJson()).toJson(QJsonDocument::Compact)));
}

void FeedbackDraftLocalDatasource::clearDraft() {
    clearDraft(draftKey());
}

void FeedbackDraftLocalDatasource::clearDraft(const QString& key) {
    m_preferences.remove(key);
}

} // namespace tarnwick
