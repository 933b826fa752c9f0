// A stand-in assistant for the Win32 launch check: writes the command line it was given and the link
// variables of its environment to the file named by TARNWICK_STANDIN_OUT, then waits to be stopped.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {
std::wstring variable(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring(L"<unset>");
}
} // namespace

int main() {
    const std::wstring out = variable(L"TARNWICK_STANDIN_OUT");
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring report;
    for (int i = 1; i < argc; ++i)
        report += L"arg=" + std::wstring(argv[i]) + L"\n";
    LocalFree(argv);
    for (const wchar_t* name : {L"KIVO_WS_URL", L"KIVO_DEVICE_ID", L"PYTHONUTF8"})
        report += std::wstring(name) + L"=" + variable(name) + L"\n";
    report += L"done\n";

    // Written to a temporary name first, so the checker never reads half a report.
    const std::wstring partial = out + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (!file)
        return 2;
    const int size = WideCharToMultiByte(CP_UTF8, 0, report.c_str(), static_cast<int>(report.size()), nullptr,
                                         0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, report.c_str(), static_cast<int>(report.size()), utf8.data(), size,
                        nullptr, nullptr);
    fwrite(utf8.data(), 1, utf8.size(), file);
    fclose(file);
    MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);

    for (;;)
        Sleep(1000);
}
