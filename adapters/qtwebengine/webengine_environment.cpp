#include "adapters/qtwebengine/webengine_environment.h"

#include <QByteArray>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kvx::qt {

bool prepareWebEngine(bool softwareRendering) {
#ifndef _WIN32
  const bool root = ::geteuid() == 0;
#else
  const bool root = false;
#endif
  if (root) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!root && !softwareRendering) return false;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --disable-gpu");
  // Without a GPU the default scene graph draws through a software OpenGL; Qt Quick's
  // own software renderer is about twice as fast at showing the page's frames, which
  // a download with the live panel produces at every chunk.
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  return true;
}

}  // namespace kvx::qt
