#pragma once

// Pure Win32 start of the client installer (no Qt), compiled only on Windows.

#include <string>
#include <vector>

namespace tarnwick::win32 {

// Starts `installerPath` with ShellExecuteExW ("open"), so an installer whose manifest asks for
// administrator rights gets the consent prompt (CreateProcessW would fail with ERROR_ELEVATION_REQUIRED).
// Each argument is quoted as CommandLineToArgvW expects. Returns the system's error text, empty on success.
std::wstring startInstaller(const std::wstring& installerPath, const std::vector<std::wstring>& arguments);

} // namespace tarnwick::win32
