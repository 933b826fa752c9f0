#pragma once

#include <chrono>

namespace tarnwick {

struct CommerceTimings {
    // Wait before each payment status query.
    std::chrono::milliseconds pollInterval{5000};
    int maxPollAttempts = 60;
    // The poll ends with a timeout at the latest this long after it began, however slow its queries are
    // (an outage whose queries each wait for their time-outs); answered queries fit all attempts in it.
    std::chrono::milliseconds pollDeadline{5000 * 60};
    // A new plan, duration or method replaces a shown payment only after this quiet period.
    std::chrono::milliseconds selectionDebounce{500};
};

} // namespace tarnwick
