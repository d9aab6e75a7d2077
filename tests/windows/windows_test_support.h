#pragma once
// Helpers of the Win32 tests: UTF-8 paths, the program's own file, the icons of the
// build tree and folders of their own under the temporary folder.

#include <filesystem>
#include <random>
#include <string>

#include "base/windows_api.h"
#include "support/utf8_paths.h"

namespace kvx::test {

// The program's own file, as the system names it.
inline std::filesystem::path ownExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The first message-only window of class `windowClass` that this process owns: test
// programs run side by side on one desktop, and each sees the others' windows too.
inline HWND ownMessageWindow(const wchar_t* windowClass) {
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, windowClass, nullptr); window;
       window = FindWindowExW(HWND_MESSAGE, window, windowClass, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

// The icon folder src/ of the build tree: the tests run in the top of the build tree.
inline std::filesystem::path iconFolder() { return std::filesystem::absolute("src"); }

// A fresh folder under the temporary folder, removed with the object.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& utf8Name = "kvx-windows") {
    path = std::filesystem::temp_directory_path() /
           fromUtf8(utf8Name + "-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path path;
};

}  // namespace kvx::test
