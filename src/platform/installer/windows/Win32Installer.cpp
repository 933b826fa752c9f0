/*
 * Joins the arguments into one quoted parameter string, hands it to the shell to open the
 * installer, and reports a failure as text.
 */
#include "Win32Installer.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

namespace tarnwick::win32 {

namespace {

// An empty argument must be quoted too, or it would vanish from the command line. Backslashes are
// held back until the next character shows whether they need escaping.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote is written as 1 * 2 + 1 = 3 backslashes and the quote;
        // before any other character the count stays as it was.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled so that the last backslash does not escape the closing quote.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring errorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return text;
}

} // namespace

std::wstring startInstaller(const std::wstring& installerPath, const std::vector<std::wstring>& arguments) {
    std::wstring parameters;
    for (const std::wstring& argument : arguments) {
        if (!parameters.empty())
            parameters.push_back(L' ');
        parameters += quoted(argument);
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // With no error dialogs from the shell, the returned text is the only report. NOASYNC makes
    // the call complete the launch before it returns, which matters when the caller exits soon
    // after.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = installerPath.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return errorText(GetLastError());
    // The handle can be null even on success; closing it does not end the installer.
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return {};
}

} // namespace tarnwick::win32
