#pragma once

#include "link/PeerOwnerCheck.h"

#include <optional>
#include <sys/types.h>

namespace tarnwick {

// Linux: asks the kernel (netlink sock_diag, one exact lookup) for the peer's own socket — the one whose
// local end is the peer's end and whose remote end is ours — and compares its uid with ours. The peer
// may hold a plain IPv4 socket or an IPv6 one speaking IPv4 through a mapped address; both are asked.
class SockDiagPeerOwnerCheck final : public PeerOwnerCheck {
public:
    bool peerIsSameUser(const TcpConnectionEnds& ends) const override;

    // The uid owning the TCP socket with exactly these ends, seen from the peer; nothing when the kernel
    // knows no such socket or cannot be asked.
    static std::optional<uid_t> findPeerUid(const TcpConnectionEnds& ends);
};

} // namespace tarnwick
