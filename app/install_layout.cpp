#include "app/install_layout.h"

#include <filesystem>
#include <system_error>

// Set by the install rules of the build.
#ifndef KVX_RESOURCES_FROM_PROGRAM
#define KVX_RESOURCES_FROM_PROGRAM "."
#endif

namespace kvx {

namespace {
std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
}  // namespace

std::string resourceDirectoryFor(const std::string& programDirectory,
                                 const std::string& fromProgram) {
  if (fromProgram.empty() || fromProgram == ".") return programDirectory;
  auto installed = (utf8Path(programDirectory) / utf8Path(fromProgram)).lexically_normal();
  std::error_code error;
  if (!std::filesystem::is_directory(installed / "src", error)) return programDirectory;
  const auto text = installed.make_preferred().u8string();
  std::string result(text.begin(), text.end());
  if (result.size() > 1 && (result.back() == '/' || result.back() == '\\')) result.pop_back();
  return result;
}

std::string resourceDirectoryFor(const std::string& programDirectory) {
  return resourceDirectoryFor(programDirectory, KVX_RESOURCES_FROM_PROGRAM);
}

}  // namespace kvx
