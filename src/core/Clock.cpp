/*
 * Hands out one shared SystemClock, built on first use.
 */
#include "core/Clock.h"

namespace tarnwick {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tarnwick
