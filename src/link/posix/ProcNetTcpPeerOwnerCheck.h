#pragma once

#include "link/PeerOwnerCheck.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace tarnwick {

// Linux: finds the peer's own socket in /proc/net/tcp (and IPv4-mapped entries of /proc/net/tcp6) — the
// entry whose local end is the peer's end and whose remote end is ours — and compares its uid with ours.
class ProcNetTcpPeerOwnerCheck final : public PeerOwnerCheck {
public:
    bool peerIsSameUser(const TcpConnectionEnds& ends) const override;

    // The uid of the socket whose local end is the peer's and remote end the server's, from the text of
    // a /proc/net/tcp or /proc/net/tcp6 table; nothing when no line matches.
    static std::optional<uid_t> findPeerUid(const std::string& table, const TcpConnectionEnds& ends);
};

} // namespace tarnwick
