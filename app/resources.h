#pragma once
// The resource directory (the folder that holds src/ and the spelling dictionaries) is
// found once at start (app/install_layout.h) and handed, as a UTF-8 path, to each object
// that reads a resource; these functions take it as their first argument.

#include <string>

namespace kvx {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `resource_directory` joined with `relative_path` (forward slashes); on Windows every
// separator of the result is a backslash. Snake case, unlike the names around it: the
// lookup keeps the name it was given, as the page's operations keep theirs.
std::string resource_path(const std::string& resource_directory, const std::string& relative_path);

// Display scale factor: DPI / 96, as a double.
class Screen;
double displayScale(Screen& screen);

}  // namespace kvx
