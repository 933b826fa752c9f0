#pragma once

#include <chrono>

namespace tarnwick {

// Every duration of the local link. The defaults are the real ones; tests shrink them.
struct LinkTimings {
    using ms = std::chrono::milliseconds;

    // Each connection record writes the client heartbeat frame this often.
    ms clientHeartbeatInterval{3000};
    // An assistant that sends neither heartbeat nor status report for this long is reported silent.
    ms silenceTimeout{60000};
    // An assistant whose socket closed and that did not come back is cleaned up after this long.
    ms deadConnectionTimeout{90000};
    // Period of the server's heartbeat check over all records.
    ms heartbeatCheckInterval{3000};
    // A record whose last heartbeat is older than this counts as timed out at a heartbeat check.
    ms heartbeatStaleAfter{60000};
    // The registry's reconnect window after a socket closed: first phase, then the dead-connection phase.
    ms reconnectWindowFirst{30000};
    ms reconnectWindowSecond{60000};
    // Minimum spacing between two counted frames of one assistant, and the window of the per-second cap.
    ms rateMinSpacing{100};
    ms rateWindow{1000};
    // A connection has this long to send its complete HTTP upgrade request.
    ms upgradeRequestTimeout{10000};
    // An upgraded socket has this long to send a frame that names its assistant.
    ms identifyTimeout{10000};
    // How long an orderly stop waits for sockets to finish their closing handshake.
    ms stopLimit{2000};
};

} // namespace tarnwick
