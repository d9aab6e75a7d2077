/*
 * Runs window operations on the UI thread whichever thread asks for them, and keeps the list of
 * open program windows from creation to disposal. A handle reaches its window through a guarded
 * pointer, so a call that comes too late ends in a PlatformError rather than on a deleted widget.
 * Program windows are wired up in open() before they enter open_. Popups are built separately and
 * kept in popups_, so they are not offered as the current window and do not hold the program open:
 * it quits once open_ is empty. The mutex is released before callbacks and questions run, because
 * these may come back to the list.
 */
#include "adapters/qtwebengine/qt_window_system.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>
#include <future>
#include <utility>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/native_geometry.h"
#include "adapters/qt/quit_dialog.h"
#include "adapters/qt/save_folder.h"
#include "adapters/qt/screen_fit.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "adapters/qt/window_chrome.h"
#include "adapters/qt/window_memory.h"
#include "adapters/qtwebengine/application_script.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "adapters/qtwebengine/load_watch.h"
#include "app/settings.h"
#include "policy/page_dialogs.h"

#ifdef _WIN32
#include "adapters/win32/win32_platform.h"
#endif

namespace kvx::qt {

namespace {
constexpr const char* kWindowGone = "the window has been closed";

// The page's title in the window's, from now on.
void followTitle(BrowserWindow* window) {
  // The window is also the connection's context object, so Qt drops the connection with it and the
  // captured pointer is not used after its deletion.
  QObject::connect(window->page(), &QWebEnginePage::titleChanged, window,
                   [window](const QString& title) {
                     window->setWindowTitle(toQ(windowTitleForPage(fromQ(title), kWindowTitle)));
                   });
}
}  // namespace

// Every operation that needs only a live window goes through here. Its result is the caller's
// return value, so the call waits for the UI thread, and that is why fn can be captured by
// reference.
template <typename F>
auto QtWindowHandle::withWindow(F&& fn) {
  return runOnUi([this, &fn] {
    BrowserWindow* w = window_.data();
    // Checked on the UI thread, right before use, since the window may go between the call and
    // this point. A disposed window can still exist as an object, so the pointer alone is not
    // enough.
    if (!w || w->disposed()) throw PlatformError(kWindowGone);
    return fn(w);
  });
}

void QtWindowHandle::evaluate(const std::string& script) { evaluateWhen(script, false); }

void QtWindowHandle::evaluateInApplication(const std::string& script) {
  evaluateWhen(script, true);
}

// Waits until the script has reported back. The wait runs no event loop, so a caller on the UI
// thread would block the very thread that has to run the posted work.
void QtWindowHandle::evaluateWhen(const std::string& script, bool inApplication) {
  // One hop there, one back: the UI thread starts the script and its callback wakes us,
  // without a separate wait for the start itself.
  auto ran = std::make_shared<std::promise<bool>>();
  auto result = ran->get_future();
  // The closure owns its copies of the window pointer, the promise and the script, because the
  // caller may give up waiting and return before it runs.
  const bool posted =
      postToUi([window = window_, ran, source = toQ(script), inApplication]() mutable {
        BrowserWindow* w = window.data();
        if (!w || w->disposed()) {
          ran->set_value(false);
          return;
        }
        // Without a watch on the page there is nothing to wait for, and an application script runs
        // at once like any other.
        LoadWatch* watch = inApplication ? LoadWatch::of(w->page()) : nullptr;
        if (!watch) {
          w->evaluate(source, [ran](bool ok) { ran->set_value(ok); });
          return;
        }
        // The answer may come much later, so the window is looked up and checked again inside the
        // callback instead of reusing the pointer from above.
        watch->whenApplicationShown([window, ran, source](bool shown) {
          BrowserWindow* w = window.data();
          if (!shown || !w || w->disposed()) {
            ran->set_value(false);
            return;
          }
          w->evaluate(source, [ran](bool ok) { ran->set_value(ok); });
        });
      });
  if (!posted) throw PlatformError("the application has ended");
  // A page deleted after the event loop has ended never calls back: stop waiting then.
  while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (!dispatcherOpen()) throw PlatformError("the application has ended");
  bool ok = false;
  // If the last copy of the promise is dropped without a value, the future becomes ready and get()
  // throws. That happens when the posted work or its callback is discarded, and the caller sees it
  // as the end of the application.
  try {
    ok = result.get();
  } catch (const std::future_error&) {
    throw PlatformError("the application has ended");
  }
  if (!ok) throw PlatformError(kWindowGone);
}

std::optional<std::string> QtWindowHandle::saveDialog(const std::string& suggestedName) {
  return withWindow([&](BrowserWindow* w) -> std::optional<std::string> {
    const QString path = askSavePathOnUi(w, toQ(suggestedName));
    // An empty path means that no file was chosen, which the caller gets as nullopt rather than as
    // an empty name.
    if (path.isEmpty()) return std::nullopt;
    return fromQ(path);
  });
}

void QtWindowHandle::resize(int width, int height) {
  withWindow([&](BrowserWindow* w) {
    // The new size is set last, once the window has left the maximized state and the size has been
    // allowed. It is in device pixels, the unit that width() and height() report.
    stopKeepingOnScreen(w);
    leaveMaximized(w);
    allowPageSize(w, width, height);
    setDeviceSize(w, width, height);
    return 0;
  });
}

void QtWindowHandle::toggleFullscreen() {
  withWindow([](BrowserWindow* w) {
    toggleFullScreen(w);
    return 0;
  });
}

void QtWindowHandle::minimize() {
  withWindow([](BrowserWindow* w) {
    w->showMinimized();
    return 0;
  });
}

void QtWindowHandle::hide() {
  withWindow([](BrowserWindow* w) {
    w->hide();
    return 0;
  });
}

void QtWindowHandle::show() {
  withWindow([](BrowserWindow* w) {
    // showNormal clears the minimized state, which a plain show() would keep. A window that was
    // merely hidden comes back in the state it had.
    if (w->isMinimized())
      w->showNormal();
    else
      w->show();
    return 0;
  });
}

void QtWindowHandle::setOnTop(bool onTop) {
  withWindow([onTop](BrowserWindow* w) {
    // Read before the flag changes, as afterwards the answer would be false. A window that was
    // hidden before the call is not shown by it.
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) w->show();  // changing the flags hides a window
    if (onTop) {
      w->raise();
      w->activateWindow();
    }
    return 0;
  });
}

void QtWindowHandle::destroy() {
  withWindow([](BrowserWindow* w) {
    w->dispose();
    return 0;
  });
}

void QtWindowHandle::load(const std::string& url) {
  withWindow([&](BrowserWindow* w) {
    // In strict mode a malformed address gives an invalid QUrl instead of a silently corrected
    // one.
    w->page()->load(QUrl(toQ(url), QUrl::StrictMode));
    return 0;
  });
}

int QtWindowHandle::width() {
  return withWindow([](BrowserWindow* w) { return deviceSize(w).width(); });
}
int QtWindowHandle::height() {
  return withWindow([](BrowserWindow* w) { return deviceSize(w).height(); });
}
int QtWindowHandle::x() {
  return withWindow([](BrowserWindow* w) { return devicePosition(w).x(); });
}
int QtWindowHandle::y() {
  return withWindow([](BrowserWindow* w) { return devicePosition(w).y(); });
}
bool QtWindowHandle::frameless() {
  return withWindow([](BrowserWindow* w) { return w->frameless(); });
}

QtWindowSystem::QtWindowSystem(QWebEngineProfile* profile, const std::string& startUrl)
    : profile_(profile),
      startOrigin_(BridgeTransport::originOf(QUrl(toQ(startUrl)))),
      startAddress_(QUrl(toQ(startUrl))) {
  hooks_.openProgramWindow = [this](const QUrl& url, BrowserWindow*) { return openForPage(url); };
  hooks_.openPopup = [this](const QRect& requested, BrowserWindow* opener) {
    return openPopup(requested, opener);
  };
  // The context is the application, not this object, so the window system must live as long as the
  // profile can report downloads.
  QObject::connect(profile_, &QWebEngineProfile::downloadRequested, qApp,
                   [this](QWebEngineDownloadRequest* request) { downloadStarted(request); });
  // The handler is looked up when a link is opened, so it can be set after construction. Until
  // then such links are dropped.
  hooks_.openOutside = [this](const QUrl& url) {
    if (openOutside_) openOutside_(fromQ(url.toString()));
  };
}

QtWindowSystem::~QtWindowSystem() = default;

std::shared_ptr<Window> QtWindowSystem::currentWindow() {
  std::lock_guard lock(mutex_);
  if (open_.empty()) throw PlatformError("no window is open");
  // The list is in creation order, so the oldest window that is not secondary wins. With A primary
  // and B and C secondary, A is returned; once A has closed, B is.
  for (const auto& handle : open_)
    if (!handle->secondary) return handle;
  return open_.front();
}

std::shared_ptr<Window> QtWindowSystem::createWindow(const WindowOptions& options) {
  return open(options, false);
}

std::shared_ptr<Window> QtWindowSystem::open(const WindowOptions& options, bool secondary,
                                             const std::optional<ForPage>& forPage) {
  return runOnUi([&] {
    WindowOptions placed = options;
    bool maximized = false;
    if (options.restorePlacement)
      if (const auto kept = keptPlacement()) {
        // The kept size is in logical pixels, the position in device pixels. Without a kept
        // position, one passed in the options is cleared too.
        const Restored restored = restoredPlacement(*kept);
        placed.width = restored.logicalSize.width();
        placed.height = restored.logicalSize.height();
        placed.x =
            restored.devicePosition ? std::optional(restored.devicePosition->x()) : std::nullopt;
        placed.y =
            restored.devicePosition ? std::optional(restored.devicePosition->y()) : std::nullopt;
        maximized = restored.maximized;
      }
    auto* window = new BrowserWindow(placed, profile_, startOrigin_, log_);
    // Scripts added so far are inserted here, later ones by addApplicationScript. Both run on the
    // UI thread, so a new window gets each script by one way or the other.
    window->page()->scripts().insert(applicationScripts_);
    if (maximized) {
      // The state keeps the widget's own geometry as the one to come back to; the native
      // placement above has not reached it.
      if (placed.x && placed.y) {
        // Device pixels become Qt's logical ones: at a ratio of 1.5, position 300, 150 becomes
        // 200, 100. A ratio of zero or less counts as 1.
        const qreal ratio = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0;
        window->move(qRound(*placed.x / ratio), qRound(*placed.y / ratio));
      }
      window->setWindowState(Qt::WindowMaximized);
    }
    // A page process that ends takes the window back to the address it was opened for.
    const QUrl address = !forPage                     ? QUrl(toQ(options.url))
                         : forPage->address.isEmpty() ? startAddress_
                                                      : forPage->address;
    // A window opened blank has no address of its own, so the watch gets the start address for it.
    new LoadWatch(window, address, startOrigin_, log_);
    new PagePolicy(window, WindowRole::Program, startOrigin_, startAddress_, &hooks_, log_,
                   forPage && forPage->address.isEmpty());
    if (forPage) {
      window->openedByPage = true;
      followTitle(window);
    }
    // The callback is emptied before it is called, so it runs only once even if it opens another
    // window itself.
    if (onFirstWindow) std::exchange(onFirstWindow, nullptr)(window);
    // Placement is kept in the earlier callback because keepIfLast must still find the window in
    // open_, from which remove() then takes it.
    window->onDisposing = [this](BrowserWindow* w) { keepIfLast(w); };
    window->onDisposed = [this](BrowserWindow* w) { remove(w); };
    window->mayClose = [this, window] { return mayClose(window); };
    QObject::connect(window->page(), &QWebEnginePage::loadFinished, window, [this](bool ok) {
      if (ok && pageChanged_) pageChanged_();
    });
    auto handle = std::make_shared<QtWindowHandle>(window);
    handle->secondary = secondary;
    {
      // The handle is listed only now, with the window fully wired, so other threads cannot pick
      // up a half-prepared one.
      std::lock_guard lock(mutex_);
      open_.push_back(handle);
    }
    // Windows made before the loop runs stay hidden until showPending() shows them.
    if (loopStarted_) window->show();
    return std::shared_ptr<Window>(handle);
  });
}

QWebEnginePage* QtWindowSystem::openForPage(const QUrl& requested) {
  WindowOptions options = ownWindowOptions_;
  options.url.clear();  // the engine's page comes in, with its address
  // The cast holds because open() makes its handles as QtWindowHandle. Being secondary, this
  // window does not displace the main one as the current window.
  const auto handle =
      std::static_pointer_cast<QtWindowHandle>(open(options, true, ForPage{requested}));
  return handle->widget()->page();
}

void QtWindowSystem::downloadStarted(QWebEngineDownloadRequest* request) {
  QWebEnginePage* page = request->page();
  if (!page) return;
  auto* view = QWebEngineView::forPage(page);
  auto* window = qobject_cast<BrowserWindow*>(view ? view->window() : nullptr);
  // Never a page that shows something, such as the one whose link was clicked.
  if (!window || window->disposed() || !window->openedByPage || window->page() != page ||
      page->history()->count() > 0)
    return;
  // Disposal waits for the next turn of the event loop, so the page is not torn down inside the
  // engine's own signal. If the window goes first, the timer does nothing.
  QTimer::singleShot(0, window, [window] { window->dispose(); });
}

QWebEnginePage* QtWindowSystem::openPopup(const QRect& requested, BrowserWindow* opener) {
  constexpr int kWidth = 520, kHeight = 640;  // logical pixels, when the script names none
  WindowOptions options = ownWindowOptions_;
  options.url.clear();
  // No larger than a program window.
  const int widest = std::max(200, ownWindowOptions_.width);
  const int highest = std::max(150, ownWindowOptions_.height);
  // With a program window 1000 wide, a request for 1400 gives 1000 and one for 50 gives 200. The
  // lower bounds in widest and highest keep the clamp's range valid even for a smaller program
  // window.
  options.width = requested.width() > 0 ? std::clamp(requested.width(), 200, widest) : kWidth;
  options.height = requested.height() > 0 ? std::clamp(requested.height(), 150, highest) : kHeight;
  if (opener && opener->screen()) {
    // Centred over its opener, inside the screen.
    const QRect area = opener->screen()->availableGeometry();
    const QRect over = opener->frameGeometry();
    // On a screen from 0 to 1919, a popup 520 wide over a centre at 900 starts at 640; over a
    // centre at 1800 it would start at 1540 and is held at 1400. QRect's right() is the last pixel
    // inside, hence the added 1. If the popup is wider than the screen, the inner max makes it
    // start at the left edge.
    const int x = std::clamp(over.center().x() - options.width / 2, area.left(),
                             std::max(area.left(), area.right() + 1 - options.width));
    const int y = std::clamp(over.center().y() - options.height / 2, area.top(),
                             std::max(area.top(), area.bottom() + 1 - options.height));
    // The position is worked out in logical pixels but the options take device pixels: 640 at a
    // ratio of 1.25 becomes 800. The size stays logical.
    const qreal ratio = opener->devicePixelRatioF() > 0 ? opener->devicePixelRatioF() : 1.0;
    options.x = qRound(x * ratio);
    options.y = qRound(y * ratio);
  }
  auto* window = new BrowserWindow(options, profile_, startOrigin_, log_);
  window->page()->scripts().insert(applicationScripts_);  // for a popup of the application
  new PagePolicy(window, WindowRole::Popup, startOrigin_, startAddress_, &hooks_, log_);
  popups_.push_back(window);
  // This is the only closing callback a popup gets: it keeps no placement, asks no quit question
  // and does not end the program.
  window->onDisposed = [this](BrowserWindow* w) { std::erase(popups_, w); };
  // A sign-in popup ends itself once it has reported to its opener.
  window->openedByPage = true;
  followTitle(window);
  if (loopStarted_) window->show();
  return window->page();
}

void QtWindowSystem::keepIfLast(BrowserWindow* window) {
  if (placementKept_) return;
  {
    std::lock_guard lock(mutex_);
    // Secondary windows count too. With A and B open, closing A keeps nothing and closing B
    // afterwards keeps B's placement.
    if (open_.size() != 1 || open_.front()->widget() != window) return;
  }
  keepPlacement(window);
  placementKept_ = true;
}

void QtWindowSystem::remove(BrowserWindow* window) {
  bool empty = false;
  {
    std::lock_guard lock(mutex_);
    // Windows are matched through the guarded pointer, so this has to run while the widget still
    // exists; a cleared pointer would match nothing.
    std::erase_if(open_, [window](const auto& h) { return h->widget() == window; });
    empty = open_.empty();
  }
  // Done outside the lock: the handler may ask for the current window, which takes the same
  // non-recursive mutex.
  if (empty)
    QCoreApplication::quit();
  else if (pageChanged_)
    pageChanged_();  // another window may be the current one now
}

void QtWindowSystem::setPageChangedHandler(std::function<void()> handler) {
  pageChanged_ = std::move(handler);
}

void QtWindowSystem::addApplicationScript(const std::string& script) {
  // On each page rather than on the profile: a page process that replaces a killed one
  // gets the page's scripts again, but not the profile's (Qt 6.4).
  runOnUi([&] {
    applicationScripts_.push_back(applicationScript(startOrigin_, toQ(script)));
    std::vector<std::shared_ptr<QtWindowHandle>> windows;
    {
      std::lock_guard lock(mutex_);
      windows = open_;
    }
    for (const auto& handle : windows)
      if (auto* w = handle->widget(); w && !w->disposed())
        w->page()->scripts().insert(applicationScripts_.back());
  });
}

void QtWindowSystem::setOwnWindowOptions(WindowOptions options) {
  ownWindowOptions_ = std::move(options);
}

void QtWindowSystem::setOutsideLinkHandler(std::function<void(const std::string& url)> open) {
  openOutside_ = std::move(open);
}

void QtWindowSystem::setQuitQuestion(std::function<std::optional<std::string>()> question) {
  quitQuestion_ = std::move(question);
}

bool QtWindowSystem::mayClose(BrowserWindow* window) {
  {
    std::lock_guard lock(mutex_);
    // While another live program window is open, closing this one does not end the program, so
    // nothing is asked.
    for (const auto& handle : open_) {
      const BrowserWindow* other = handle->widget();
      if (other && other != window && !other->disposed()) return true;
    }
  }
  // No question, whether from a missing handler or an empty answer, means that the window may
  // close.
  const auto question = quitQuestion_ ? quitQuestion_() : std::nullopt;
  return !question || askQuitOnUi(window, toQ(*question));
}

bool QtWindowSystem::confirmQuit(const std::string& question) {
  return runOnUi([&] { return askQuitOnUi(nullptr, toQ(question)); });
}

// Returns false only when a page is told to stay. Each way the application can end during the wait
// gives true, so a shutdown is not held up. As in evaluateWhen, the UI thread must be free to do
// the work.
bool QtWindowSystem::mayLeavePages() {
  auto answered = std::make_shared<std::promise<bool>>();
  auto result = answered->get_future();
  const bool posted = postToUi([this, answered] {
    // Guarded pointers, because windows may close while an earlier page's question is still open.
    auto windows = std::make_shared<std::vector<QPointer<BrowserWindow>>>();
    {
      std::lock_guard lock(mutex_);
      for (const auto& handle : open_) windows->push_back(handle->widget());
    }
    for (auto* popup : popups_) windows->push_back(popup);
    askInTurn(windows, 0, [answered](bool left) { answered->set_value(left); });
  });
  if (!posted) return true;
  // The questions wait for the user; the end of the program ends the wait.
  while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (!dispatcherOpen()) return true;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return true;
  }
}

// Each answer arrives in a callback, so the next question is asked from there rather than in a
// loop. With A, B and C, where B has gone, A is asked, B skipped and C asked, then done(true)
// follows; if A stays, C is not asked. The shared list lives on in the callbacks.
void QtWindowSystem::askInTurn(std::shared_ptr<std::vector<QPointer<BrowserWindow>>> windows,
                               std::size_t next, std::function<void(bool)> done) {
  while (next < windows->size() && (!(*windows)[next] || (*windows)[next]->disposed())) ++next;
  if (next == windows->size()) return done(true);
  (*windows)[next]->askToLeave([this, windows, next, done](bool left) {
    if (!left) return done(false);
    askInTurn(windows, next + 1, done);
  });
}

void QtWindowSystem::setWindowIconByTitle(const std::string& title, const std::string& iconPath) {
#ifdef _WIN32
  runOnUi([&] { win32::setWindowIconByTitle(title, iconPath); });
#else
  runOnUi([&] {
    const QString wanted = toQ(title);
    std::vector<std::shared_ptr<QtWindowHandle>> windows;
    {
      std::lock_guard lock(mutex_);
      windows = open_;
    }
    for (const auto& handle : windows) {
      BrowserWindow* w = handle->widget();
      if (!w || w->disposed() || w->windowTitle() != wanted) continue;
      const QIcon icon(toQ(iconPath));
      // An icon made from a missing file is not null but offers no sizes, so both are tested and
      // the window keeps its old icon. The search ends at the first matching title either way.
      if (!icon.isNull() && !icon.availableSizes().isEmpty()) w->setWindowIcon(icon);
      return;
    }
  });
#endif
}

void QtWindowSystem::showPending() {
  // Set before the windows are shown, so that one opened meanwhile shows itself.
  loopStarted_ = true;
  std::vector<std::shared_ptr<QtWindowHandle>> windows;
  {
    std::lock_guard lock(mutex_);
    windows = open_;
  }
  for (const auto& handle : windows)
    if (auto* w = handle->widget()) w->show();
}

void QtWindowSystem::closeAll() {
  std::vector<std::shared_ptr<QtWindowHandle>> windows;
  {
    std::lock_guard lock(mutex_);
    windows = open_;
  }
  // The current window is the one the user looks at: its placement is the one to keep.
  if (!placementKept_ && !windows.empty())
    if (auto* w = windows.front()->widget(); w && !w->disposed()) {
      keepPlacement(w);
      placementKept_ = true;
    }
  // Disposing a window takes it out of open_, so the loop runs over the copy. The placement is
  // settled by now, and keepIfLast will not overwrite it when the last window goes.
  for (const auto& handle : windows)
    if (auto* w = handle->widget()) w->dispose();
  // Copied for the same reason: each popup erases itself from popups_ as it is disposed.
  for (auto* popup : std::vector<BrowserWindow*>(popups_)) popup->dispose();
}

void QtWindowSystem::whenFirstPageLoaded(std::function<void()> work) {
  std::shared_ptr<Window> first;
  try {
    first = currentWindow();
  } catch (const PlatformError&) {
  }
  const auto* handle = dynamic_cast<const QtWindowHandle*>(first.get());
  BrowserWindow* window = handle ? handle->widget() : nullptr;
  // With no window to wait for, the work runs at once instead of being lost.
  if (!window || !window->page()) {
    work();
    return;
  }
  // Runs after the next load that finishes, whether it succeeded or failed, and then disconnects.
  // If the window is deleted first, the work does not run.
  QObject::connect(window->page(), &QWebEnginePage::loadFinished, window,
                   [work = std::move(work)](bool) { work(); }, Qt::SingleShotConnection);
}

}  // namespace kvx::qt
