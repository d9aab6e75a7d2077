#include "adapters/win32/login_start_windows.h"

#ifdef _WIN32
#include <cwchar>
#include <optional>

#include "adapters/win32/wide_text.h"
#include "base/windows_api.h"
#include "platform/platform.h"

namespace kvx::win32 {

namespace {
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string reason(LSTATUS status) { return "error " + std::to_string(status); }

// The value's text; nothing when there is no such value.
std::optional<std::wstring> readValue(const std::wstring& name) {
  for (;;) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
      return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ,
                                        nullptr, value.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
  }
}

// The program a Run value starts: the quoted path, or an unquoted one up to its arguments.
std::wstring programOf(const std::wstring& command) {
  const auto start = command.find_first_not_of(L" \t");
  if (start == std::wstring::npos) return {};
  if (command[start] == L'"') {
    const auto end = command.find(L'"', start + 1);
    return command.substr(start + 1, end == std::wstring::npos ? end : end - start - 1);
  }
  // An unquoted path is taken to end at the first space after ".exe".
  std::wstring path = command.substr(start);
  for (auto at = path.find(L' '); at != std::wstring::npos; at = path.find(L' ', at + 1))
    if (at >= 4 && CompareStringOrdinal(path.c_str() + at - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
      return path.substr(0, at);
  return path;
}

// The path in its full, long form: slashes turned to backslashes, "." and ".." gone, 8.3 names
// written out where the file is there.
std::wstring fullPath(const std::wstring& path) {
  if (path.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  std::wstring longer(MAX_PATH, L'\0');
  length = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
  if (length >= longer.size()) {
    longer.resize(length);
    length = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
  }
  if (length == 0 || length >= longer.size()) return full;
  longer.resize(length);
  return longer;
}

// File names on Windows are compared without regard to case.
bool samePath(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = fullPath(a), y = fullPath(b);
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}
}  // namespace

RunKeyLoginStart::RunKeyLoginStart(std::string program, std::string valueName)
    : program_(std::move(program)), valueName_(std::move(valueName)) {}

bool RunKeyLoginStart::enabled() {
  // A value left by a copy of the program elsewhere (before a move) starts that one.
  const auto value = readValue(widen(valueName_));
  return value && samePath(programOf(*value), widen(program_));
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
