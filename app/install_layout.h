#pragma once
#include <string>

namespace kvx {

// The resource directory of a program that runs from `programDirectory` (UTF-8): the
// folder that the installation put at `fromProgram` (a path from the program's folder,
// forward slashes) when it holds src/, else the program's own folder, where the build
// tree and a Windows installation keep src/.
std::string resourceDirectoryFor(const std::string& programDirectory,
                                 const std::string& fromProgram);

// The same with the path that this build installs to ("../share/kvx" on Linux, "." on
// Windows).
std::string resourceDirectoryFor(const std::string& programDirectory);

}  // namespace kvx
