// The task bar progress as the panel painter feeds it: from a thread of its own that has
// no COM apartment, up to thirty changes a second, and a program end that joins it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/win32/taskbar_windows.h"
#include "support/memory_log.h"
#include "windows_test_support.h"

using kvx::TaskbarProgress;
using kvx::win32::WindowsTaskbar;
using Mode = TaskbarProgress::Mode;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 30s;

// A top-level window on the test's thread, as the program's main window, with a title of
// the test's own: the tests run side by side on one desktop, and the task bar finds its
// window by title.
struct ProgramWindow {
  explicit ProgramWindow(const wchar_t* title, WNDPROC procedure = DefWindowProcW) {
    const wchar_t* name =
        procedure == DefWindowProcW ? L"KVXTaskbarTestWindow" : L"KVXTaskbarButtonTestWindow";
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = name;
    // Made once for each name; a second time it is there already.
    EXPECT_TRUE(RegisterClassExW(&description) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    handle = CreateWindowExW(0, name, title, WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(handle, nullptr);
    ShowWindow(handle, SW_SHOW);
  }
  ~ProgramWindow() { DestroyWindow(handle); }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;
  HWND handle = nullptr;
};

// A window whose owner passes Explorer's word of a new task bar button on, as the
// program's message filter does.
std::atomic<WindowsTaskbar*> buttonTarget{nullptr};
LRESULT CALLBACK buttonWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WindowsTaskbar::buttonCreatedMessage())
    if (WindowsTaskbar* taskbar = buttonTarget.load()) taskbar->buttonCreated();
  return DefWindowProcW(window, message, w, l);
}

// Explorer's word of a new button, from a thread of its own as from another process.
void tellButtonCreated(HWND window) {
  std::thread([window] {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WindowsTaskbar::buttonCreatedMessage(), 0, 0, SMTO_NORMAL, 5000,
                        &ignored);
  }).detach();
}

// Runs this thread's window messages until `done` holds or the deadline passes: the task
// bar may send messages to the window, whose thread must answer them.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds deadline = kDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// What reached the task bar, shared with the test (the calls object may outlive it).
struct Seen {
  struct Call {
    HWND window;
    TaskbarProgress progress;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> all() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
  bool release = false;  // lets a held call return
};

// Records every call, optionally passing it on to the real task bar, or holding the first
// call until the test releases it, or failing the first `failing` calls.
class RecordingCalls : public WindowsTaskbar::Calls {
 public:
  RecordingCalls(std::shared_ptr<Seen> seen, std::unique_ptr<WindowsTaskbar::Calls> real,
                 bool hold = false, int failing = 0)
      : seen_(std::move(seen)), real_(std::move(real)), hold_(hold), failing_(failing) {}
  bool start() override { return !real_ || real_->start(); }
  bool show(void* window, const TaskbarProgress& progress) override {
    const bool took = !real_ || real_->show(window, progress);
    std::unique_lock lock(seen_->mutex);
    seen_->calls.push_back({static_cast<HWND>(window), progress});
    seen_->changed.notify_all();
    if (hold_) seen_->changed.wait(lock, [this] { return seen_->release; });
    if (failing_ > 0) {
      --failing_;
      return false;
    }
    return took;
  }
  void finish() override {
    if (real_) real_->finish();
  }

 private:
  std::shared_ptr<Seen> seen_;
  std::unique_ptr<WindowsTaskbar::Calls> real_;
  bool hold_;
  int failing_;
};

TaskbarProgress fraction(double f) { return {Mode::Fraction, f}; }

// Ends the task bar on another thread, as the program's end does, answering the
// window's messages meanwhile; true when it ended within the deadline.
bool endsInTime(std::unique_ptr<WindowsTaskbar>& taskbar) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread([&taskbar, ended] {
    taskbar.reset();
    *ended = true;
  }).detach();
  return pumpUntil([&] { return ended->load(); });
}

}  // namespace

// Each of the 300 changes reaches the real ITaskbarList3 of one apartment kept for the
// task bar's life; the calling thread, like the painter's, never waits for them.
TEST(TaskbarOnWindows, ThreeHundredChangesFromAPainterThreadReachTheTaskbarAndTheEndCompletes) {
  ProgramWindow window(L"KVX \u0442\u0435\u0441\u0442 300");
  kvx::test::MemoryLog log;
  auto seen = std::make_shared<Seen>();
  auto taskbar = std::make_unique<WindowsTaskbar>(
      &log, std::make_unique<RecordingCalls>(seen, WindowsTaskbar::comCalls()),
      WindowsTaskbar::kCallBound, "KVX \xD1\x82\xD0\xB5\xD1\x81\xD1\x82 300");
  std::atomic<int> given{0};
  std::atomic<bool> painterDone{false};
  std::thread painter([&] {
    for (int i = 1; i <= 300; ++i) {
      taskbar->show(i % 50 == 0 ? TaskbarProgress{Mode::Indeterminate, 0.0} : fraction(i / 300.0));
      given = i;
      // The painter's pace, without its clock: the next change once this one is shown.
      std::unique_lock lock(seen->mutex);
      if (!seen->changed.wait_for(lock, kDeadline,
                                  [&] { return static_cast<int>(seen->calls.size()) >= i; }))
        break;
    }
    painterDone = true;
  });
  const bool painted = pumpUntil([&] { return painterDone.load(); });
  if (!painted) painter.detach();
  ASSERT_TRUE(painted) << "the painter's thread is stuck after " << given << " changes";
  painter.join();
  EXPECT_EQ(seen->all().size(), 300u) << "changes that never reached the task bar";
  EXPECT_TRUE(endsInTime(taskbar));
  EXPECT_TRUE(log.all().empty()) << log.all().front();
}

TEST(TaskbarOnWindows, ACallThatHangsIsGivenUpOnceAndNeitherThePainterNorTheEndWaits) {
  ProgramWindow window(L"KVX hanging");
  kvx::test::MemoryLog log;
  auto seen = std::make_shared<Seen>();
  auto taskbar = std::make_unique<WindowsTaskbar>(
      &log, std::make_unique<RecordingCalls>(seen, nullptr, /*hold=*/true), 200ms, "KVX hanging");
  taskbar->show(fraction(0.1));
  ASSERT_TRUE(pumpUntil([&] { return !seen->all().empty(); }));

  // The held call passes its bound while the painter goes on; the painter is told once.
  std::atomic<bool> painterDone{false};
  std::thread painter([&] {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    int i = 0;
    while (log.all().empty() && std::chrono::steady_clock::now() < end)
      taskbar->show(fraction((++i % 1000) / 1000.0));
    for (int j = 0; j < 300; ++j) taskbar->show(fraction(j / 300.0));
    painterDone = true;
  });
  const bool painted = pumpUntil([&] { return painterDone.load(); });
  if (!painted) painter.detach();
  ASSERT_TRUE(painted) << "show() waited for the hanging call";
  painter.join();
  EXPECT_TRUE(endsInTime(taskbar)) << "the end waited for the hanging call";
  const auto lines = log.all();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Task bar progress given up: a call did not return within 200 ms");
  EXPECT_EQ(seen->all().size(), 1u);
  {
    std::lock_guard lock(seen->mutex);
    seen->release = true;  // the thread left behind ends on its own ...
  }
  seen->changed.notify_all();
  // ... and is let end before the process does, which would stop it wherever it is.
  EXPECT_TRUE(pumpUntil([&] { return seen.use_count() == 1; }));
}

TEST(TaskbarOnWindows, TheLatestProgressReachesTheWindowAndANewWindowGetsItAgain) {
  auto seen = std::make_shared<Seen>();
  auto taskbar =
      std::make_unique<WindowsTaskbar>(nullptr, std::make_unique<RecordingCalls>(seen, nullptr),
                                       WindowsTaskbar::kCallBound, "KVX toggled");
  const auto waitFor = [&](std::size_t calls) {
    return pumpUntil([&] { return seen->all().size() >= calls; });
  };
  HWND first = nullptr;
  {
    ProgramWindow window(L"KVX toggled");
    first = window.handle;
    taskbar->show(fraction(0.25));
    ASSERT_TRUE(waitFor(1));
    taskbar->show(fraction(0.25));  // shown already on this window
    taskbar->show(fraction(0.5));
    ASSERT_TRUE(waitFor(2));
  }
  ProgramWindow replacement(L"KVX toggled");  // the frame toggle's new window
  taskbar->show(fraction(0.5));
  ASSERT_TRUE(waitFor(3));
  const std::vector<Seen::Call> expected{
      {first, fraction(0.25)}, {first, fraction(0.5)}, {replacement.handle, fraction(0.5)}};
  EXPECT_EQ(seen->all(), expected);
  EXPECT_TRUE(endsInTime(taskbar));
}

// The button is not there when the first progress comes (the call fails); Explorer's word
// that it is made, and again after Explorer restarts, sends the latest progress anew. A
// progress that a button took already is not sent again.
TEST(TaskbarOnWindows, ANewButtonGetsTheProgressAgainAndAFailedCallIsNotTakenAsShown) {
  ProgramWindow window(L"KVX button", buttonWindowProc);
  auto seen = std::make_shared<Seen>();
  auto taskbar = std::make_unique<WindowsTaskbar>(
      nullptr, std::make_unique<RecordingCalls>(seen, nullptr, false, /*failing=*/1),
      WindowsTaskbar::kCallBound, "KVX button");
  buttonTarget = taskbar.get();
  const auto waitFor = [&](std::size_t calls) {
    return pumpUntil([&] { return seen->all().size() >= calls; });
  };
  taskbar->show(fraction(0.25));  // fails: no button yet
  ASSERT_TRUE(waitFor(1));
  tellButtonCreated(window.handle);
  ASSERT_TRUE(waitFor(2));
  taskbar->show(fraction(0.25));     // taken already
  tellButtonCreated(window.handle);  // Explorer restarted
  ASSERT_TRUE(waitFor(3));
  taskbar->show(fraction(0.5));
  ASSERT_TRUE(waitFor(4));
  const std::vector<Seen::Call> expected{{window.handle, fraction(0.25)},
                                         {window.handle, fraction(0.25)},
                                         {window.handle, fraction(0.25)},
                                         {window.handle, fraction(0.5)}};
  EXPECT_EQ(seen->all(), expected);
  buttonTarget = nullptr;
  EXPECT_TRUE(endsInTime(taskbar));
}

// The same on Wine's own task bar: each word of a new button makes the real calls again,
// and every one of them returns within the bound.
TEST(TaskbarOnWindows, TheRealTaskbarGetsTheProgressForEveryNewButtonWithinTheBound) {
  ProgramWindow window(L"KVX button real", buttonWindowProc);
  kvx::test::MemoryLog log;
  auto seen = std::make_shared<Seen>();
  auto taskbar = std::make_unique<WindowsTaskbar>(
      &log, std::make_unique<RecordingCalls>(seen, WindowsTaskbar::comCalls()),
      WindowsTaskbar::kCallBound, "KVX button real");
  buttonTarget = taskbar.get();
  taskbar->show(TaskbarProgress{Mode::Indeterminate, 0.0});
  ASSERT_TRUE(pumpUntil([&] { return seen->all().size() >= 1; }));
  for (std::size_t i = 2; i <= 20; ++i) {
    if (i % 2)
      taskbar->show(fraction(i / 20.0));
    else
      tellButtonCreated(window.handle);
    ASSERT_TRUE(pumpUntil([&] { return seen->all().size() >= i; })) << "call " << i;
  }
  buttonTarget = nullptr;
  EXPECT_TRUE(endsInTime(taskbar));
  EXPECT_EQ(seen->all().size(), 20u);
  EXPECT_TRUE(log.all().empty()) << log.all().front();
}
