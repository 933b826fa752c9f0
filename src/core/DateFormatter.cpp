/*
 * Builds display texts from plain values without keeping state. The size, duration and
 * relative-time methods test unit thresholds in turn, so the order of their checks matters. Time
 * spans are cut down to whole units, while sizes are rounded.
 */
#include "core/DateFormatter.h"

namespace tarnwick {

QString DateFormatter::formatDate(const std::optional<QDateTime>& date) {
    // An invalid QDateTime is treated like a missing one.
    if (!date || !date->isValid())
        return QStringLiteral("-");
    const QDate d = date->date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString DateFormatter::formatFileSize(qint64 bytes) {
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = kb * 1024;
    constexpr qint64 gb = mb * 1024;
    if (bytes >= gb)
        return QStringLiteral("%1 GB").arg(double(bytes) / double(gb), 0, 'f', 1);
    if (bytes >= mb)
        return QStringLiteral("%1 MB").arg(double(bytes) / double(mb), 0, 'f', 1);
    if (bytes < kb)
        return QStringLiteral("%1 B").arg(bytes);
    // Rounded to the nearest whole kilobyte: 1536 bytes is 1.5 and shows as 2 KB.
    return QStringLiteral("%1 KB").arg(qRound64(double(bytes) / double(kb)));
}

QString DateFormatter::formatDuration(std::chrono::milliseconds duration) {
    if (duration.count() < 0)
        return QStringLiteral("0天 0小时 0分钟");
    // 51 hours are 3060 minutes: 3060 / 1440 gives 2 days, 51 % 24 gives 3 hours and 3060 % 60
    // gives 0 minutes. Leftover seconds are dropped, so 59 seconds show as 0 minutes.
    const qint64 totalMinutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    const qint64 days = totalMinutes / (24 * 60);
    const qint64 hours = totalMinutes / 60 % 24;
    const qint64 minutes = totalMinutes % 60;
    if (days >= 1)
        return QStringLiteral("%1天 %2小时 %3分钟").arg(days).arg(hours).arg(minutes);
    if (hours >= 1)
        return QStringLiteral("%1小时 %2分钟").arg(hours).arg(minutes);
    return QStringLiteral("%1分钟").arg(minutes);
}

// Days are full 24-hour spans, not calendar dates, so a moment 23 hours ago still reads as today
// after midnight has passed.
QString DateFormatter::formatRelativeTime(const QDateTime& date, const Clock& clock) {
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    // A date slightly ahead of this machine's clock (server clock skew) counts as today rather than
    // producing a negative "-1天前".
    const qint64 days = std::max<qint64>(0, (clock.nowMs() - date.toMSecsSinceEpoch()) / msPerDay);
    if (days == 0)
        return QStringLiteral("今天");
    if (days == 1)
        return QStringLiteral("昨天");
    if (days < 7)
        return QStringLiteral("%1天前").arg(days);
    // Whole weeks by integer division: 13 days give 1 and 29 days give 4.
    if (days < 30)
        return QStringLiteral("%1周前").arg(days / 7);
    const QDate d = date.date();
    if (days < 365)
        return QStringLiteral("%1月%2日").arg(d.month()).arg(d.day());
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

} // namespace tarnwick
