#pragma once
// The Windows side of updates: the administrator's policy and the start of the installer.
// Windows only; any thread.

#include <string>

namespace kvx::win32 {

// The policy key's path under HKEY_LOCAL_MACHINE and its value: DWORD 1 turns updates off.
inline constexpr const wchar_t* kUpdatePolicyKey = L"Software\\Policies\\KVX";
inline constexpr const wchar_t* kUpdatePolicyValue = L"DisableUpdates";

// False when HKLM\Software\Policies\KVX\DisableUpdates is the DWORD 1.
bool policyAllowsUpdates();

// Starts the NSIS installer at `installer` (UTF-8) silently into `installFolder` (UTF-8),
// told to wait for this process to end and to start the installed program afterwards.
// Returns once it has started; throws PlatformError with the system's reason.
void startUpdateInstaller(const std::string& installer, const std::string& installFolder);

// The folder of the running executable (UTF-8).
std::string programFolder();

}  // namespace kvx::win32
