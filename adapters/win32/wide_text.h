#pragma once
// UTF-8 texts as the UTF-16 that the Windows API takes. Windows only.

#include <algorithm>
#include <string>

#include "base/windows_api.h"

namespace kvx::win32 {

// Invalid UTF-8 sequences become U+FFFD.
inline std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

}  // namespace kvx::win32
