#pragma once

#include <chrono>

namespace tarnwick {

struct AnalyticsTimings {
    // Catches events left over after failed uploads; every report starts a flush at once anyway.
    std::chrono::milliseconds flushInterval{60'000};
    // Wait after the first failed attempt of a batch; doubled after the second.
    std::chrono::milliseconds retryBaseDelay{1'000};
};

} // namespace tarnwick
