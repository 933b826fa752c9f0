/*
 * Decides whether the other end of a local TCP connection belongs to the user running this
 * process, from the kernel's socket tables in /proc. A table is read whole and searched line by
 * line: the two ends are decoded to host byte order and compared with the wanted ends as the peer
 * sees them. The uid on the matching line is then compared with our effective uid, and a
 * connection without a matching line is refused.
 */
#include "link/posix/ProcNetTcpPeerOwnerCheck.h"

#include "core/AppLogger.h"

#include <arpa/inet.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tarnwick {

namespace {

std::optional<std::uint32_t> hexWord(const std::string& text) {
    if (text.size() != 8)
        return std::nullopt;
    try {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    } catch (...) {
        return std::nullopt;
    }
}

// "0100007F:1F4D" (tcp) or "0000000000000000FFFF00000100007F:1F4D" (tcp6, IPv4-mapped) → address, port.
// The kernel prints each 32-bit word of the address as the native-endian value of its network-order bytes.
std::optional<std::pair<std::uint32_t, std::uint16_t>> endpoint(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string address = text.substr(0, colon);
    std::optional<std::uint32_t> word;
    if (address.size() == 8) {
        word = hexWord(address);
    } else if (address.size() == 32) {
        const auto w0 = hexWord(address.substr(0, 8));
        const auto w1 = hexWord(address.substr(8, 8));
        const auto w2 = hexWord(address.substr(16, 8));
        if (!w0 || !w1 || !w2 || *w0 != 0 || *w1 != 0 || ntohl(*w2) != 0x0000FFFFu)
            return std::nullopt;
        word = hexWord(address.substr(24, 8));
    }
    if (!word)
        return std::nullopt;
    unsigned long port = 0;
    try {
        port = std::stoul(text.substr(colon + 1), nullptr, 16);
    } catch (...) {
        return std::nullopt;
    }
    if (port > 0xFFFF)
        return std::nullopt;
    return std::make_pair(ntohl(*word), static_cast<std::uint16_t>(port));
}

// A file that cannot be opened gives an empty string, in which findPeerUid() finds nothing.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::optional<uid_t> ProcNetTcpPeerOwnerCheck::findPeerUid(const std::string& table,
                                                           const TcpConnectionEnds& ends) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        // Columns are taken by position, the uid being the eighth; a short line or a negative uid
        // is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid) || uid < 0)
            continue;
        const auto localEnd = endpoint(local);
        const auto remoteEnd = endpoint(remote);
        if (!localEnd || !remoteEnd)
            continue;
        // A loopback connection has a line for each end; the line of our own socket has the ends
        // swapped and does not match.
        if (localEnd->first == ends.peerAddress && localEnd->second == ends.peerPort &&
            remoteEnd->first == ends.serverAddress && remoteEnd->second == ends.serverPort)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

bool ProcNetTcpPeerOwnerCheck::peerIsSameUser(const TcpConnectionEnds& ends) const {
    auto uid = findPeerUid(readFile("/proc/net/tcp"), ends);
    if (!uid)
        uid = findPeerUid(readFile("/proc/net/tcp6"), ends);
    if (!uid) {
        AppLogger::warning(
            QStringLiteral("⚠️ 无法确定本地连接的所属用户，拒绝连接 (端口 %1)")
                .arg(ends.peerPort));
        return false;
    }
    return *uid == geteuid();
}

std::unique_ptr<PeerOwnerCheck> PeerOwnerCheck::platformDefault() {
    return std::make_unique<ProcNetTcpPeerOwnerCheck>();
}

} // namespace tarnwick
