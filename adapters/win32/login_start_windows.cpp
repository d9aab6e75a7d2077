/*
 * Switches the program's start at login on and off through one named value under the current
 * user's Run key. The registry is the only state: enabled() looks there anew each time, and
 * setEnabled() writes or deletes the value, throwing PlatformError on failure.
 */
#include "adapters/win32/login_start_windows.h"

#ifdef _WIN32
#include "adapters/win32/wide_text.h"
#include "base/windows_api.h"
#include "platform/platform.h"

namespace kvx::win32 {

namespace {
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string reason(LSTATUS status) { return "error " + std::to_string(status); }
}  // namespace

RunKeyLoginStart::RunKeyLoginStart(std::string program, std::string valueName)
    : program_(std::move(program)), valueName_(std::move(valueName)) {}

// Asks only whether a string value of this name exists; its text is neither read nor compared with
// program_.
bool RunKeyLoginStart::enabled() {
  return RegGetValueW(HKEY_CURRENT_USER, kRunKey, widen(valueName_).c_str(), RRF_RT_REG_SZ, nullptr,
                      nullptr, nullptr) == ERROR_SUCCESS;
}

void RunKeyLoginStart::setEnabled(bool enabled) {
  const std::wstring name = widen(valueName_);
  if (!enabled) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());
    // A value that is already gone counts as success, so switching off twice does no harm.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      throw PlatformError("cannot remove the program from the Run key: " + reason(status));
    return;
  }
  if (program_.find('"') != std::string::npos)
    throw PlatformError("the program's path cannot be named in the Run key: " + program_);
  // Quoted, so that a path with spaces names the program and not a shorter one.
  const std::wstring command = L"\"" + widen(program_) + L"\"";
  // The size is in bytes and includes the terminating null: a path of 8 characters plus 2 quotes
  // gives (10 + 1) * 2 = 22.
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), REG_SZ, command.c_str(),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS)
    throw PlatformError("cannot write the program into the Run key: " + reason(status));
}

}  // namespace kvx::win32
#endif
