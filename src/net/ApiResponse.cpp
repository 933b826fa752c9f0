/*
 * Reads loosely typed envelope values into integers, with 0 for whatever does not fit.
 */
#include "net/ApiResponse.h"

#include <QDateTime>

namespace tarnwick::ApiEnvelope {

qint64 readCode(const QJsonValue& value) {
    if (value.isDouble())
        return value.toInteger();
    if (value.isString()) {
        bool ok = false;
        // " 42 " gives 42, while "4x" clears `ok` and gives 0.
        const qint64 code = value.toString().trimmed().toLongLong(&ok);
        return ok ? code : 0;
    }
    return 0;
}

qint64 readTimestamp(const QJsonValue& value) {
    if (value.isDouble())
        return value.toInteger();
    if (value.isString()) {
        const QDateTime parsed = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
        // Milliseconds are dropped: "1970-01-01T00:01:00.500Z" gives 60.
        return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
    }
    return 0;
}

} // namespace tarnwick::ApiEnvelope
