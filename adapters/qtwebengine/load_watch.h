#pragma once
// Watches the loads of one window's page. A failed main-frame load of the start origin
// (no connection, DNS, TLS, a 5xx answer, no answer at all for a while) gives way to the program's
// own offline page, which counts down and tries again with a growing delay; a page process that
// ends abnormally gets the start address loaded anew (the rules: policy/offline_retry.h).
// Scripts that must reach the application itself wait here for a successfully loaded page of
// the start origin. UI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "policy/offline_retry.h"

class QWebEngineLoadingInfo;

namespace kvx::qt {

class BrowserWindow;

// The offline page: its HTML with the failure, the delay and the address to try again.
QString offlinePageHtml(const OfflineText& text, int delaySeconds, const QUrl& target,
                        bool frameless, const QUrl& home = {});

// The engine's class of a failed load, in the core's terms.
LoadErrorKind loadErrorKind(int errorDomain);

class LoadWatch : public QObject {
  Q_OBJECT

 public:
  // Lives as long as the window's page (its parent). `log` outlives every window.
  LoadWatch(BrowserWindow* window, const QUrl& startAddress, const QString& startOrigin, Log* log);
  ~LoadWatch() override;

  // Runs `fn(true)` once a page of the start origin has loaded successfully (at once when
  // one is showing now), or `fn(false)` when the window goes away first.
  void whenApplicationShown(std::function<void(bool shown)> fn);

  // The watch of a window's page, if it has one.
  static LoadWatch* of(QWebEnginePage* page);

  bool showingOfflinePage() const { return offlineShowing_; }
  // Loads again the address whose failure the offline page shows.
  void tryAgain();
  // Loads the start address (the offline page's way home).
  void goHome();

 private:
  void loadingChanged(const QWebEngineLoadingInfo& info);
  void noAnswer();
  // A load that the engine refused to follow to its redirect's address; true when handled.
  bool unsafeRedirect();
  void processEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
  void showOffline(const OfflineText& text, const QUrl& target);

  QPointer<BrowserWindow> window_;
  QWebEnginePage* page_;
  QUrl startAddress_;
  QString startOrigin_;
  QUrl failed_;
  QUrl waitingFor_;     // the start-origin address loading now, until an answer comes
  QTimer answerTimer_;  // how long it may go without any answer
  Log* log_;
  OfflineRetry retry_;
  bool offlineLoading_ = false;
  bool offlineShowing_ = false;
  bool applicationShown_ = false;
  bool pageShown_ = false;  // a page other than the offline page has loaded and shows
  std::vector<std::function<void(bool)>> waiting_;
};

// The object that the offline page reaches over the web channel: move and close the
// window, try again. It answers nothing while another page is showing.
class OfflineActions : public QObject {
  Q_OBJECT

 public:
  OfflineActions(LoadWatch* watch, BrowserWindow* window);

 public slots:
  void close();
  void startDrag();
  void tryAgain();
  void goHome();

 private:
  bool answering() const;

  LoadWatch* watch_;
  QPointer<BrowserWindow> window_;
};

}  // namespace kvx::qt
