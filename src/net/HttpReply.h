#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <optional>

namespace tarnwick {

// A completed HTTP exchange: every status counts as completed (a 4xx/5xx is judged by the service that
// made the call, never raised). The body is kept raw and, when it parses as JSON, also decoded.
struct HttpReply {
    int status = 0;
    QByteArray body;
    // The decoded body; undefined when the body is not JSON.
    QJsonValue json = QJsonValue(QJsonValue::Undefined);
    // Response headers, names in lower case.
    QMap<QByteArray, QByteArray> headers;

    bool isJsonObject() const { return json.isObject(); }
    QJsonObject object() const { return json.toObject(); }
    // The body as text (what a non-JSON body "stays").
    QString text() const { return QString::fromUtf8(body); }
    std::optional<QByteArray> header(const QByteArray& name) const {
        const auto it = headers.constFind(name.toLower());
        if (it == headers.constEnd())
            return std::nullopt;
        return *it;
    }

    static HttpReply fromBody(int status, QByteArray body, QMap<QByteArray, QByteArray> headers = {});
};

} // namespace tarnwick
