#pragma once

#include "analytics/AnalyticsEvent.h"

#include <QList>

namespace tarnwick {

// One upload: {"events": [event, ...]}.
struct AnalyticsEventBatch {
    QList<AnalyticsEvent> events;

    QJsonObject toJson() const;
};

} // namespace tarnwick
