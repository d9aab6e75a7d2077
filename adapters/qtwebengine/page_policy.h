#pragma once
// The window keeps to its application. The one place of the Qt layer that wires what a
// page may open and where to the engine: new windows and navigations (the rules are the
// core's, policy/new_window.h and policy/navigation.h), the page's own full screen,
// certificate errors, the logins the engine asks for, and the ways home (Alt+Left, F5,
// Ctrl+R, "Back to KVX"). UI thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/platform.h"
#include "platform/proxy.h"
#include "policy/navigation.h"
#include "policy/new_window.h"

class QWebEngineNavigationRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineSettings;

namespace kvx::qt {

class BrowserWindow;

// The web engine's settings for every page of the profile, chosen once.
void chooseEngineSettings(QWebEngineSettings* settings);

// What the policy asks of the window system. The windows open now, inside the engine's
// call, and return the page that is to take the engine's new one (null when refused).
struct PolicyHooks {
  // `requested` may be empty (a blank window, which waits for its first address).
  std::function<QWebEnginePage*(const QUrl& requested, BrowserWindow* opener)> openProgramWindow;
  std::function<QWebEnginePage*(const QRect& requested, BrowserWindow* opener)> openPopup;
  std::function<void(const QUrl&)> openOutside;  // the default browser
  // The system's proxies and the logins given for them and for sites, shared with the
  // program's own downloads; null for none.
  ProxyResolver* proxies = nullptr;
  ProxyLoginMemory* proxyLogins = nullptr;
  SiteLoginMemory* siteLogins = nullptr;  // what the sites' pages were given, for the same
                                          // downloads
};

class PagePolicy : public QObject {
  Q_OBJECT

 public:
  // Lives as a child of the window's page; `hooks` and `log` outlive it. `blank`: a page
  // opened the window without an address yet (chooseFirstAddress decides its first).
  // `startOrigin` is BridgeTransport::originOf the start address.
  PagePolicy(BrowserWindow* window, WindowRole role, QString startOrigin, QUrl startAddress,
             const PolicyHooks* hooks, Log* log, bool blank = false);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void newWindow(QWebEngineNewWindowRequest& request);
  void navigation(QWebEngineNavigationRequest& request);
  void logLine(const std::string& line);
  bool firstAddress(QWebEngineNavigationRequest& request);  // true when it decided
  void closeLater();
  void reload();
  void contextMenu(const QPoint& at);
  void addBackMenu();  // "Back to KVX"; the keys of the way home are in eventFilter

  QPointer<BrowserWindow> window_;
  QWebEnginePage* page_;
  WindowRole role_;
  QString startOrigin_;
  QUrl startAddress_;
  const PolicyHooks* hooks_;
  Log* log_;
  QUrl hovered_;                 // the link under the mouse now
  bool pageFullScreen_ = false;  // the page asked for full screen and has it
  bool blank_;                   // opened blank, no real address yet
  BlockedWindows blocked_;
};

}  // namespace kvx::qt
