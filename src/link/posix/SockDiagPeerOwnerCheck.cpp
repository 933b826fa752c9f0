/*
 * Decides whether the other end of a local TCP connection belongs to the user running this
 * process, by asking the kernel over a netlink socket. findPeerUid() opens the socket and calls
 * lookup() for IPv4 and, if that finds nothing, for IPv4-mapped IPv6. A failed send, a time-out or
 * an unexpected answer counts as no uid, and peerIsSameUser() then refuses the connection.
 */
#include "link/posix/SockDiagPeerOwnerCheck.h"

#include "core/AppLogger.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Closes the descriptor it holds when it goes out of scope, on early returns too. A negative value
// means no descriptor; copies are forbidden because two guards would close the same number twice.
class FdGuard {
public:
    explicit FdGuard(int fd)
        : m_fd(fd) {}
    ~FdGuard() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Fills one address slot of an inet_diag socket id (network byte order), plain or IPv4-mapped.
void putAddress(__be32 (&slot)[4], std::uint32_t address, bool mapped) {
    std::memset(slot, 0, sizeof(slot));
    if (mapped) {
        slot[2] = htonl(0x0000FFFFu);
        slot[3] = htonl(address);
    } else {
        slot[0] = htonl(address);
    }
}

std::optional<uid_t> lookup(int fd, const TcpConnectionEnds& ends, std::uint8_t family) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No dump flag: an exact lookup of one socket by its ends.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    const bool mapped = family == AF_INET6;
    inet_diag_sockid& id = message.request.id;
    // The lookup is made from the peer's side, so its end is the source and ours the destination.
    id.idiag_sport = htons(ends.peerPort);
    id.idiag_dport = htons(ends.serverPort);
    putAddress(id.idiag_src, ends.peerAddress, mapped);
    putAddress(id.idiag_dst, ends.serverAddress, mapped);
    // No cookie is known beforehand, so the socket is chosen by its ends alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // The zeroed nl_pid addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
    if (received <= 0)
        return std::nullopt;
    auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
    for (auto remaining = static_cast<unsigned int>(received); NLMSG_OK(reply, remaining);
         reply = NLMSG_NEXT(reply, remaining)) {
        // NLMSG_ERROR (no such socket) or anything else unexpected ends the lookup.
        if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
        // A listening socket has remote port zero, so an answer about one fails this test.
        if (diag->id.idiag_sport == id.idiag_sport && diag->id.idiag_dport == id.idiag_dport)
            return static_cast<uid_t>(diag->idiag_uid);
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> SockDiagPeerOwnerCheck::findPeerUid(const TcpConnectionEnds& ends) {
    const FdGuard fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return std::nullopt;
    // The kernel answers at once; the time-out only guards against a wedged netlink socket.
    const timeval patience{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    if (auto uid = lookup(fd.get(), ends, AF_INET))
        return uid;
    return lookup(fd.get(), ends, AF_INET6);
}

bool SockDiagPeerOwnerCheck::peerIsSameUser(const TcpConnectionEnds& ends) const {
    const auto uid = findPeerUid(ends);
    if (!uid) {
        AppLogger::warning(
            QStringLiteral("⚠️ 无法确定本地连接的所属用户，拒绝连接 (端口 %1)")
                .arg(ends.peerPort));
        return false;
    }
    return *uid == geteuid();
}

std::unique_ptr<PeerOwnerCheck> PeerOwnerCheck::platformDefault() {
    return std::make_unique<SockDiagPeerOwnerCheck>();
}

} // namespace tarnwick
