#ifndef _WIN32

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/thread_priority.h"

namespace kvx {

namespace {
// Nice values above the program's own. At the lowest (19) a thread gets about 1/70 of the
// share of a thread at the normal value when both want a core, and a core to itself when
// nothing else does: 64 transfers at +10 still held the page's frames at 6 times their
// idle time.
constexpr int kLowerBy = 19;
constexpr int kLowestNice = 19;

// The nice value of one thread (PRIO_PROCESS with a thread id names that thread alone),
// or none.
std::optional<int> niceOf(pid_t thread) {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (nice == -1 && errno != 0) return std::nullopt;
  return nice;
}

// The program's own, taken on the main thread as the program starts, before any thread
// could lower itself.
const std::optional<int> programNice = niceOf(getpid());
}  // namespace

bool lowerThreadPriority() noexcept {
  thread_local bool lowered = false;
  if (lowered) return true;
  if (!programNice) return false;
  lowered = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                        std::min(*programNice + kLowerBy, kLowestNice)) == 0;
  return lowered;
}

bool threadPriorityLowered() noexcept {
  const auto thread = niceOf(gettid());
  return programNice && thread && *thread > *programNice;
}

}  // namespace kvx

#endif
