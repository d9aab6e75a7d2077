/*
 * Installs a script that replaces the clipboard-writing methods on a frame's own prototypes, with
 * the outcome chosen by comparing the frame's origin with the start origin. In a matching frame
 * writeText is routed to the top window's kvx.api.copy and needs a current user activation. In
 * other frames execCommand returns false for copy and cut, and the clipboard's write methods
 * reject.
 */
#include "adapters/qtwebengine/clipboard_guard.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "adapters/qt/string_utils.h"
#include "base/text.h"

namespace kvx::qt {

namespace {

// self.origin is the frame's own origin, inherited by a blank frame from its creator, and
// "null" in a sandboxed or data: frame. The replacements are fixed in place, so that the
// frame cannot put the originals back.
constexpr const char* kGuard = R"JS(
(() => {
  const startOrigin = /*START_ORIGIN*/;
  let origin = "";
  try {
    const u = new URL(self.origin);
    const port = u.port || (u.protocol === "https:" ? "443" : u.protocol === "http:" ? "80" : "");
    origin = u.protocol.slice(0, -1) + "://" + u.hostname.toLowerCase() + ":" + port;
  } catch (e) {}
  const fix = (proto, name, value) => {
    if (proto) Object.defineProperty(proto, name, {value, writable: false, configurable: false});
  };
  const refusal = () => new DOMException("Write permission denied.", "NotAllowedError");
  const hasClipboard = typeof Clipboard === "function";
  if (origin === startOrigin) {
    // The engine lets this call through only with a setting that would hold for every
    // frame of the page; the application's frames copy through the page bridge instead,
    // on a click as in a browser tab.
    if (hasClipboard) {
      fix(Clipboard.prototype, "writeText", function writeText(text) {
        let kvx = null;
        try { kvx = window.top.kvx; } catch (e) {}
        if (!kvx || !navigator.userActivation.isActive) return Promise.reject(refusal());
        return kvx.api.copy(String(text));
      });
    }
    return;
  }
  // Frames of other origins: no script writes at all, not even on a click.
  const execCommand = Document.prototype.execCommand;
  fix(Document.prototype, "execCommand", function execCommand_(command, ...rest) {
    const c = String(command).toLowerCase();
    if (c === "copy" || c === "cut") return false;
    return execCommand.call(this, command, ...rest);
  });
  if (hasClipboard) {
    const refused = function () { return Promise.reject(refusal()); };
    fix(Clipboard.prototype, "write", refused);
    fix(Clipboard.prototype, "writeText", refused);
  }
})();
)JS";

}  // namespace

void guardClipboard(QWebEnginePage* page, const QString& startOrigin) {
  // The origin goes in as a quoted literal and must have its port written out: a frame on https
  // with no port in its address is reckoned as port 443. A frame whose origin is "null" makes the
  // URL constructor throw, so its origin stays empty and does not match one with a scheme and
  // port.
  QString source = QString::fromUtf8(kGuard);
  source.replace("/*START_ORIGIN*/", toQ(jsonLiteral(fromQ(startOrigin))));
  QWebEngineScript script;
  script.setName(QStringLiteral("kvx-clipboard-guard"));
  script.setSourceCode(source);
  // The replacements have to be in place before the frame's own scripts can keep a reference to
  // the originals.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // An isolated world has prototypes of its own, so changes made there would not reach the page's
  // calls.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  page->scripts().insert(script);
}

}  // namespace kvx::qt
