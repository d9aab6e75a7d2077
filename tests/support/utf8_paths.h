#pragma once
// Paths between the tests and the standard library as the program passes them: UTF-8
// text through u8string, never the narrow path API, which on Windows reads and writes
// the ANSI code page and so breaks under a temporary folder such as "Временные Ünï 📂".

#include <filesystem>
#include <string>

#include "base/utf8_path.h"

namespace kvx::test {

inline std::string utf8(const std::filesystem::path& path) { return utf8FromPath(path); }

inline std::filesystem::path fromUtf8(const std::string& text) { return pathFromUtf8(text); }

}  // namespace kvx::test
