/*
 * Writes an event to the JSON used for both queue and upload, and reads it back. The two methods
 * must agree on the keys, or queued events would no longer load.
 */
#include "analytics/AnalyticsEvent.h"

#include <QJsonValue>
#include <cmath>

namespace tarnwick {

QJsonObject AnalyticsEvent::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("event_name"), eventName);
    json.insert(QStringLiteral("timestamp"), timestamp);
    json.insert(QStringLiteral("source"), source);
    json.insert(QStringLiteral("user_id"), userId ? QJsonValue(*userId) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters));
    return json;
}

std::optional<AnalyticsEvent> AnalyticsEvent::fromJson(const QJsonObject& json) {
    const QJsonValue name = json.value(QStringLiteral("event_name"));
    const QJsonValue time = json.value(QStringLiteral("timestamp"));
    // Returning none has a wide effect: the queue's readAll discards the whole stored list over
    // one such event.
    if (!name.isString() || !time.isDouble())
        return std::nullopt;
    AnalyticsEvent event;
    event.eventName = name.toString();
    // 1700000000000.9 becomes 1700000000000.
    event.timestamp = static_cast<qint64>(std::trunc(time.toDouble()));
    const QJsonValue source = json.value(QStringLiteral("source"));
    if (source.isString())
        event.source = source.toString();
    const QJsonValue user = json.value(QStringLiteral("user_id"));
    if (user.isString())
        event.userId = user.toString();
    // A value that is not an object also gives an empty map, because toObject falls back to an
    // empty object.
    event.parameters = json.value(QStringLiteral("parameters")).toObject().toVariantMap();
    return event;
}

} // namespace tarnwick
