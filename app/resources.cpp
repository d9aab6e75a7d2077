/*
 * Keeps one resource folder for the whole process behind a mutex and joins file names to it; the
 * join goes through the locking getter, so it works on its own copy.
 */
#include "app/resources.h"

#include <algorithm>
#include <mutex>

#include "platform/platform.h"

namespace kvx {

namespace {
// Built on first use, so a call made during static initialisation elsewhere finds it ready.
std::mutex& directoryMutex() {
  static std::mutex m;
  return m;
}
std::string& directory() {
  static std::string d = ".";
  return d;
}
}  // namespace

void setResourceDirectory(std::string dir) {
  std::lock_guard lock(directoryMutex());
  directory() = std::move(dir);
}

std::string resourceDirectory() {
  std::lock_guard lock(directoryMutex());
  return directory();
}

std::string resource_path(const std::string& relative_path) {
  std::string path = resourceDirectory() + kPathSeparator + relative_path;
#ifdef _WIN32
  // The toolkit gives the program's folder with forward slashes; one kind throughout.
  std::replace(path.begin(), path.end(), '/', kPathSeparator);
#endif
  return path;
}

// 144 DPI gives 1.5.
double displayScale(Screen& screen) { return static_cast<double>(screen.dpi()) / 96.0; }

}  // namespace kvx
