/*
 * Installs a script that limits how fast a frame's download links are clicked, by keeping the
 * start times of recent clicks and a queue of links still waiting. A click goes on at once when
 * nothing waits and fewer than ten started in the last 1100 ms; otherwise it is cancelled and its
 * link queued. A timer later replays queued links in order. A replayed link that is in the
 * document meets the listener again, so it is marked to pass once without being counted twice.
 */
#include "adapters/qtwebengine/download_pacing.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace kvx::qt {

namespace {

// Every click on such a link passes the listener, which runs first in its document; a
// link that is in no document gets its click from HTMLElement.click() alone. The span is
// a little longer than the engine's second.
constexpr const char* kPacing = R"JS(
(() => {
  const burst = 10;
  const spanMs = 1100;
  const started = [];
  const waiting = [];
  const passing = new WeakSet();
  let timer = 0;
  const click = HTMLElement.prototype.click;
  const isDownloadLink = (el) =>
    (el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement) && el.hasAttribute("download");
  const room = () => {
    const now = performance.now();
    while (started.length && now - started[0] >= spanMs) started.shift();
    return started.length < burst;
  };
  const pump = () => {
    timer = 0;
    while (waiting.length && room()) {
      started.push(performance.now());
      const link = waiting.shift();
      if (link.isConnected) passing.add(link);
      click.call(link);
    }
    if (waiting.length) timer = setTimeout(pump, Math.max(10, spanMs - (performance.now() - started[0])));
  };
  // True when the click may go on now; otherwise it is queued.
  const admit = (link) => {
    if (passing.has(link)) {
      passing.delete(link);
      return true;
    }
    if (!waiting.length && room()) {
      started.push(performance.now());
      return true;
    }
    waiting.push(link);
    if (!timer) timer = setTimeout(pump, Math.max(10, spanMs - (performance.now() - started[0])));
    return false;
  };
  addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[download], area[download]") : null;
    if (!link || admit(link)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
  Object.defineProperty(HTMLElement.prototype, "click", {
    value: function click_() {
      if (isDownloadLink(this) && !this.isConnected && !admit(this)) return;
      return click.call(this);
    },
    writable: true, configurable: true,
  });
})();
)JS";

}  // namespace

// With 25 clicks at time 0, ten go on and fifteen wait. At about 1100 ms the ten start times
// expire and ten more links are clicked, and the last five follow at about 2200 ms.
void paceDownloads(QWebEnginePage* page) {
  QWebEngineScript script;
  script.setName(QStringLiteral("kvx-download-pacing"));
  script.setSourceCode(QString::fromUtf8(kPacing));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The script wraps HTMLElement.click, which works only on the prototype that the page's scripts
  // use themselves.
  script.setWorldId(QWebEngineScript::MainWorld);
  // Each frame runs its own copy with its own count and queue, matching a limit that the engine
  // applies per frame.
  script.setRunsOnSubFrames(true);
  page->scripts().insert(script);
}

}  // namespace kvx::qt
