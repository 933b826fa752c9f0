#pragma once

#include "analytics/AnalyticsEventBatch.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>

namespace tarnwick {

// Sends one batch of events to the server. Failure kinds tell the flush what to do: AnalyticsRequest
// (refused: drop the batch), anything else (keep it and retry).
class AnalyticsUploader {
public:
    virtual ~AnalyticsUploader() = default;
    virtual QCoro::Task<VoidResult> reportEvents(AnalyticsEventBatch batch) = 0;
};

} // namespace tarnwick
