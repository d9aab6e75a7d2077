/*
 * Turns a failed load or an ended page process into what the user reads and how long to wait
 * before the next load. A failure gets its words from offlineTextFor, or from noAnswerText when no
 * answer came; OfflineRetry::loadFailed takes that text, counts it and gives the delay, and
 * offlinePageConfig packs text and delay for the page's script. OfflineRetry holds two separate
 * counts, one of failed loads and one of ended processes, and both feed retryDelaySeconds.
 * loaded() has to be called after a successful load, or the next failure goes on from the old
 * counts.
 */
#include "policy/offline_retry.h"

#include <algorithm>

#include "base/json.h"
#include "base/url.h"

namespace kvx {

namespace {
constexpr int kFirstDelaySeconds = 2;
constexpr int kLongestDelaySeconds = 30;
constexpr int kAborted = -3;  // net::ERR_ABORTED: a load given up for another one
// The engine's own numbers of the failures that get a sentence of their own.
constexpr int kTimedOut = -7;
constexpr int kConnectionRefused = -102;
constexpr int kNameNotResolved = -105;
constexpr int kInternetDisconnected = -106;
constexpr int kConnectionTimedOut = -118;
constexpr int kNameResolutionFailed = -137;
constexpr int kUnsafeRedirect = -311;  // sent on to file:, javascript: and the like
constexpr std::string_view kLoadFailedLine = "The application could not be loaded: ";
// The bracket opened here is closed by the text that processEnded adds.
constexpr std::string_view kProcessEndedLine = "The page process ended abnormally (";

std::string unreachable(std::string_view product) {
  return "The " + std::string(product) + " server cannot be reached";
}

const char* endName(ProcessEnd how) {
  switch (how) {
    case ProcessEnd::Crashed:
      return "crashed";
    case ProcessEnd::Killed:
      return "killed";
    // Abnormal lands here; Normal does not come from processEnded, which returns before it asks
    // for a name.
    default:
      return "ended";
  }
}
}  // namespace

int retryDelaySeconds(int failures) {
  int delay = kFirstDelaySeconds;
  // The test on `delay` ends the doubling at 32, so a long row of failures cannot overflow the
  // int; min then cuts 32 to 30. Five failures go 2, 4, 8, 16, 32 and give 30; zero or one failure
  // skips the loop and gives 2.
  for (int i = 1; i < failures && delay < kLongestDelaySeconds; ++i) delay *= 2;
  return std::min(delay, kLongestDelaySeconds);
}

std::optional<OfflineText> offlineTextFor(LoadErrorKind kind, int code, const std::string& error,
                                          std::string_view product) {
  const std::string name(product);
  switch (kind) {
    case LoadErrorKind::HttpStatus:
      // Both ends count: 500 and 599 get the page, 499 and 600 do not.
      if (code < 500 || code > 599) return std::nullopt;
      return OfflineText{"The " + name + " server is not available right now",
                         "HTTP status " + std::to_string(code)};
    case LoadErrorKind::Certificate:
      return OfflineText{
          "The connection to the " + name + " server is not secure",
          "The server's certificate could not be trusted, so nothing was sent to it.", error};
    case LoadErrorKind::Connection:
    case LoadErrorKind::Dns:
    case LoadErrorKind::Http:
    case LoadErrorKind::Internal:
      switch (code) {
        case kAborted:
          return std::nullopt;
        case kConnectionRefused:
          return OfflineText{unreachable(product),
                             "The server refused the connection: it may be stopped or starting up.",
                             error};
        case kNameNotResolved:
        case kNameResolutionFailed:
          return OfflineText{unreachable(product),
                             "The server's name was not found. Check the network connection.",
                             error};
        case kTimedOut:
        case kConnectionTimedOut:
          return OfflineText{unreachable(product), "The server took too long to answer.", error};
        case kInternetDisconnected:
          return OfflineText{unreachable(product), "This computer is not connected to a network.",
                             error};
        case kUnsafeRedirect:
          // The `false` is `retry`: loadFailed then leaves its count alone and the log line says
          // that no other try follows.
          return OfflineText{
              "The " + name + " server sent the page to an address that is not opened",
              "Trying again would lead to the same address.", error, false};
        default:
          // A failure without a sentence of its own shows the engine's name for it as the detail.
          // `code` stays empty, so the name does not stand there twice, and loadFailed falls back
          // to the detail for its log line.
          return OfflineText{unreachable(product), error};
      }
    default:
      return std::nullopt;
  }
}

OfflineText noAnswerText(int timeoutMs, std::string_view product) {
  // Rounds up, so that a part of a second counts as a whole one: 30000 gives 30, 1500 gives 2, and
  // 1 gives 1 instead of 0.
  const int seconds = (timeoutMs + 999) / 1000;
  return {unreachable(product),
          "The server did not answer within " + std::to_string(seconds) + " s"};
}

bool isUnsafeRedirect(int code) { return code == kUnsafeRedirect; }

AfterUnsafeRedirect afterUnsafeRedirect(bool pageShown, bool canGoBack) {
  // Asked first: history alone does not send a window back while it shows no page.
  if (!pageShown) return AfterUnsafeRedirect::Stay;
  return canGoBack ? AfterUnsafeRedirect::Back : AfterUnsafeRedirect::StartAddress;
}

std::string retryAddress(std::string_view failed) {
  // Without a '#' find gives npos, and substr then takes the whole address.
  return std::string(failed.substr(0, failed.find('#')));
}

bool waitsForAnswer(std::string_view address, const std::string& startOrigin, bool pageShown) {
  return !pageShown && hasOrigin(address, startOrigin);
}

std::string offlinePageConfig(const OfflineText& text, int delaySeconds, const std::string& target,
                              const std::string& home, bool frameless, std::string_view product) {
  Json config = Json::object();
  config["product"] = std::string(product);
  config["headline"] = text.headline;
  config["detail"] = text.detail;
  config["code"] = text.code;
  config["retry"] = text.retry;
  config["delay"] = delaySeconds;
  config["target"] = target;
  config["home"] = home;
  config["frameless"] = frameless;
  // Inside an inline script no "</script>" may appear, so '<' stands as an escape.
  std::string literal = config.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string safe;
  safe.reserve(literal.size());
  for (char c : literal) {
    if (c == '<')
      safe += "\\u003c";
    else
      safe += c;
  }
  return safe;
}

OfflineRetry::Try OfflineRetry::loadFailed(const OfflineText& text) {
  if (text.retry) ++failures_;
  // A failure that is not retried still gets a delay in the result, from the count as it stands (2
  // s at zero), though the log line leaves it out.
  const int delay = retryDelaySeconds(failures_);
  const std::string& why = !text.code.empty()    ? text.code
                           : text.detail.empty() ? text.headline
                                                 : text.detail;
  return {delay, std::string(kLoadFailedLine) + why +
                     (text.retry ? "; trying again in " + std::to_string(delay) + " s"
                                 : std::string("; not trying again"))};
}

void OfflineRetry::loaded() {
  failures_ = 0;
  crashes_ = 0;
}

std::optional<OfflineRetry::Try> OfflineRetry::processEnded(ProcessEnd how, int exitCode) {
  if (how == ProcessEnd::Normal) return std::nullopt;
  ++crashes_;
  // The first end in a row gives 0 s, the second passes 1 and waits 2 s, the third waits 4 s. A
  // failed load in between does not start this count again; loaded() does.
  const int delay = crashes_ > 1 ? retryDelaySeconds(crashes_ - 1) : 0;
  return Try{delay, std::string(kProcessEndedLine) + endName(how) + ", exit code " +
                        std::to_string(exitCode) + "); loading the application again" +
                        (delay > 0 ? " in " + std::to_string(delay) + " s" : std::string())};
}

}  // namespace kvx
