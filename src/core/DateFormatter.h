#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace tarnwick {

// Chinese date, duration, relative-time and file-size texts for screens.
class DateFormatter {
public:
    // "2025-03-07" (month and day padded, year not); "-" when there is no date.
    static QString formatDate(const std::optional<QDateTime>& date);
    // "1023 B", "2 KB", "1.0 MB", "1.5 GB".
    static QString formatFileSize(qint64 bytes);
    // "2天 3小时 0分钟", "1小时 5分钟", "0分钟"; a negative duration gives "0天 0小时 0分钟".
    static QString formatDuration(std::chrono::milliseconds duration);
    // "今天", "昨天", "3天前", "2周前", "3月7日", "2024年3月7日", counted in whole days before now.
    static QString formatRelativeTime(const QDateTime& date, const Clock& clock = Clock::system());
};

} // namespace tarnwick
