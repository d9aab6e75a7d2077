#include "adapters/qtwebengine/engine_version.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include "app/settings.h"

namespace kvx::qt {

std::string engineVersion() {
  std::string text = std::string("Qt WebEngine ") + qWebEngineVersion() + ", Chromium " +
                     qWebEngineChromiumVersion();
  // The engine takes Chromium's security fixes past the Chromium it is based on.
  const std::string patches = qWebEngineChromiumSecurityPatchVersion();
  if (!patches.empty() && patches != qWebEngineChromiumVersion())
    text += " (security patches " + patches + ")";
  return text;
}

std::string versionText() {
  return std::string(kWindowTitle) + " " + kVersion + "\n" + engineVersion() + "\n";
}

}  // namespace kvx::qt
