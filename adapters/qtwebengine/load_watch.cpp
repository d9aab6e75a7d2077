/*
 * Turns the engine's load signals into a few flags and decides from them when the offline page
 * replaces a failed load. Starts, results and the answer timer meet in loadingChanged; failures
 * and timeouts go on to showOffline, which sets the offline HTML and waits for that load to come
 * back through the same signal. A success on the start origin resets the retry state and releases
 * the waiting callbacks. The offline page's buttons return through OfflineActions, which passes
 * them on only while that page shows.
 */
#include "adapters/qtwebengine/load_watch.h"

#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWindow>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "adapters/qt/window_chrome.h"
#include "adapters/qtwebengine/browser_window.h"
#include "app/settings.h"
#include "base/url.h"
#include "offline_page_html.h"
#include "policy/navigation.h"

namespace kvx::qt {

namespace {
constexpr const char* kOfflineObject = "kvxOffline";

int answerTimeoutMs() {
#ifdef KVX_TEST_HOOKS
  if (const auto ms = testAnswerTimeoutMs()) return *ms;
#endif
  return kAnswerTimeoutMs;
}

// Read from the Qt resource on the first call and kept for the rest of the run.
QString channelCode() {
  static const QString code = [] {
    QFile file(":/qtwebchannel/qwebchannel.js");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }();
  return code;
}

ProcessEnd processEnd(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
      return ProcessEnd::Normal;
    case QWebEnginePage::CrashedTerminationStatus:
      return ProcessEnd::Crashed;
    case QWebEnginePage::KilledTerminationStatus:
      return ProcessEnd::Killed;
    default:
      return ProcessEnd::Abnormal;
  }
}
}  // namespace

// Domains without a case of their own, such as FTP, count as Other.
LoadErrorKind loadErrorKind(int errorDomain) {
  switch (errorDomain) {
    case QWebEngineLoadingInfo::NoErrorDomain:
      return LoadErrorKind::None;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      return LoadErrorKind::HttpStatus;
    case QWebEngineLoadingInfo::CertificateErrorDomain:
      return LoadErrorKind::Certificate;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
      return LoadErrorKind::Connection;
    case QWebEngineLoadingInfo::DnsErrorDomain:
      return LoadErrorKind::Dns;
    case QWebEngineLoadingInfo::HttpErrorDomain:
      return LoadErrorKind::Http;
    case QWebEngineLoadingInfo::InternalErrorDomain:
      return LoadErrorKind::Internal;
    default:
      return LoadErrorKind::Other;
  }
}

QString offlinePageHtml(const OfflineText& text, int delaySeconds, const QUrl& target,
                        bool frameless, const QUrl& home) {
  QString html = toQ(embedded::offline_page_html);
  html.replace(QStringLiteral("/*CONFIG*/"),
               toQ(offlinePageConfig(text, delaySeconds, fromQ(target), fromQ(home), frameless,
                                     kWindowTitle)));
  html.replace(QStringLiteral("/*QWEBCHANNEL*/"), channelCode());
  return html;
}

LoadWatch::LoadWatch(BrowserWindow* window, const QUrl& startAddress, const QString& startOrigin,
                     Log* log)
    : QObject(window->page()),
      window_(window),
      page_(window->page()),
      startAddress_(startAddress),
      startOrigin_(startOrigin),
      log_(log) {
  // of() finds the watch by this name among the page's direct children, so the two strings must
  // stay equal.
  setObjectName(QStringLiteral("kvx-load-watch"));
  connect(page_, &QWebEnginePage::loadingChanged, this, &LoadWatch::loadingChanged);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, &LoadWatch::processEnded);
  answerTimer_.setSingleShot(true);
  connect(&answerTimer_, &QTimer::timeout, this, &LoadWatch::noAnswer);
  // The engine reports progress once the server's answer has begun to arrive.
  connect(page_, &QWebEnginePage::loadProgress, this, [this](int progress) {
    if (progress > 0) answerTimer_.stop();
  });
  if (auto* channel = page_->webChannel())
    channel->registerObject(kOfflineObject, new OfflineActions(this, window));
}

LoadWatch::~LoadWatch() {
  // Moved out first, so a callback that registers another one does not change the vector being
  // walked.
  auto waiting = std::move(waiting_);
  for (auto& fn : waiting) fn(false);
}

LoadWatch* LoadWatch::of(QWebEnginePage* page) {
  return page ? page->findChild<LoadWatch*>(QStringLiteral("kvx-load-watch"),
                                            Qt::FindDirectChildrenOnly)
              : nullptr;
}

void LoadWatch::whenApplicationShown(std::function<void(bool)> fn) {
  // The callback then runs before this call returns, so callers must be ready for that.
  if (applicationShown_) {
    fn(true);
    return;
  }
  waiting_.push_back(std::move(fn));
}

void LoadWatch::loadingChanged(const QWebEngineLoadingInfo& info) {
  // setHtml loads as a data: address. The flag alone is not enough, since signals of the failed
  // load can still arrive after showOffline set it; the scheme alone would also match a data: page
  // from elsewhere.
  const bool ours = offlineLoading_ && info.url().scheme() == QLatin1String("data");
  // Succeeded, failed or stopped (a stop by hand, an address that turned into a download).
  if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) answerTimer_.stop();
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      applicationShown_ = false;
      offlineShowing_ = false;
      // Another load has overtaken the offline page, so a later data: success must not be taken
      // for it.
      if (!ours) offlineLoading_ = false;
      // Only where nothing worth keeping shows: until the answer the engine keeps the
      // page shown before, and a slow answer to a link of the application (an export
      // built on the server, say) must not take that page away.
      if (!ours && waitsForAnswer(fromQ(info.url()), fromQ(startOrigin_), pageShown_)) {
        waitingFor_ = info.url();
        answerTimer_.start(answerTimeoutMs());
      } else {
        // Ends a wait left over from an earlier load, which would otherwise put the offline page
        // over this one.
        answerTimer_.stop();
      }
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      if (ours) {
        offlineLoading_ = false;
        offlineShowing_ = true;
        return;
      }
      // Pages of other origins count here too, but only the start origin gets past the next check
      // to reset the retries and run the callbacks.
      pageShown_ = true;
      if (!hasOrigin(fromQ(info.url()), fromQ(startOrigin_))) return;
      retry_.loaded();
      // Set before the callbacks run, so one that calls whenApplicationShown again is answered at
      // once.
      applicationShown_ = true;
      {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& fn : waiting) fn(true);
      }
      return;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      if (!ours && isUnsafeRedirect(info.errorCode()) && unsafeRedirect()) return;
      // A failure of the offline page itself must not bring up another one, and a failure on
      // another origin is left to the engine.
      if (ours || !hasOrigin(fromQ(info.url()), fromQ(startOrigin_))) return;
      auto text = offlineTextFor(loadErrorKind(info.errorDomain()), info.errorCode(),
                                 fromQ(info.errorString()), kWindowTitle);
      if (!text) return;
      showOffline(*text, info.url());
      return;
    }
    default:
      return;
  }
}

bool LoadWatch::unsafeRedirect() {
  // The engine names neither the address nor its scheme.
  if (log_) log_->line(refusedRedirectLine());
  // Going back is assumed possible here, as only staying or leaving matters yet; the deferred call
  // below asks again with the real history. False sends the caller on to its ordinary failure
  // handling.
  if (afterUnsafeRedirect(pageShown_, true) == AfterUnsafeRedirect::Stay) return false;
  // Once the engine has done with the failed load.
  QTimer::singleShot(0, this, [this] {
    switch (afterUnsafeRedirect(true, page_->history()->canGoBack())) {
      case AfterUnsafeRedirect::Back:
        page_->history()->back();
        return;
      case AfterUnsafeRedirect::StartAddress:
        page_->load(startAddress_);
        return;
      case AfterUnsafeRedirect::Stay:
        return;
    }
  });
  return true;
}

void LoadWatch::noAnswer() {
  // Showing the offline page ends the load that waits.
  showOffline(noAnswerText(answerTimer_.interval(), kWindowTitle), waitingFor_);
}

void LoadWatch::showOffline(const OfflineText& text, const QUrl& target) {
  const auto next = retry_.loadFailed(text);
  if (log_) log_->line(next.line);
  // Without a retry the address stays an invalid QUrl, which makes tryAgain do nothing.
  failed_ = text.retry ? QUrl(toQ(retryAddress(fromQ(target)))) : QUrl();
  // Must be set before setHtml, because loadingChanged recognises the offline page's load by it.
  offlineLoading_ = true;
  pageShown_ = false;
  const bool frameless = window_ ? window_->frameless() : true;
  page_->setHtml(offlinePageHtml(text, next.delaySeconds, failed_, frameless, startAddress_),
                 QUrl());
}

void LoadWatch::tryAgain() {
  if (offlineShowing_ && failed_.isValid()) page_->load(failed_);
}

void LoadWatch::goHome() {
  if (offlineShowing_) page_->load(startAddress_);
}

// No answer from the retry rules means the end needs no reload, and the flags stay as they are.
// Otherwise all four are cleared, since nothing shows any more, and new callbacks wait for the
// reload.
void LoadWatch::processEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
  const auto next = retry_.processEnded(processEnd(status), exitCode);
  if (!next) return;
  if (log_) log_->line(next->line);
  applicationShown_ = false;
  offlineShowing_ = false;
  offlineLoading_ = false;
  pageShown_ = false;
  // The delay comes in seconds and the timer takes milliseconds: 5 becomes 5000. With the watch as
  // context, the reload is dropped if the page goes first.
  QTimer::singleShot(next->delaySeconds * 1000, this, [this] { page_->load(startAddress_); });
}

OfflineActions::OfflineActions(LoadWatch* watch, BrowserWindow* window)
    : QObject(watch), watch_(watch), window_(window) {}

// The object stays registered on the channel whichever page is loaded, so each slot asks here
// first. The window is tested before it is used, as it may be gone while the watch still lives.
bool OfflineActions::answering() const {
  return window_ && !window_->disposed() && watch_->showingOfflinePage() && window_->page() &&
         window_->page()->url().scheme() == QLatin1String("data");
}

void OfflineActions::close() {
  // The same end as closing the window through the system.
  if (answering()) window_->close();
}

void OfflineActions::tryAgain() {
  if (answering()) watch_->tryAgain();
}

void OfflineActions::goHome() {
  if (answering()) watch_->goHome();
}

void OfflineActions::startDrag() {
  // The order matters: answering() has checked window_ for null before frameless() is called on
  // it.
  if (!answering() || !window_->frameless()) return;
  startUserMoveOrResize(window_);
}

}  // namespace kvx::qt
