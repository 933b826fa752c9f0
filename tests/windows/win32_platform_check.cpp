// Runs the pure Win32 platform code for real (under Wine here): launching an assistant with its
// arguments and environment, liveness with start-time checks, forced termination with confirmation,
// and the link's peer-owner check on a loopback connection.
#include "link/PeerOwnerCheck.h"
#include "platform/process/windows/Win32Process.h"

#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

int g_failures = 0;

// Prints passes as well as failures and flushes each line, so if a later step hangs or crashes,
// the output still shows how far the run got.
void check(bool condition, const char* what) {
    std::printf("%s %s\n", condition ? "PASS" : "FAIL", what);
    std::fflush(stdout);
    if (!condition)
        ++g_failures;
}

// Wall-clock time since the Unix epoch, the same scale as processStartUnixMs, so the two can be
// compared directly.
std::int64_t nowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::wstring widen(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    // The length includes the terminator, so "abc" gives n = 4 and a string of 3. A failed
    // conversion gives n = 0 and an empty string.
    std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::wstring fullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    // When the buffer is too small, the call returns the size it needs, which is at least
    // MAX_PATH; the upper bound catches that case and the path comes back as it was given.
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : path;
}

std::string readWhenComplete(const std::wstring& path, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        std::ifstream in(path.c_str(), std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("done\n") != std::string::npos)
                return text.str();
        }
        Sleep(50);
    }
    return {};
}

// Tests the quoting by a round trip: the line built here is split again by CommandLineToArgvW, and
// each argument must come back exactly.
void checkArgumentQuoting() {
    // Backslashes are literal unless a quote follows them, so the hard cases are those at the end
    // of a quoted argument and those before an inner quote. An empty argument disappears unless it
    // is written as a pair of quotes.
    const std::vector<std::wstring> cases = {
        L"plain", L"with space", L"quote\"inside", L"trailing\\", L"C:\\Program Files\\x\\",
        L"",      L"a\\\\\"b"};
    const std::wstring line = win32::buildCommandLine(L"C:\\dir with space\\run.exe", cases);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    // The count is compared before the loop because it keeps argv[i + 1] in range: seven cases
    // plus the program path make eight.
    bool same = argv && argc == static_cast<int>(cases.size()) + 1 &&
                std::wstring(argv[0]) == L"C:\\dir with space\\run.exe";
    for (std::size_t i = 0; same && i < cases.size(); ++i)
        same = cases[i] == argv[i + 1];
    LocalFree(argv);
    check(same, "every argument survives the command line unchanged");
}

void checkLaunchLivenessAndStop(const std::wstring& standin) {
    const std::wstring report = fullPath(L"standin-report.txt");
    // A report from an earlier run already ends in "done" and would be accepted at once, so it has
    // to go before the launch.
    DeleteFileW(report.c_str());
    const std::int64_t before = nowUnixMs();
    const win32::LaunchResult launched = win32::launchDetached(standin, {L"--assistant-id=demo-1"},
                                                               {{L"KIVO_WS_URL", L"ws://127.0.0.1:8765"},
                                                                {L"KIVO_DEVICE_ID", L"device-0123"},
                                                                {L"PYTHONUTF8", L"1"},
                                                                {L"TARNWICK_STANDIN_OUT", report}});
    check(launched.error.empty() && launched.pid != 0 && launched.process != nullptr,
          "CreateProcessW starts the package directly");
    // Without a process there is no id or handle for the steps below to work on.
    if (!launched.error.empty())
        return;

    const std::string text = readWhenComplete(report, 20000);
    // The second search starts one character after the first match and must find nothing. The
    // first condition guards it: with no match at all, npos + 1 would wrap to 0.
    check(text.find("arg=--assistant-id=demo-1\n") != std::string::npos &&
              text.find("arg=", text.find("arg=") + 1) == std::string::npos,
          "the assistant sees exactly its one argument");
    check(text.find("KIVO_WS_URL=ws://127.0.0.1:8765\n") != std::string::npos &&
              text.find("KIVO_DEVICE_ID=device-0123\n") != std::string::npos &&
              text.find("PYTHONUTF8=1\n") != std::string::npos,
          "the assistant sees the link address, device id and UTF-8 flag");

    const auto started = win32::processStartUnixMs(launched.pid);
    // The two times come from different sources, so the start may lie up to 2 seconds outside the
    // span from just before the launch until now.
    check(started && *started >= before - 2000 && *started <= nowUnixMs() + 2000,
          "the start time is read from GetProcessTimes");
    check(win32::isAlive(launched.pid, started), "a running assistant is alive");
    // Moves the recorded start back by a minute while the process still runs. The id alone would
    // match, so only the start-time comparison can give the expected answer.
    check(!win32::isAlive(launched.pid, started ? std::optional(*started - 60000) : std::nullopt),
          "a process started long after the recorded start counts as a reused id");

    const auto stopped = win32::terminate(launched.process, launched.pid, 5000);
    check(stopped == win32::TerminateResult::Terminated, "a forced stop is confirmed by the wait");
    DWORD exitCode = 0;
    // The exit code can still be read because the handle is open. A process that had not ended
    // would give STILL_ACTIVE here.
    check(GetExitCodeProcess(static_cast<HANDLE>(launched.process), &exitCode) && exitCode != STILL_ACTIVE,
          "the stopped process has an exit code");
    check(!win32::isAlive(launched.pid, started), "a stopped assistant is not alive");
    // Passes no handle, so only the id identifies the process. The exact result is left open as
    // long as it isn't StillRunning.
    check(win32::terminate(nullptr, launched.pid, 1000) != win32::TerminateResult::StillRunning,
          "stopping an ended process again does not report it running");
    win32::closeHandle(launched.process);
}

// Looks the owner up independently of PeerOwnerCheck, to decide which answer to expect from it.
// Ports are in host order, and 0 means that the table could not be read or has no such row.
DWORD tableOwner(std::uint16_t localPort, std::uint16_t remotePort) {
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    // The first call only reports the size needed. The spare 1024 bytes leave room for connections
    // opened between the two calls.
    std::vector<unsigned char> buffer(size + 1024);
    size = static_cast<DWORD>(buffer.size());
    if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0) != NO_ERROR)
        return 0;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        // The table keeps ports in network order in the low 16 bits. Port 8765 (0x223D) reads as
        // 0x3D22 on a little-endian machine, and ntohs turns it back.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == localPort &&
            ntohs(static_cast<u_short>(row.dwRemotePort)) == remotePort)
            return row.dwOwningPid;
    }
    return 0;
}

void checkPeerOwner() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        check(false, "winsock starts");
        return;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    // The port was left at zero, so the system chose a free one at bind. getsockname writes it
    // into address, which connect and the ends below rely on.
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The listener's backlog completes the connection, so a single thread can connect first and
    // accept afterwards without blocking itself.
    const int connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    sockaddr_in clientEnd{};
    length = sizeof clientEnd;
    getsockname(client, reinterpret_cast<sockaddr*>(&clientEnd), &length);
    check(connected == 0 && accepted != INVALID_SOCKET, "a loopback connection is made");

    TcpConnectionEnds ends;
    ends.serverAddress = ntohl(address.sin_addr.s_addr);
    ends.serverPort = ntohs(address.sin_port);
    ends.peerAddress = ntohl(clientEnd.sin_addr.s_addr);
    ends.peerPort = ntohs(clientEnd.sin_port);
    const bool same = PeerOwnerCheck::platformDefault()->peerIsSameUser(ends);
    // A loopback connection has a row for each end. The peer's row has the client's port as local
    // and the listener's port as remote, hence this order of arguments.
    const DWORD owner = tableOwner(ends.peerPort, ends.serverPort);
    // The right answer depends on what the system's table can tell. If it names this process, the
    // peer must be accepted; otherwise the check must refuse it and not guess.
    if (owner == GetCurrentProcessId())
        check(same, "a peer traced to this process is accepted as the same user");
    else
        check(!same, "a peer whose owning process is unknown is refused");

    TcpConnectionEnds nobody = ends;
    // XOR with a nonzero mask always yields a different port: 50000 (0xC350) becomes 39178
    // (0x990A). The other three fields still describe the real connection.
    nobody.peerPort = static_cast<std::uint16_t>(ends.peerPort ^ 0x5a5a);
    check(!PeerOwnerCheck::platformDefault()->peerIsSameUser(nobody),
          "a connection not in the table is refused");

    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
    WSACleanup();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s <stand-in assistant .exe>\n", argv[0]);
        return 2;
    }
    checkArgumentQuoting();
    checkLaunchLivenessAndStop(fullPath(widen(argv[1])));
    checkPeerOwner();
    std::printf("%d failure(s)\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
