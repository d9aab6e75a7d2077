#include "adapters/qtwebengine/load_watch.h"

#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWindow>
#include <algorithm>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "adapters/qt/window_chrome.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "adapters/qtwebengine/browser_window.h"
#include "app/settings.h"
#include "base/json.h"
#include "offline_page_html.h"

namespace kvx::qt {

namespace {
constexpr int kFirstDelaySeconds = 2;
constexpr int kLongestDelaySeconds = 30;
// The engine itself waits for ever on a server that takes the connection and never
// answers; the window would stay blank.
constexpr int kAnswerTimeoutMs = 30000;
constexpr int kAborted = -3;  // net::ERR_ABORTED: a load given up for another one
// The engine's own numbers of the failures that get a sentence of their own.
constexpr int kTimedOut = -7;
constexpr int kConnectionRefused = -102;
constexpr int kNameNotResolved = -105;
constexpr int kInternetDisconnected = -106;
constexpr int kConnectionTimedOut = -118;
constexpr int kNameResolutionFailed = -137;
constexpr int kUnsafeRedirect = -311;  // sent on to file:, javascript: and the like
constexpr const char* kOfflineObject = "kvxOffline";
constexpr const char* kRefusedLine = "Refused to open an address of the scheme ";
constexpr const char* kLoadFailedLine = "The application could not be loaded: ";
constexpr const char* kProcessEndedLine = "The page process ended abnormally (";

QString product() { return QString::fromUtf8(kWindowTitle); }

int answerTimeoutMs() {
#ifdef KVX_TEST_HOOKS
  if (const auto ms = testAnswerTimeoutMs()) return *ms;
#endif
  return kAnswerTimeoutMs;
}

QString channelCode() {
  static const QString code = [] {
    QFile file(":/qtwebchannel/qwebchannel.js");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }();
  return code;
}

const char* statusName(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
      return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
      return "killed";
    default:
      return "ended";
  }
}
}  // namespace

int retryDelaySeconds(int failures) {
  int delay = kFirstDelaySeconds;
  for (int i = 1; i < failures && delay < kLongestDelaySeconds; ++i) delay *= 2;
  return std::min(delay, kLongestDelaySeconds);
}

std::optional<OfflineText> offlineTextFor(int errorDomain, int errorCode, const QString& error) {
  switch (errorDomain) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      if (errorCode < 500 || errorCode > 599) return std::nullopt;
      return OfflineText{QStringLiteral("The %1 server is not available right now").arg(product()),
                         QStringLiteral("HTTP status %1").arg(errorCode)};
    case QWebEngineLoadingInfo::CertificateErrorDomain:
      return OfflineText{
          QStringLiteral("The connection to the %1 server is not secure").arg(product()),
          QStringLiteral("The server's certificate could not be trusted, so nothing was sent to it."),
          error};
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::InternalErrorDomain: {
      if (errorCode == kAborted) return std::nullopt;
      const QString unreachable = QStringLiteral("The %1 server cannot be reached").arg(product());
      switch (errorCode) {
        case kConnectionRefused:
          return OfflineText{unreachable,
                             QStringLiteral("The server refused the connection: it may be "
                                            "stopped or starting up."),
                             error};
        case kNameNotResolved:
        case kNameResolutionFailed:
          return OfflineText{unreachable,
                             QStringLiteral("The server's name was not found. Check the "
                                            "network connection."),
                             error};
        case kTimedOut:
        case kConnectionTimedOut:
          return OfflineText{unreachable, QStringLiteral("The server took too long to answer."),
                             error};
        case kInternetDisconnected:
          return OfflineText{unreachable,
                             QStringLiteral("This computer is not connected to a network."),
                             error};
        case kUnsafeRedirect:
          return OfflineText{
              QStringLiteral("The %1 server sent the page to an address that is not opened")
                  .arg(product()),
              QStringLiteral("Trying again would lead to the same address."), error, false};
        default:
          return OfflineText{unreachable, error};
      }
    }
    default:
      return std::nullopt;
  }
}

QString offlinePageHtml(const OfflineText& text, int delaySeconds, const QUrl& target,
                        bool frameless, const QUrl& home) {
  Json config = Json::object();
  config["product"] = fromQ(product());
  config["headline"] = fromQ(text.headline);
  config["detail"] = fromQ(text.detail);
  config["code"] = fromQ(text.code);
  config["retry"] = text.retry;
  config["delay"] = delaySeconds;
  config["target"] = fromQ(target.toString(QUrl::FullyEncoded));
  config["home"] = fromQ(home.toString(QUrl::FullyEncoded));
  config["frameless"] = frameless;
  // Inside an inline script no "</script>" may appear, so '<' stands as an escape.
  QString literal = toQ(config.dump(-1, ' ', false, Json::error_handler_t::replace));
  literal.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
  QString html = toQ(embedded::offline_page_html);
  html.replace(QStringLiteral("/*CONFIG*/"), literal);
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
  auto waiting = std::move(waiting_);
  for (auto& fn : waiting) fn(false);
}

LoadWatch* LoadWatch::of(QWebEnginePage* page) {
  return page ? page->findChild<LoadWatch*>(QStringLiteral("kvx-load-watch"),
                                            Qt::FindDirectChildrenOnly)
              : nullptr;
}

void LoadWatch::whenApplicationShown(std::function<void(bool)> fn) {
  if (applicationShown_) {
    fn(true);
    return;
  }
  waiting_.push_back(std::move(fn));
}

void LoadWatch::loadingChanged(const QWebEngineLoadingInfo& info) {
  const bool ours = offlineLoading_ && info.url().scheme() == QLatin1String("data");
  // Succeeded, failed or stopped (a stop by hand, an address that turned into a download).
  if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) answerTimer_.stop();
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      applicationShown_ = false;
      offlineShowing_ = false;
      if (!ours) offlineLoading_ = false;
      // Only where nothing worth keeping shows: until the answer the engine keeps the
      // page shown before, and a slow answer to a link of the application (an export
      // built on the server, say) must not take that page away.
      if (!ours && !pageShown_ && !startOrigin_.isEmpty() &&
          BridgeTransport::originOf(info.url()) == startOrigin_) {
        waitingFor_ = info.url();
        answerTimer_.start(answerTimeoutMs());
      } else {
        answerTimer_.stop();
      }
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      if (ours) {
        offlineLoading_ = false;
        offlineShowing_ = true;
        return;
      }
      pageShown_ = true;
      if (BridgeTransport::originOf(info.url()) != startOrigin_) return;
      failures_ = 0;
      crashes_ = 0;
      applicationShown_ = true;
      {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& fn : waiting) fn(true);
      }
      return;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      if (!ours && info.errorCode() == kUnsafeRedirect && unsafeRedirect()) return;
      if (ours || startOrigin_.isEmpty() || BridgeTransport::originOf(info.url()) != startOrigin_)
        return;
      auto text = offlineTextFor(info.errorDomain(), info.errorCode(), info.errorString());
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
  if (log_) log_->line(std::string(kRefusedLine) + "(unsafe redirect)");
  if (!pageShown_) return false;
  // A page was showing: the window goes back to it, as if the link had not been followed
  // (once the engine has done with the failed load).
  QTimer::singleShot(0, this, [this] {
    if (page_->history()->canGoBack())
      page_->history()->back();
    else
      page_->load(startAddress_);
  });
  return true;
}

void LoadWatch::noAnswer() {
  const int seconds = (answerTimer_.interval() + 999) / 1000;
  // Showing the offline page ends the load that waits.
  showOffline({QStringLiteral("The %1 server cannot be reached").arg(product()),
               QStringLiteral("The server did not answer within %1 s").arg(seconds)},
              waitingFor_);
}

void LoadWatch::showOffline(const OfflineText& text, const QUrl& target) {
  if (text.retry) ++failures_;
  const int delay = retryDelaySeconds(failures_);
  const QString why = !text.code.isEmpty() ? text.code
                      : text.detail.isEmpty() ? text.headline
                                              : text.detail;
  if (log_)
    log_->line(kLoadFailedLine + fromQ(why) +
               (text.retry ? "; trying again in " + std::to_string(delay) + " s"
                           : std::string("; not trying again")));
  failed_ = text.retry ? target.adjusted(QUrl::RemoveFragment) : QUrl();
  offlineLoading_ = true;
  pageShown_ = false;
  const bool frameless = window_ ? window_->frameless() : true;
  page_->setHtml(offlinePageHtml(text, delay, failed_, frameless, startAddress_), QUrl());
}

void LoadWatch::tryAgain() {
  if (offlineShowing_ && failed_.isValid()) page_->load(failed_);
}

void LoadWatch::goHome() {
  if (offlineShowing_) page_->load(startAddress_);
}

void LoadWatch::processEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  // A page that takes its process down while it loads would do so again at once: from
  // the second end in a row on, the new load waits as the offline page's tries do.
  ++crashes_;
  const int delay = crashes_ > 1 ? retryDelaySeconds(crashes_ - 1) : 0;
  if (log_)
    log_->line(kProcessEndedLine + std::string(statusName(status)) + ", exit code " +
               std::to_string(exitCode) + "); loading the application again" +
               (delay > 0 ? " in " + std::to_string(delay) + " s" : std::string()));
  applicationShown_ = false;
  offlineShowing_ = false;
  offlineLoading_ = false;
  pageShown_ = false;
  QTimer::singleShot(delay * 1000, this, [this] { page_->load(startAddress_); });
}

OfflineActions::OfflineActions(LoadWatch* watch, BrowserWindow* window)
    : QObject(watch), watch_(watch), window_(window) {}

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
  if (!answering() || !window_->frameless()) return;
  startUserMoveOrResize(window_);
}

}  // namespace kvx::qt
