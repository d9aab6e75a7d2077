/*
 * Keeps a locked queue that any thread may fill and the UI thread empties. Each accepted function
 * posts one event to a context object, and each event runs at most one function, taken from the
 * front, so functions run in the order they were queued. Shutdown closes the queue and empties it.
 */
#include "adapters/qt/dispatcher.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <deque>
#include <mutex>

namespace kvx::qt {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool open = false;
  QObject* context = nullptr;
};

Queue& queue() {
  static Queue* q = new Queue;  // never destroyed: worker threads may outlive main
  return *q;
}

void drainOne() {
  std::function<void()> task;
  {
    std::lock_guard lock(queue().mutex);
    // Shutdown may have taken the tasks while their events were still on the way.
    if (queue().tasks.empty()) return;
    task = std::move(queue().tasks.front());
    queue().tasks.pop_front();
  }
  // Runs with the lock released, since a task may itself post and the mutex is not recursive.
  task();
}

}  // namespace

namespace detail {
bool post(std::function<void()> fn) {
  auto& q = queue();
  {
    std::lock_guard lock(q.mutex);
    if (!q.open) return false;
    q.tasks.push_back(std::move(fn));
  }
  QMetaObject::invokeMethod(q.context, &drainOne, Qt::QueuedConnection);
  return true;
}
}  // namespace detail

void installDispatcher() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  if (!q.context) q.context = new QObject;  // lives on the UI thread
  q.open = true;
}

void shutdownDispatcher() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue().mutex);
    queue().open = false;
    dropped.swap(queue().tasks);
  }
  // Destroyed outside the lock: each broken promise wakes its waiter.
}

bool dispatcherOpen() {
  std::lock_guard lock(queue().mutex);
  return queue().open;
}

bool onUiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace kvx::qt
