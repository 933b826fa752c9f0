#pragma once

#include "analytics/AnalyticsUploader.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// Uploads event batches. The reply is judged by its HTTP status alone: 200/201 success, 404 "not ready"
// (kept for later), other 4xx refused (the batch is dropped), anything else a transient failure. Without
// a session (no tokens stored) no upload is attempted.
class AnalyticsApiService final : public BaseApiService, public AnalyticsUploader {
public:
    explicit AnalyticsApiService(ApiClient& client);

    QCoro::Task<VoidResult> reportEvents(AnalyticsEventBatch batch) override;
    QCoro::Task<bool> canUpload() override;
};

} // namespace tarnwick
