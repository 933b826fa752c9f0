#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tarnwick {

enum class FeedbackIssueType { startupFailure, runtimeError, uiIssue, performanceIssue, other };
enum class FeedbackFrequency { everyTime, often, occasionally, once };

// Wire values and labels, in the order the feedback page lists them. Reading a wire value that is absent
// or unknown yields nothing.
struct FeedbackIssueTypes {
    static const QList<FeedbackIssueType>& all();
    static QString wireValue(FeedbackIssueType type);
    static QString label(FeedbackIssueType type);
    static std::optional<FeedbackIssueType> fromWire(const QString& value);
};

struct FeedbackFrequencies {
    static const QList<FeedbackFrequency>& all();
    static QString wireValue(FeedbackFrequency frequency);
    static QString label(FeedbackFrequency frequency);
    static std::optional<FeedbackFrequency> fromWire(const QString& value);
};

} // namespace tarnwick
