#pragma once
// The window system over Qt: the list of open windows in creation order, and handles
// that carry window operations from any thread onto the UI thread.
// Floor adapters/, above the core: adapters/qt implements the interfaces of platform/
// over Qt and takes what the core hands it through them (or from main/).

#include <QList>
#include <QPointer>
#include <QString>
#include <QWebEngineScript>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "adapters/qt/qt_event_loop.h"
#include "adapters/qtwebengine/browser_window.h"
#include "adapters/qtwebengine/page_policy.h"
#include "platform/platform.h"

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace kvx::qt {

class QtWindowHandle : public Window {
 public:
  explicit QtWindowHandle(BrowserWindow* window) : window_(window) {}

  void evaluate(const std::string& script) override;
  void evaluateInApplication(const std::string& script) override;
  std::optional<std::string> saveDialog(const std::string& suggestedName) override;
  void resize(int width, int height) override;
  void toggleFullscreen() override;
  void minimize() override;
  void hide() override;
  void show() override;
  void setOnTop(bool onTop) override;
  void destroy() override;
  void load(const std::string& url) override;
  int width() override;
  int height() override;
  int x() override;
  int y() override;
  bool frameless() override;

  BrowserWindow* widget() const { return window_; }  // UI thread only
  // Opened by a link of the application: the current window only when no other is left.
  bool secondary = false;  // guarded by the window system's mutex

 private:
  // Runs fn with the live window on the UI thread; throws when it has gone.
  template <typename F>
  auto withWindow(F&& fn);
  void evaluateWhen(const std::string& script, bool inApplication);

  QPointer<BrowserWindow> window_;
};

class QtWindowSystem : public WindowSystem, public LoopWindows {
 public:
  // `startUrl` decides which origin gets the page bridge.
  QtWindowSystem(QWebEngineProfile* profile, const std::string& startUrl);
  ~QtWindowSystem() override;

  std::shared_ptr<Window> currentWindow() override;
  std::shared_ptr<Window> createWindow(const WindowOptions& options) override;
  void setWindowIconByTitle(const std::string& title, const std::string& iconPath) override;
  void setPageChangedHandler(std::function<void()> handler) override;
  void addApplicationScript(const std::string& script) override;
  void setQuitQuestion(std::function<std::optional<std::string>()> question) override;
  void setOwnWindowOptions(WindowOptions options) override;
  void setOutsideLinkHandler(std::function<void(const std::string& url)> open) override;
  bool confirmQuit(const std::string& question) override;
  bool mayLeavePages() override;

  // Where the windows report failed loads and ended page processes. Before the first window.
  void setLog(Log* log) { log_ = log; }
  // The system's proxies, and the logins of proxies and sites that the pages share with
  // the program's own downloads. Before the first window.
  void setLogins(ProxyResolver* proxies, ProxyLoginMemory* proxyLogins,
                 SiteLoginMemory* siteLogins) {
    hooks_.proxies = proxies;
    hooks_.proxyLogins = proxyLogins;
    hooks_.siteLogins = siteLogins;
  }
  // Called once, for the first program window, as it is made. Set before the loop.
  std::function<void(BrowserWindow*)> onFirstWindow;

  void showPending() override;
  void closeAll() override;
  void whenFirstPageLoaded(std::function<void()> work) override;

 private:
  // What a page asked for, for a window opened for it: its address (empty when blank).
  struct ForPage {
    QUrl address;
  };
  void remove(BrowserWindow* window);
  std::shared_ptr<Window> open(const WindowOptions& options, bool secondary,
                               const std::optional<ForPage>& forPage = std::nullopt);
  QWebEnginePage* openForPage(const QUrl& requested);
  QWebEnginePage* openPopup(const QRect& requested, BrowserWindow* opener);
  // A window that a page opened and that shows nothing but a download goes once the
  // download has begun (or been refused).
  void downloadStarted(QWebEngineDownloadRequest* request);
  // Asks the pages of `windows` from `next` on in turn; `done(false)` at the first Stay.
  void askInTurn(std::shared_ptr<std::vector<QPointer<BrowserWindow>>> windows, std::size_t next,
                 std::function<void(bool)> done);
  // Keeps the placement of `window` when it is the last one open. UI thread.
  void keepIfLast(BrowserWindow* window);
  // UI thread: whether the user may close `window` now (not the last, or no download
  // runs, or the user said Quit).
  bool mayClose(BrowserWindow* window);

  QWebEngineProfile* profile_;
  QString startOrigin_;
  QUrl startAddress_;
  Log* log_ = nullptr;
  PolicyHooks hooks_;
  std::vector<BrowserWindow*> popups_;  // UI thread only; never the current window
  std::mutex mutex_;                    // guards open_
  std::vector<std::shared_ptr<QtWindowHandle>> open_;
  bool loopStarted_ = false;                    // UI thread only
  bool placementKept_ = false;                  // UI thread only
  QList<QWebEngineScript> applicationScripts_;  // UI thread only
  std::function<void()> pageChanged_;           // set before the loop, then read on the UI thread
  std::function<std::optional<std::string>()> quitQuestion_;  // the same
  WindowOptions ownWindowOptions_;                            // the same
  std::function<void(const std::string&)> openOutside_;       // the same
};

}  // namespace kvx::qt
