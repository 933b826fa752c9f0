// Windows backend of the peer owner check: the TCP table names the process on the peer's end, and that
// process's token names its user.
#include "link/PeerOwnerCheck.h"

// Order matters: winsock2 before windows, iphlpapi last.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <vector>

namespace tarnwick {

namespace {

// Null stands for no handle, which is what OpenProcess returns on failure, so a result may be
// wrapped before it is tested. Copying is deleted because a second copy would close the handle
// again.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE handle)
        : m_handle(handle) {}
    ~HandleGuard() {
        if (m_handle)
            CloseHandle(m_handle);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The needed size is learned from the first call, which fails with ERROR_INSUFFICIENT_BUFFER and
// fills in size; the next call then gets a buffer that large. Connections may be added between two
// calls, so the table can outgrow the buffer again, hence up to four tries.
bool readTable(ULONG family, std::vector<unsigned char>& buffer) {
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD rc = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                             TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == NO_ERROR)
            return true;
        if (rc != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buffer.resize(size);
    }
    return false;
}

// Looks for the row seen from the peer, first among IPv4 sockets, then among IPv6 ones. Zero means
// no owner was found, and peerIsSameUser() refuses it.
DWORD ownerPid(const TcpConnectionEnds& ends) {
    std::vector<unsigned char> buffer;
    if (readTable(AF_INET, buffer)) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            // Ports sit in network order in the low 16 bits of a DWORD: 8013 (0x1F4D) reads as
            // 0x4D1F and ntohs swaps it back. The cast drops the upper bits, which carry no port
            // data.
            if (ntohl(row.dwLocalAddr) == ends.peerAddress &&
                ntohs(static_cast<u_short>(row.dwLocalPort)) == ends.peerPort &&
                ntohl(row.dwRemoteAddr) == ends.serverAddress &&
                ntohs(static_cast<u_short>(row.dwRemotePort)) == ends.serverPort)
                return row.dwOwningPid;
        }
    }
    buffer.clear();
    if (readTable(AF_INET6, buffer)) {
        // A dual-stack client socket lists its IPv4 ends as IPv4-mapped IPv6 addresses.
        const auto mapped = [](const UCHAR* address, std::uint32_t ipv4) {
            for (int i = 0; i < 10; ++i) {
                if (address[i] != 0)
                    return false;
            }
            return address[10] == 0xFF && address[11] == 0xFF &&
                   ((std::uint32_t(address[12]) << 24) | (std::uint32_t(address[13]) << 16) |
                    (std::uint32_t(address[14]) << 8) | std::uint32_t(address[15])) == ipv4;
        };
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (mapped(row.ucLocalAddr, ends.peerAddress) &&
                ntohs(static_cast<u_short>(row.dwLocalPort)) == ends.peerPort &&
                mapped(row.ucRemoteAddr, ends.serverAddress) &&
                ntohs(static_cast<u_short>(row.dwRemotePort)) == ends.serverPort)
                return row.dwOwningPid;
        }
    }
    return 0;
}

// Fills buffer with a TOKEN_USER whose Sid pointer leads into that same buffer, so the buffer must
// stay alive and must not be resized while the SID is read.
bool tokenUser(HANDLE process, std::vector<unsigned char>& buffer) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    HandleGuard guard(token);
    DWORD size = 0;
    // This call is expected to fail; it serves to report the size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return false;
    buffer.resize(size);
    return GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != FALSE;
}

class TcpTablePeerOwnerCheck final : public PeerOwnerCheck {
public:
    bool peerIsSameUser(const TcpConnectionEnds& ends) const override {
        const DWORD pid = ownerPid(ends);
        if (pid == 0)
            return false;
        HandleGuard peer(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!peer.get())
            return false;
        std::vector<unsigned char> peerUser;
        std::vector<unsigned char> ownUser;
        // GetCurrentProcess returns a pseudo handle that needs no closing, hence no guard.
        if (!tokenUser(peer.get(), peerUser) || !tokenUser(GetCurrentProcess(), ownUser))
            return false;
        const auto* a = reinterpret_cast<const TOKEN_USER*>(peerUser.data());
        const auto* b = reinterpret_cast<const TOKEN_USER*>(ownUser.data());
        return EqualSid(a->User.Sid, b->User.Sid) != FALSE;
    }
};

} // namespace

std::unique_ptr<PeerOwnerCheck> PeerOwnerCheck::platformDefault() {
    return std::make_unique<TcpTablePeerOwnerCheck>();
}

} // namespace tarnwick
