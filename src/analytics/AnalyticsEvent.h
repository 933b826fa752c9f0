#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarnwick {

// One usage or reliability event as it is queued and uploaded. The timestamp is taken when the event is
// reported (epoch milliseconds) and never changes afterwards, also across the fallback hand-over.
struct AnalyticsEvent {
    QString eventName;
    qint64 timestamp = 0;
    QString source = QStringLiteral("client");
    std::optional<QString> userId;
    QVariantMap parameters;

    QJsonObject toJson() const;
    // Lenient reader of the stored form: absent "source" is "client", absent "parameters" an empty
    // object, a real-number timestamp is truncated. None when "event_name" or "timestamp" is missing.
    static std::optional<AnalyticsEvent> fromJson(const QJsonObject& json);

    friend bool operator==(const AnalyticsEvent&, const AnalyticsEvent&) = default;
};

} // namespace tarnwick
