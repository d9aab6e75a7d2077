#pragma once
// One top-level window with its web view. Lives on the UI thread and is used only there;
// other threads reach it through QtWindowHandle.

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
class QWebChannel;

namespace kvx::qt {

class BridgeTransport;

class BrowserWindow : public QWidget {
  Q_OBJECT

 public:
  // The script result: true when it ran, false when the window went away first.
  using ScriptDone = std::function<void(bool ran)>;

  // `log` receives the page's console messages ("js: ..."), and only when debugWindow is on.
  BrowserWindow(const WindowOptions& options, QWebEngineProfile* profile,
                const QString& startOrigin, Log* log = nullptr);
  ~BrowserWindow() override;

  // Runs the script in the current page; queued while a page is loading.
  void evaluate(const QString& script, ScriptDone done);
  // Marks the window gone, fails queued scripts, deletes the page, then the widget.
  void dispose();
  // The user's close (the frame's button, the window manager, Ctrl+W): the quit question
  // when this is the last window (mayClose), then the page's own (beforeunload); the
  // window goes only when both let it.
  void requestClose();
  // Asks the page whether it may be left (its beforeunload, through the leave question):
  // `answer(true)` once it may or the window has gone, `answer(false)` when the user
  // chose to stay. Later, never within this call.
  void askToLeave(std::function<void(bool left)> answer);
  bool disposed() const { return disposed_; }
  bool frameless() const { return frameless_; }
  QWebEnginePage* page() const { return page_; }
  QWebEngineView* view() const { return view_; }

  // Called as the window begins to go, while it still stands where the user left it.
  std::function<void(BrowserWindow*)> onDisposing;
  // Called once the window has been disposed (by the program or the user).
  std::function<void(BrowserWindow*)> onDisposed;
  // Asked when the user closes the window through the system; false keeps it open.
  std::function<bool()> mayClose;
  // Opened for a page (a link's target, window.open): the page's window.close() closes it.
  bool openedByPage = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void runQueued();
  void answerLeave(bool left);

  QWebEngineView* view_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  BridgeTransport* transport_ = nullptr;
  bool frameless_ = true;
  bool loading_ = true;
  bool disposed_ = false;
  bool askingToClose_ = false;
  std::optional<QPoint> position_;  // device pixels, applied when first shown
  std::vector<std::pair<QString, ScriptDone>> queued_;
  std::vector<std::function<void(bool)>> leaveAnswers_;  // waiting for the page's answer
};

}  // namespace kvx::qt
