#pragma once
// The window keeps to its application. The one place of the Qt layer that decides what a
// page may open and where: new windows, navigations away, outside schemes, the page's own
// full screen, certificate errors, and the ways home (Alt+Left, F5, Ctrl+R, "Back to KVX").
// Origins are compared on the parsed address (scheme, host, port). UI thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/platform.h"

class QWebEngineNavigationRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineSettings;

namespace kvx::qt {

class BrowserWindow;

// A program window (the main window and the windows of the application's own links) or
// a script's popup (sign-in windows of identity providers).
enum class WindowRole { Program, Popup };

enum class NewWindowChoice { ProgramWindow, Popup, DefaultBrowser, Refused };
enum class NavigationChoice { Allow, DefaultBrowser, Refused };

// A request for a new window: `scriptPopup` when a script asked for a window with features.
// A program window or a popup takes the engine's own new page, so that it keeps its opener.
NewWindowChoice chooseNewWindow(const QUrl& url, bool scriptPopup, const QString& startOrigin);

// The first real navigation of a program window that a page opened blank (window.open('')
// then w.location = ...): the application's own address stays in the window, another
// origin's goes to the default browser and the blank window closes, other schemes are
// refused (and the window closes). Inert addresses (about:blank) keep it waiting.
NavigationChoice chooseFirstAddress(const QUrl& url, const QString& startOrigin);

// A navigation of a page. `linkClick`: the user clicked a link to exactly this address;
// `showingOrigin` is the origin of the page shown now.
NavigationChoice chooseNavigation(const QUrl& url, bool linkClick, bool mainFrame,
                                  const QString& showingOrigin, const QString& startOrigin,
                                  WindowRole role);

// The web engine's settings for every page of the profile, chosen once.
void chooseEngineSettings(QWebEngineSettings* settings);

// What the policy asks of the window system. The windows open now, inside the engine's
// call, and return the page that is to take the engine's new one (null when refused).
struct PolicyHooks {
  // `requested` may be empty (a blank window, which waits for its first address).
  std::function<QWebEnginePage*(const QUrl& requested, BrowserWindow* opener)> openProgramWindow;
  std::function<QWebEnginePage*(const QRect& requested, BrowserWindow* opener)> openPopup;
  std::function<void(const QUrl&)> openOutside;  // the default browser
};

class PagePolicy : public QObject {
  Q_OBJECT

 public:
  // Lives as a child of the window's page; `hooks` and `log` outlive it. `blank`: a page
  // opened the window without an address yet (chooseFirstAddress decides its first).
  PagePolicy(BrowserWindow* window, WindowRole role, QString startOrigin, QUrl startAddress,
             const PolicyHooks* hooks, Log* log, bool blank = false);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void newWindow(QWebEngineNewWindowRequest& request);
  void navigation(QWebEngineNavigationRequest& request);
  void refused(const char* what, const QUrl& url);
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
  bool blockedLogged_ = false;   // this page load has had its line of a blocked window
};

}  // namespace kvx::qt
