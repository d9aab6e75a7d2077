#include "adapters/qt/webengine_environment.h"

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
  flags += " --disable-gpu";
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  // Without a GPU the default scene graph draws through a software OpenGL; Qt Quick's
  // own software renderer is about twice as fast at showing the page's frames, which
  // a download with the live panel produces at every chunk.
  ::setenv("QT_QUICK_BACKEND", "software", 0);
#endif
}

}  // namespace kvx::qt
