#include "adapters/win32/taskbar_windows.h"

#ifdef _WIN32
#include "base/windows_api.h"
// COM and the taskbar's interfaces, after windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "adapters/win32/wide_text.h"

namespace kvx::win32 {

namespace {

constexpr ULONGLONG kSteps = 1000;
constexpr char kStallLine[] = "Task bar progress given up: a call did not return within ";

// The apartment is entered once and the interface made once: leaving the apartment after
// every change makes COM tear down and set up its RPC machinery each time, which is slow
// on Windows and under Wine waits for ever after some sixty rounds.
class ComCalls : public WindowsTaskbar::Calls {
 public:
  bool start() override {
    entered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list_))))
      list_ = nullptr;
    if (list_ && FAILED(list_->HrInit())) {
      list_->Release();
      list_ = nullptr;
    }
    return list_ != nullptr;
  }
  bool show(void* handle, const TaskbarProgress& progress) override {
    const HWND window = static_cast<HWND>(handle);
    switch (progress.mode) {
      case TaskbarProgress::Mode::None:
        return SUCCEEDED(list_->SetProgressState(window, TBPF_NOPROGRESS));
      case TaskbarProgress::Mode::Indeterminate:
        return SUCCEEDED(list_->SetProgressState(window, TBPF_INDETERMINATE));
      case TaskbarProgress::Mode::Fraction:
        return SUCCEEDED(list_->SetProgressState(window, TBPF_NORMAL)) &&
               SUCCEEDED(list_->SetProgressValue(
                   window, static_cast<ULONGLONG>(progress.fraction * kSteps), kSteps));
    }
    return false;
  }
  void finish() override {
    if (list_) list_->Release();
    list_ = nullptr;
    if (entered_) CoUninitialize();
  }

 private:
  ITaskbarList3* list_ = nullptr;
  bool entered_ = false;
};

}  // namespace

std::unique_ptr<WindowsTaskbar::Calls> WindowsTaskbar::comCalls() {
  return std::make_unique<ComCalls>();
}

unsigned WindowsTaskbar::buttonCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

struct WindowsTaskbar::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  TaskbarProgress latest;  // the latest progress given, once `given`
  bool given = false;
  bool changed = false;  // `latest` is not taken yet
  bool resend = false;   // the window has a new button, which shows nothing yet
  bool stopping = false;
  bool finished = false;
  bool inCall = false;
  bool stallTold = false;
  std::chrono::steady_clock::time_point callStart{};
  std::unique_ptr<Calls> calls;
  std::wstring title;  // set before the thread starts

  // The task bar's thread: the latest progress wins, as in the panel.
  void run() {
    std::unique_lock lock(mutex);
    inCall = true;
    callStart = std::chrono::steady_clock::now();
    lock.unlock();
    const bool reachable = calls->start();
    lock.lock();
    inCall = false;
    HWND shownOn = nullptr;
    // What the button of `shownOn` shows: only what a call took.
    bool isShown = false;
    TaskbarProgress shown;
    for (;;) {
      wake.wait(lock, [this] { return stopping || changed || resend; });
      if (stopping) break;
      const TaskbarProgress progress = latest;
      const bool newButton = resend;
      changed = resend = false;
      if (!reachable || !given) continue;
      lock.unlock();
      const HWND window = FindWindowW(nullptr, title.c_str());
      lock.lock();
      if (window != shownOn || newButton) isShown = false;  // a new button shows nothing yet
      shownOn = window;
      if (!window || (isShown && shown == progress)) continue;
      inCall = true;
      callStart = std::chrono::steady_clock::now();
      lock.unlock();
      // A failed call (the button is not there yet) is not taken as shown: the next
      // change or the button's creation sends it again.
      const bool took = calls->show(window, progress);
      lock.lock();
      inCall = false;
      isShown = took;
      shown = progress;
    }
    lock.unlock();
    calls->finish();
    lock.lock();
    finished = true;
    ended.notify_all();
  }
};

WindowsTaskbar::WindowsTaskbar(Log* log, std::unique_ptr<Calls> calls,
                               std::chrono::milliseconds bound, const std::string& windowTitle)
    : log_(log), bound_(bound), state_(std::make_shared<State>()) {
  state_->calls = calls ? std::move(calls) : comCalls();
  state_->title = widen(windowTitle);
  try {
    thread_ = std::thread([state = state_] { state->run(); });
  } catch (const std::system_error&) {
    state_->finished = true;  // no thread to be had: the task bar shows nothing
    state_->stopping = true;
  }
}

WindowsTaskbar::~WindowsTaskbar() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  const bool done = state_->ended.wait_for(lock, bound_, [this] { return state_->finished; });
  lock.unlock();
  if (!thread_.joinable()) return;
  if (done) {
    thread_.join();  // past its last call: returns at once
  } else {
    // A call hangs: the thread is left behind with its own share of the state.
    thread_.detach();
    tellStallOnce();
  }
}

void WindowsTaskbar::show(const TaskbarProgress& progress) {
  bool stalled = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->latest = progress;
    state_->given = state_->changed = true;
    stalled = state_->inCall && std::chrono::steady_clock::now() - state_->callStart > bound_;
  }
  state_->wake.notify_one();
  if (stalled) tellStallOnce();
}

void WindowsTaskbar::buttonCreated() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->resend = true;
  }
  state_->wake.notify_one();
}

void WindowsTaskbar::tellStallOnce() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stallTold) return;
    state_->stallTold = true;
  }
  if (log_) log_->line(kStallLine + std::to_string(bound_.count()) + " ms");
}

}  // namespace kvx::win32
#endif
