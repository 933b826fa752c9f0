/*
 * Builds a reply from a status and raw bytes, decoding JSON objects and arrays whatever the status
 * or content type.
 */
#include "net/HttpReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tarnwick {

HttpReply HttpReply::fromBody(int status, QByteArray body, QMap<QByteArray, QByteArray> headers) {
    HttpReply reply;
    reply.status = status;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An empty or malformed body leaves json undefined, which callers can tell from an empty
    // object.
    if (error.error == QJsonParseError::NoError) {
        if (doc.isObject())
            reply.json = doc.object();
        else if (doc.isArray())
            reply.json = doc.array();
    }
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

} // namespace tarnwick
