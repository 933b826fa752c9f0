#pragma once

#include <chrono>

namespace tarnwick {

struct CommerceTimings {
    // Wait before each payment status query.
    std::chrono::milliseconds pollInterval{5000};
    int maxPollAttempts = 60;
    // A new plan, duration or method replaces a shown payment only after this quiet period.
    std::chrono::milliseconds selectionDebounce{500};
};

} // namespace tarnwick
