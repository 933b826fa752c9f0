#pragma once

#include "devserver/HttpExchange.h"

#include <QJsonValue>
#include <QString>

namespace tarnwick::devserver {

// Builders for the reply envelope {"code", "message", "data", "trace_id", "timestamp"} and the few
// non-JSON answers the server gives.
class Replies {
public:
    static HttpReply success(const QJsonValue& data = QJsonValue::Null, const QString& message = {});
    // An error envelope; the HTTP status follows the code (401 for 2001-2003, 403 for 2004, 404 for the
    // "does not exist" codes, 429 for rate limits, 500 for 9xxx, 400 otherwise) unless given.
    static HttpReply failure(int code, const QString& message = {}, int httpStatus = 0);
    static HttpReply envelope(int code, const QString& message, const QJsonValue& data, int httpStatus);
    static HttpReply html(const QString& page, int httpStatus = 200);
    static QString defaultMessage(int code);
    static QString isoTime(qint64 seconds); // UTC, "2026-01-02T03:04:05Z"
};

} // namespace tarnwick::devserver
