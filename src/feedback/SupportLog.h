#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick {

// The support log as it is sent with a report: the most recent log file, at most `maxBytes` from its
// end (cut at a line start), every line passed through LogLineSanitizer once more so that even a file
// written by an older client carries no credential.
class SupportLog {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    // Nothing when the file cannot be read or holds no text.
    static std::optional<QByteArray> read(const QString& path, qint64 maxBytes = kMaxBytes);
};

} // namespace tarnwick
