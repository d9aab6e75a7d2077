#ifdef _WIN32

#include "base/thread_priority.h"
#include "base/windows_api.h"

namespace kvx {

bool lowerThreadPriority() noexcept {
  thread_local bool lowered = false;
  if (!lowered) lowered = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
  return lowered;
}

bool threadPriorityLowered() noexcept {
  const int priority = GetThreadPriority(GetCurrentThread());
  return priority != THREAD_PRIORITY_ERROR_RETURN && priority < THREAD_PRIORITY_NORMAL;
}

}  // namespace kvx

#endif
