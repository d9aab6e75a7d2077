#include "adapters/win32/updates_windows.h"

#include <string>
#include <vector>

#include "adapters/win32/wide_text.h"
#include "base/windows_api.h"
#include "platform/platform.h"

namespace kvx::win32 {

bool policyAllowsUpdates() {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kUpdatePolicyKey, kUpdatePolicyValue,
                                      RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status != ERROR_SUCCESS || value != 1;
}

void startUpdateInstaller(const std::string& installer, const std::string& installFolder) {
  // NSIS takes /D= last and unquoted, spaces and all.
  std::wstring command = L"\"" + widen(installer) + L"\" /S /UPDATE=" +
                         std::to_wstring(GetCurrentProcessId()) + L" /D=" + widen(installFolder);
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  // It works in the installer's own folder: the program's (the install folder, where the
  // Start menu entry starts it) could not be moved aside while the installer is in it.
  std::wstring folder = widen(installer);
  const auto slash = folder.find_last_of(L"\\/");
  folder.resize(slash == std::wstring::npos ? 0 : slash);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    throw PlatformError("cannot start " + installer + " (Windows error " +
                        std::to_string(GetLastError()) + ")");
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

std::string programFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const auto slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) path.resize(slash);
  const int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

}  // namespace kvx::win32
