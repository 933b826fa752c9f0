#include "core/JsonReaders.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {
// Truncates toward zero; values outside the 64-bit range (and NaN) give 0 instead of undefined behaviour.
qint64 truncateToInt(double d) {
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d <= -9.2233720368547758e18)
        return 0;
    return static_cast<qint64>(std::trunc(d));
}

// Integral JSON numbers keep their full 64-bit precision; fractional ones are truncated.
qint64 numberToInt(const QJsonValue& value) {
    constexpr qint64 notIntegral = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(notIntegral);
    return exact != notIntegral ? exact : truncateToInt(value.toDouble());
}

std::optional<qint64> parseInteger(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}
} // namespace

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
