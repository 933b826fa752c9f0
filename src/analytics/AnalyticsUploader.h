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
    // Whether an upload can be attempted now. An upload that needs a session is not attempted while
    // there is none (it could only fail and end a session that does not exist); the events wait.
    virtual QCoro::Task<bool> canUpload() { co_return true; }
};

} // namespace tarnwick
