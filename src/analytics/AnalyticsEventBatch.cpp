/*
 * Wraps the events, in list order, for one upload; an empty batch still gives an "events" key with
 * an empty array.
 */
#include "analytics/AnalyticsEventBatch.h"

#include <QJsonArray>

namespace tarnwick {

QJsonObject AnalyticsEventBatch::toJson() const {
    QJsonArray list;
    for (const AnalyticsEvent& event : events)
        list.append(event.toJson());
    return QJsonObject{{QStringLiteral("events"), list}};
}

} // namespace tarnwick
