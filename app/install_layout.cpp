/*
 * Chooses the installed resource folder only when it holds src/, and otherwise returns the
 * program's own folder just as it was given.
 */
#include "app/install_layout.h"

#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"

// Set by the install rules of the build.
#ifndef KVX_RESOURCES_FROM_PROGRAM
#define KVX_RESOURCES_FROM_PROGRAM "."
#endif

namespace kvx {

std::string resourceDirectoryFor(const std::string& programDirectory,
                                 const std::string& fromProgram) {
  if (fromProgram.empty() || fromProgram == ".") return programDirectory;
  // Resolved as text, without following links: /opt/kvx/bin with ../share/kvx gives
  // /opt/kvx/share/kvx.
  auto installed = (pathFromUtf8(programDirectory) / pathFromUtf8(fromProgram)).lexically_normal();
  // With an error code, a folder that cannot be examined counts as absent instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_directory(installed / "src", error)) return programDirectory;
  std::string result = utf8FromPath(installed.make_preferred());
  if (result.size() > 1 && (result.back() == '/' || result.back() == '\\')) result.pop_back();
  return result;
}

std::string resourceDirectoryFor(const std::string& programDirectory) {
  return resourceDirectoryFor(programDirectory, KVX_RESOURCES_FROM_PROGRAM);
}

}  // namespace kvx
