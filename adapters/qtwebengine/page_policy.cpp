#include "adapters/qtwebengine/page_policy.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/toolkit_settings.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "adapters/qtwebengine/browser_window.h"
#include "adapters/qtwebengine/clipboard_guard.h"
#include "adapters/qtwebengine/download_pacing.h"
#include "adapters/qtwebengine/load_watch.h"
#include "adapters/qtwebengine/page_logins.h"
#include "adapters/qtwebengine/permissions.h"
#include "adapters/qtwebengine/script_dialogs.h"
#include "app/settings.h"

namespace kvx::qt {

void chooseEngineSettings(QWebEngineSettings* s) {
  // A page of the web has no business reading the user's files, nor the offline page,
  // which is local content too.
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  // A file dropped beside the page's own drop zone would replace the application with it.
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  // An unknown scheme reaches the system only through the navigation hook, which refuses
  // every one (mailto goes through the checked path of the default browser): a page
  // without the hook, which the engine would let open one, gets none.
  s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  // A page must not pull its window in front of what the user is doing.
  s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
  // Script writes to the clipboard only under the user's own click in that very frame, on
  // every page: the setting would hold for all frames of a page, those of other origins
  // too. What more the application's frames may do is in guardClipboard.
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  // Reading the clipboard has no permission request on this engine's API, so no page
  // reads it; the user pastes with the keyboard or through the page bridge.
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  // Video players and presentations ask for full screen; the window follows them.
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  // Sign-in popups and the application's own new windows; the policy decides where, and
  // refuses those without a click (PagePolicy::newWindow).
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  // A PDF that a page shows opens in the engine's own viewer, as in a browser tab, rather
  // than turning into a download; its one plugin on this engine is that viewer.
  s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

PagePolicy::PagePolicy(BrowserWindow* window, WindowRole role, QString startOrigin,
                       QUrl startAddress, const PolicyHooks* hooks, Log* log, bool blank)
    : QObject(window->page()),
      window_(window),
      page_(window->page()),
      role_(role),
      startOrigin_(std::move(startOrigin)),
      startAddress_(std::move(startAddress)),
      hooks_(hooks),
      log_(log),
      blank_(blank) {
  connect(page_, &QWebEnginePage::linkHovered, this,
          [this](const QString& url) { hovered_ = QUrl(url); });
  // Every navigation to an unknown scheme comes to the hook: with a stricter policy the
  // engine would drop clicks, redirects and script navigations to one without a log line.
  page_->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
  guardClipboard(page_, startOrigin_);
  paceDownloads(page_);
  if (auto* dialogs = qobject_cast<ScriptDialogPage*>(page_))
    dialogs->setApplicationOrigin(startOrigin_);
  connect(page_, &QWebEnginePage::newWindowRequested, this, &PagePolicy::newWindow);
  connect(page_, &QWebEnginePage::loadStarted, this, [this] {
    blocked_.loadStarted();
    page_->settings()->resetAttribute(QWebEngineSettings::JavascriptCanOpenWindows);
  });
  connect(page_, &QWebEnginePage::navigationRequested, this, &PagePolicy::navigation);
  connect(page_, &QWebEnginePage::certificateError, this,
          [](const QWebEngineCertificateError& error) {
            // No override, ever: the load fails and the offline page says why.
            auto refused = error;
            refused.rejectCertificate();
          });
  connect(page_, &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) {
            if (!window_) return request.reject();
            request.accept();
            pageFullScreen_ = request.toggleOn();
            // One state with F11 and the page API's toggleFullscreen: the window's own.
            if (request.toggleOn() && !window_->isFullScreen())
              window_->showFullScreen();
            else if (!request.toggleOn() && window_->isFullScreen())
              window_->showNormal();
          });
  window->installEventFilter(this);
  new PermissionDesk(window, page_, startOrigin_, log_);
  if (hooks_)
    answerLogins(page_, window, hooks_->proxies, hooks_->proxyLogins, hooks_->siteLogins);
  else
    answerLogins(page_, window, nullptr, nullptr, nullptr);
  addBackMenu();
}

bool PagePolicy::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  // Esc, F11 or toggleFullscreen ended full screen: the page leaves its own too.
  if (event->type() == QEvent::WindowStateChange && pageFullScreen_ && !window_->isFullScreen()) {
    pageFullScreen_ = false;
    page_->triggerAction(QWebEnginePage::ExitFullScreen);
  }
  // The way home, in every window and on every page, error pages included (the frameless
  // window has no buttons for it). Keys reach the window only when the page left them.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    const QKeySequence named(QKeyCombination(static_cast<Qt::Key>(key->key())));
    KeyChord chord{fromQ(named.toString(QKeySequence::PortableText))};
    chord.ctrl = mods.testFlag(Qt::ControlModifier);
    chord.alt = mods.testFlag(Qt::AltModifier);
    chord.shift = mods.testFlag(Qt::ShiftModifier);
    chord.meta = mods.testFlag(Qt::MetaModifier);
    switch (wayHomeFor(chord)) {
      case WayHome::Back:
        page_->triggerAction(QWebEnginePage::Back);
        return true;
      case WayHome::Close:
        window_->requestClose();  // as the frame's close button: the page is asked first
        return true;
      case WayHome::Reload:
        reload();
        return true;
      case WayHome::None:
        break;
    }
  }
  return false;
}

void PagePolicy::newWindow(QWebEngineNewWindowRequest& request) {
  const QUrl url = request.requestedUrl();
  const std::string address = fromQ(url);
  const bool popup = request.destination() == QWebEngineNewWindowRequest::InNewDialog;
  switch (chooseNewWindow({address, request.isUserInitiated(), popup}, fromQ(startOrigin_))) {
    case NewWindowChoice::Blocked:
      logLine(blocked_.blocked());
      // The engine builds a whole page for each request it hands on: for the rest of this
      // page load its own popup blocker refuses them before, and lets a click's window
      // pass. It spends the click's gesture on the first window, so a loop in one click
      // handler opens one.
      page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
      return;
    case NewWindowChoice::ProgramWindow:
      if (auto* page = hooks_->openProgramWindow(isBlankAddress(address) ? QUrl() : url, window_))
        request.openIn(page);
      return;
    case NewWindowChoice::Popup:
      if (auto* page = hooks_->openPopup(request.requestedGeometry(), window_))
        request.openIn(page);
      return;
    case NewWindowChoice::DefaultBrowser:
      hooks_->openOutside(url);
      return;
    case NewWindowChoice::Refused:
      logLine(refusedWindowLine(address));
      return;
  }
}

bool PagePolicy::firstAddress(QWebEngineNavigationRequest& request) {
  if (!blank_ || !request.isMainFrame()) return false;
  const QUrl url = request.url();
  const std::string address = fromQ(url);
  switch (chooseFirstAddress(address, fromQ(startOrigin_))) {
    case NavigationChoice::Allow:
      blank_ = isBlankAddress(address);
      request.accept();
      break;
    case NavigationChoice::DefaultBrowser:
      request.reject();
      hooks_->openOutside(url);
      closeLater();
      break;
    case NavigationChoice::Refused:
      request.reject();
      logLine(refusedWindowLine(address));
      closeLater();
      break;
  }
  return true;
}

void PagePolicy::closeLater() {
  // Not inside the engine's call on this very page.
  QTimer::singleShot(0, window_, [window = window_] {
    if (window) window->dispose();
  });
}

void PagePolicy::navigation(QWebEngineNavigationRequest& request) {
  if (firstAddress(request)) return;
  const QUrl url = request.url();
  const std::string address = fromQ(url);
  const bool linkClick =
      isLinkClick(request.navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation,
                  address, fromQ(hovered_));
  switch (chooseNavigation(address, linkClick, request.isMainFrame(),
                           fromQ(BridgeTransport::originOf(page_->url())), fromQ(startOrigin_),
                           role_)) {
    case NavigationChoice::Allow:
      request.accept();
      return;
    case NavigationChoice::DefaultBrowser:
      request.reject();
      hooks_->openOutside(url);
      return;
    case NavigationChoice::Refused:
      request.reject();
      logLine(refusedLinkLine(address));
      return;
  }
}

void PagePolicy::logLine(const std::string& line) {
  if (log_ && !line.empty()) log_->line(line);
}

void PagePolicy::reload() {
  if (auto* watch = LoadWatch::of(page_); watch && watch->showingOfflinePage()) {
    watch->tryAgain();
    return;
  }
  page_->triggerAction(QWebEnginePage::Reload);
}

void PagePolicy::addBackMenu() {
  // The debug build keeps the toolkit's own menu with "Inspect".
  if (role_ != WindowRole::Program || debugWindow) return;
  auto* view = window_->findChild<QWebEngineView*>();
  if (!view) return;
  view->setContextMenuPolicy(Qt::CustomContextMenu);  // as the spelling suggestions need too
  connect(view, &QWidget::customContextMenuRequested, this, &PagePolicy::contextMenu);
}

void PagePolicy::contextMenu(const QPoint& at) {
  if (!window_) return;
  auto* view = window_->findChild<QWebEngineView*>();
  const auto* request = view ? view->lastContextMenuRequest() : nullptr;
  const bool misspelt =
      request && request->isContentEditable() && !request->misspelledWord().isEmpty();
  if (!offersBackMenu(fromQ(page_->url()), fromQ(startOrigin_), misspelt)) return;
  auto* menu = new QMenu(window_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(QStringLiteral("Back to %1").arg(QString::fromUtf8(kWindowTitle)), this,
                  [this] { page_->load(startAddress_); });
  menu->popup(view ? view->mapToGlobal(at) : window_->mapToGlobal(at));
}

}  // namespace kvx::qt
