#pragma once
// The one way onto the UI thread from the threads of the core. A caller hands over a
// function and waits for its result; once the event loop has ended, every waiting and
// every later caller gets PlatformError instead of waiting forever.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace kvx::qt {

namespace detail {
// Queues fn for the UI thread; false when the dispatcher has shut down. Tasks that never
// run are destroyed, which breaks their promise and so wakes their waiter.
bool post(std::function<void()> fn);
}  // namespace detail

// Called on the UI thread before the event loop starts.
void installDispatcher();
// Called on the UI thread once the event loop has returned.
void shutdownDispatcher();
bool onUiThread();
// False once shutdownDispatcher() has run: the UI thread runs nothing of ours any more.
bool dispatcherOpen();

// Posts without waiting (from any thread). Returns false after shutdown.
inline bool postToUi(std::function<void()> fn) { return detail::post(std::move(fn)); }

// Runs fn on the UI thread and returns its result or rethrows its exception. On the UI
// thread itself it runs fn at once.
template <typename F>
auto runOnUi(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (onUiThread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  if (!detail::post([task] { (*task)(); })) throw PlatformError("the application has ended");
  try {
    return result.get();
  } catch (const std::future_error&) {
    throw PlatformError("the application has ended");
  }
}

}  // namespace kvx::qt
