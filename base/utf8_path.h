#pragma once
// Paths carried as UTF-8 text (the page's, the settings', the log's) and the file system's
// own. Through u8string, so that on Windows a name reaches the wide API whole instead of
// passing the narrow code page.
// Floor base/, below every other: includes nothing of the program outside base/.

#include <filesystem>
#include <string>
#include <string_view>

namespace kvx {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kvx
