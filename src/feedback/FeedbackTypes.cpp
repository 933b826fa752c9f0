/*
 * Keeps the wire value and the display label of each issue type and frequency in two constant
 * tables and converts between them and the enums. An enum's numeric value is the index of its
 * table row, so lookups go straight to the row. The way back, from a wire value, walks the list of
 * enumerators and compares each one's wire text.
 */
#include "feedback/FeedbackTypes.h"

namespace tarnwick {

namespace {

struct Entry {
    const char* wire;
    const char* label;
};

// Rows must stand in the order of the enumerators of FeedbackIssueType, since the enum value is
// used as an index without a bounds check: uiIssue is 2 and reads the third row, "ui_issue". A new
// enumerator needs its row here and its entry in all().
const Entry kIssueTypes[] = {{"startup_failure", "启动失败"},
                             {"runtime_error", "运行异常"},
                             {"ui_issue", "界面显示"},
                             {"performance_issue", "性能问题"},
                             {"other", "其他"}};
const Entry kFrequencies[] = {
    {"every_time", "每次"}, {"often", "经常"}, {"occasionally", "偶尔"}, {"once", "仅一次"}};

} // namespace

const QList<FeedbackIssueType>& FeedbackIssueTypes::all() {
    static const QList<FeedbackIssueType> types{
        FeedbackIssueType::startupFailure, FeedbackIssueType::runtimeError, FeedbackIssueType::uiIssue,
        FeedbackIssueType::performanceIssue, FeedbackIssueType::other};
    return types;
}

QString FeedbackIssueTypes::wireValue(FeedbackIssueType type) {
    return QString::fromLatin1(kIssueTypes[int(type)].wire);
}

QString FeedbackIssueTypes::label(FeedbackIssueType type) {
    return QString::fromUtf8(kIssueTypes[int(type)].label);
}

// Matches exactly, including case: "other" gives FeedbackIssueType::other, while "Other" or an
// empty string gives nothing. An enumerator left out of all() could be written but never read
// back.
std::optional<FeedbackIssueType> FeedbackIssueTypes::fromWire(const QString& value) {
    for (FeedbackIssueType type : all())
        if (wireValue(type) == value)
            return type;
    return std::nullopt;
}

const QList<FeedbackFrequency>& FeedbackFrequencies::all() {
    static const QList<FeedbackFrequency> frequencies{FeedbackFrequency::everyTime, FeedbackFrequency::often,
                                                      FeedbackFrequency::occasionally,
                                                      FeedbackFrequency::once};
    return frequencies;
}

QString FeedbackFrequencies::wireValue(FeedbackFrequency frequency) {
    return QString::fromLatin1(kFrequencies[int(frequency)].wire);
}

QString FeedbackFrequencies::label(FeedbackFrequency frequency) {
    return QString::fromUtf8(kFrequencies[int(frequency)].label);
}

std::optional<FeedbackFrequency> FeedbackFrequencies::fromWire(const QString& value) {
    for (FeedbackFrequency frequency : all())
        if (wireValue(frequency) == value)
            return frequency;
    return std::nullopt;
}

} // namespace tarnwick
