#include "app/resources.h"

#include <algorithm>

#include "platform/platform.h"

namespace kvx {

std::string resource_path(const std::string& resource_directory, const std::string& relative_path) {
  std::string path = resource_directory + kPathSeparator + relative_path;
#ifdef _WIN32
  // The toolkit gives the program's folder with forward slashes; one kind throughout.
  std::replace(path.begin(), path.end(), '/', kPathSeparator);
#endif
  return path;
}

// 144 DPI gives 1.5.
double displayScale(Screen& screen) { return static_cast<double>(screen.dpi()) / 96.0; }

}  // namespace kvx
