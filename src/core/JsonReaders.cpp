#include "core/JsonReaders.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {
bool inRange(qint64 n) {
    return n >= -kMaxServerInteger && n <= kMaxServerInteger;
}

qint64 numberToInt(const QJsonValue& value) {
    return boundedInteger(value).value_or(0);
}

std::optional<qint64> parseInteger(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok && inRange(n) ? std::optional<qint64>(n) : std::nullopt;
}
} // namespace

std::optional<qint64> boundedInteger(const QJsonValue& value, bool wholeOnly) {
    if (!value.isDouble())
        return std::nullopt;
    // Integral JSON numbers keep their full precision; others go through the double.
    constexpr qint64 notIntegral = std::numeric_limits<qint64>::min();
    if (const qint64 exact = value.toInteger(notIntegral); exact != notIntegral)
        return inRange(exact) ? std::optional<qint64>(exact) : std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::fabs(d) > double(kMaxServerInteger) || (wholeOnly && std::trunc(d) != d))
        return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

double stringToDouble(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0.0;
    }
    return 0.0;
}

qint64 stringToInt(const QJsonValue& value) {
    if (value.isDouble())
        return numberToInt(value);
    if (value.isString())
        return parseInteger(value.toString()).value_or(0);
    return 0;
}

qint64 parseTimestamp(const QJsonValue& value) {
    if (value.isDouble())
        return numberToInt(value);
    if (!value.isString())
        return 0;
    const QString text = value.toString().trimmed();
    if (const auto n = parseInteger(text))
        return *n;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return 0;
    return dt.toSecsSinceEpoch();
}

} // namespace tarnwick
