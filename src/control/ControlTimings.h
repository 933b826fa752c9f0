#pragma once

#include <chrono>

namespace tarnwick {

// Every duration of assistant control. Tests hand in shrunken values.
struct ControlTimings {
    // A launched assistant must report RUNNING within this time.
    std::chrono::milliseconds startup{10'000};
    // An assistant that reconnected while stopping must report STOPPED within this time.
    std::chrono::milliseconds stop{3'000};
    // How often the exit watch re-checks a process whose link dropped.
    std::chrono::milliseconds exitRecheck{2'000};
    // The exit watch gives up after this many ticks (the tick that reaches it ends the watch).
    int exitRecheckLimit = 45;
    // After a failed token hand-over, the next one waits at least this long.
    std::chrono::milliseconds tokenRetryBackoff{30'000};
    // A token expiry that does not parse is taken as now plus this.
    std::chrono::milliseconds tokenFallbackLifetime{7'200'000};
    // Dead-connection clean-up without a known disconnect time reports this as the time-out.
    std::chrono::milliseconds deadConnectionTimeout{90'000};
};

// The running-time counter of the tray.
struct RunningTimings {
    std::chrono::milliseconds tick{1'000};
};

} // namespace tarnwick
