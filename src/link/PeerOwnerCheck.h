#pragma once

#include <cstdint>
#include <memory>

namespace tarnwick {

// The two ends of an accepted loopback TCP connection, IPv4 addresses and ports in host byte order.
struct TcpConnectionEnds {
    std::uint32_t serverAddress = 0;
    std::uint16_t serverPort = 0;
    std::uint32_t peerAddress = 0;
    std::uint16_t peerPort = 0;
};

// Tells whether the process on the other end of a loopback connection runs as the same operating-system
// user as this one. Other users on the machine can reach a loopback port too; only the desktop user's own
// programs may speak the link. Plain C++ so the Windows backend stays a pure Win32 file.
class PeerOwnerCheck {
public:
    virtual ~PeerOwnerCheck() = default;
    // False when the peer belongs to someone else or its owner cannot be found.
    virtual bool peerIsSameUser(const TcpConnectionEnds& ends) const = 0;

    // The backend of the platform this is built for.
    static std::unique_ptr<PeerOwnerCheck> platformDefault();
};

} // namespace tarnwick
