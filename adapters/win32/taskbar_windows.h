#pragma once
// Download progress on the program's task bar button (ITaskbarList3). Windows only.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/taskbar.h"

namespace kvx::win32 {

class WindowsTaskbar : public Taskbar {
 public:
  // What reaches the task bar, on the task bar's own thread: the COM calls unless a test
  // gives others. `window` is an HWND.
  class Calls {
   public:
    virtual ~Calls() = default;
    // Once, before the first show; false when the task bar cannot be reached.
    virtual bool start() = 0;
    // True when the task bar took it (false before the window's button exists).
    virtual bool show(void* window, const TaskbarProgress& progress) = 0;
    // Once, after the last show.
    virtual void finish() = 0;
  };
  // The COM calls: the apartment entered and the ITaskbarList3 made in start().
  static std::unique_ptr<Calls> comCalls();

  // A call that has not returned after this long is given up: logged once, never waited
  // for, neither by show() nor by the end.
  static constexpr std::chrono::milliseconds kCallBound{2000};

  // `log` (may be null) must outlive this object. The COM apartment and the ITaskbarList3
  // are made once, on a thread of the task bar's own, and kept until the end. The progress
  // goes to the top-level window titled `windowTitle` (UTF-8): the program's own.
  explicit WindowsTaskbar(Log* log = nullptr, std::unique_ptr<Calls> calls = nullptr,
                          std::chrono::milliseconds bound = kCallBound,
                          const std::string& windowTitle = "KVX");
  WindowsTaskbar(const WindowsTaskbar&) = delete;
  WindowsTaskbar& operator=(const WindowsTaskbar&) = delete;
  // Waits for the task bar's thread at most the bound, then leaves it behind.
  ~WindowsTaskbar() override;

  // Any thread; returns at once. The task bar's thread shows the latest progress given
  // on the window of that title, again whenever that window is another one.
  void show(const TaskbarProgress& progress) override;

  // The message Explorer sends a top-level window once its task bar button is made, and
  // again after Explorer restarts (the registered "TaskbarButtonCreated"): whoever runs
  // the program window's messages passes it on to buttonCreated().
  static unsigned buttonCreatedMessage();
  // Any thread; returns at once. The window's new button gets the latest progress.
  void buttonCreated();

  struct State;

 private:
  void tellStallOnce();

  Log* const log_;
  const std::chrono::milliseconds bound_;
  std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
  std::thread thread_;
};

}  // namespace kvx::win32
