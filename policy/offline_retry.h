#pragma once
// The offline page's rules: which failed loads of the application get it and in what
// words, its growing delay between tries, and the new load after the page process ended.
// The engine reports failures by kind and number (Chromium's net error numbers, or the
// HTTP status). Plain values; any thread, one OfflineRetry per window.

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

// The delay before the next automatic try after `failures` failed loads in a row:
// 2 s, 4 s, 8 s, ... at most 30 s.
int retryDelaySeconds(int failures);

// How the engine classes a failed load.
enum class LoadErrorKind { None, HttpStatus, Certificate, Connection, Dns, Http, Internal, Other };

// What the offline page says about a failure, in plain words: the engine's code for it,
// when there is one, stands in small text below. `retry`: false for a failure that
// another try would only repeat; the page then offers the way home and no countdown.
struct OfflineText {
  std::string headline;
  std::string detail;
  std::string code = {};
  bool retry = true;
};

// The offline text of a failed load of the application (`code`: the HTTP status or the
// engine's error number, `error` its name), or no value when such a failure keeps the
// engine's own handling (a cancelled load, an answer below 500). `product` names the
// program in the words.
std::optional<OfflineText> offlineTextFor(LoadErrorKind kind, int code, const std::string& error,
                                          std::string_view product);

// How long a load of the application may go without any answer: the engine itself waits
// for ever on a server that takes the connection and never answers, and the window would
// stay blank.
inline constexpr int kAnswerTimeoutMs = 30000;

// The server took the connection and sent nothing for `timeoutMs`.
OfflineText noAnswerText(int timeoutMs, std::string_view product);

// A load the engine refused to follow to its redirect's address (file:, javascript:, ...).
bool isUnsafeRedirect(int code);

// What a window does after such a refused redirect: with a page showing it goes back to
// it (as if the link had not been followed), or to the start address when it has no
// history; with nothing showing the failure stands (the offline page's rules take it).
enum class AfterUnsafeRedirect { Stay, Back, StartAddress };
AfterUnsafeRedirect afterUnsafeRedirect(bool pageShown, bool canGoBack);

// The address the offline page tries again: the failed one without its fragment, which
// is never sent.
std::string retryAddress(std::string_view failed);

// A load of the application's address waits a limited time for the first answer, but
// only where nothing worth keeping shows (`pageShown`): until the answer the engine keeps
// the page shown before, and a slow answer to a link of the application (an export
// built on the server, say) must not take that page away.
bool waitsForAnswer(std::string_view address, const std::string& startOrigin, bool pageShown);

// The offline page's settings as a JSON object literal that may stand inside an inline
// script (no "</script>" can appear in it): the words, the delay, the address to try
// again and the way home.
std::string offlinePageConfig(const OfflineText& text, int delaySeconds, const std::string& target,
                              const std::string& home, bool frameless, std::string_view product);

// How a page process ended.
enum class ProcessEnd { Normal, Abnormal, Crashed, Killed };

// The tries of one window: failed loads and ended page processes in a row.
class OfflineRetry {
 public:
  struct Try {
    int delaySeconds;  // before the next load
    std::string line;  // the log line
  };

  // A failure that the offline page shows, counted when another try may help.
  Try loadFailed(const OfflineText& text);
  // The application has loaded: the counts start again.
  void loaded();
  // No value when the process ended normally; else the start address is to be loaded
  // again. A page that takes its process down while it loads would do so again at once:
  // from the second end in a row on, the new load waits as the offline page's tries do.
  std::optional<Try> processEnded(ProcessEnd how, int exitCode);

 private:
  int failures_ = 0;
  int crashes_ = 0;
};

}  // namespace kvx
