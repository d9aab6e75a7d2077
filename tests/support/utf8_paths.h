#pragma once
// Paths between the tests and the standard library as the program passes them: UTF-8
// text through u8string, never the narrow path API, which on Windows reads and writes
// the ANSI code page and so breaks under a temporary folder such as "Временные Ünï 📂".

#include <filesystem>
#include <string>

namespace kvx::test {

inline std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace kvx::test
