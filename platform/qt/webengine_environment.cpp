#include "platform/qt/webengine_environment.h"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kvx::qt {

void prepareWebEngine() {
#ifndef _WIN32
  if (::geteuid() != 0) return;
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = given ? given : "";
  // In software rendering a compositor thread of its own only adds hand-offs between
  // frames and the scripts we run in the page: a download with the live panel ran at
  // about 85 MB/s with it and about 100 MB/s without.
  flags += " --disable-gpu --disable-threaded-compositing";
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
#endif
}

}  // namespace kvx::qt
