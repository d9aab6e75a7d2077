/*
 * Wraps a script in a function that returns early unless it runs in the top frame of a page of the
 * start origin. The test is made inside the page, at each load, against the origin written into
 * the script as a quoted literal.
 */
#include "adapters/qtwebengine/application_script.h"

#include "adapters/qt/string_utils.h"
#include "base/text.h"

namespace kvx::qt {

namespace {
// The origin as the page bridge reckons it, with the port always written out.
constexpr const char* kGuardStart = R"JS((() => {
  const loc = window.location;
  const port = loc.port || (loc.protocol === "https:" ? "443" : loc.protocol === "http:" ? "80" : "");
  const origin = loc.protocol.slice(0, -1) + "://" + loc.hostname.toLowerCase() + ":" + port;
  if (window.top !== window || origin !== )JS";
constexpr const char* kGuardEnd = R"JS() return;
)JS";
// The leading line break ends a line comment on the source's last line, which would otherwise
// swallow the closing bracket.
constexpr const char* kClose = "\n})();\n";
}  // namespace

QWebEngineScript applicationScript(const QString& startOrigin, const QString& source) {
  QWebEngineScript script;
  script.setName(QStringLiteral("kvx-application"));
  script.setSourceCode(QString::fromLatin1(kGuardStart) + toQ(jsonLiteral(fromQ(startOrigin))) +
                       QString::fromLatin1(kGuardEnd) + source + QString::fromLatin1(kClose));
  script.setInjectionPoint(QWebEngineScript::DocumentReady);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace kvx::qt
