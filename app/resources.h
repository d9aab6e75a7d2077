#pragma once
#include <string>

namespace kvx {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Set once at start, before any window exists: the folder that holds src/.
void setResourceDirectory(std::string directory);
std::string resourceDirectory();

// The resource directory joined with `relative_path` (forward slashes); on Windows every
// separator of the result is a backslash.
std::string resource_path(const std::string& relative_path);

// Display scale factor: DPI / 96, as a double.
class Screen;
double displayScale(Screen& screen);

}  // namespace kvx
