#include "downloads/panel_painter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "downloads/download_view.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "support/painted.h"
#include "support/utf8_paths.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::ScriptedResponse;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Holds every evaluation in the page until open() is called, as a page that is loading
// or a renderer that hangs would.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool isOpen = false;
  int entered = 0;

  // Counts the arrival before blocking, so waitEntered can tell that an evaluation is really stuck
  // inside. The wait releases the mutex, which lets open() in; once the gate is open, later calls
  // pass straight through.
  void pass() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return isOpen; });
  }
  // Gives up after 10 seconds and returns false, so a painter that does not evaluate fails the
  // test instead of hanging it.
  bool waitEntered(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return entered >= count; });
  }
  void open() {
    std::lock_guard lock(mutex);
    isOpen = true;
    changed.notify_all();
  }
};

// Every script painted must be one of `states` (the registry's states in the order they
// were made), in their order, and the last one painted must be the latest state.
::testing::AssertionResult paintsFollow(const std::vector<std::string>& painted,
                                        const std::vector<std::string>& states) {
  // The caller must pass at least one state, since back() is called on the list.
  if (painted.empty() || painted.back() != states.back())
    return ::testing::AssertionFailure() << "the last paint is not the latest state";
  auto next = states.begin();
  for (const auto& script : painted) {
    // The search starts at the last match, not after it, so a state painted twice in a row is
    // accepted, and so are skipped states. With states A, B, C the paints A, A, C pass, while B,
    // A, C fail at A.
    next = std::find(next, states.end(), script);
    if (next == states.end()) return ::testing::AssertionFailure() << "out of order: " << script;
  }
  return ::testing::AssertionSuccess();
}

bool eventuallyTrue(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it gets at least one try however short the limit
  // is.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct PainterTest : ::testing::Test {
  FakePlatform fake;
  DownloadRegistry registry;
};

TEST_F(PainterTest, RequestsNeverWaitForThePageAndFoldIntoOnePaint) {
  Gate gate;
  auto window = fake.windows.current();
  window->onEvaluate = [&](const std::string&) { gate.pass(); };
  PanelPainter painter(registry, fake.windows);
  registry.create("a", "a.bin");
  painter.request();
  ASSERT_TRUE(gate.waitEntered(1));

  // The page is stuck in the first paint; changes and requests go on regardless.
  auto changes = std::async(std::launch::async, [&] {
    for (int i = 1; i <= 500; ++i) {
      registry.update("a", std::nullopt, std::int64_t{i} * 100 * 1024, 100 * kBytesPerMb);
      painter.request();
    }
  });
  ASSERT_EQ(changes.wait_for(10s), std::future_status::ready);
  gate.open();
  ASSERT_TRUE(painter.settle(10s));
  const auto painted = window->evaluated();
  ASSERT_EQ(painted.size(), 2u);  // the first state, then the latest, nothing between
  EXPECT_EQ(painted.back(), renderPanel(registry));
}

TEST_F(PainterTest, ManyThreadsEndOnTheLatestStateInOrder) {
  auto window = fake.windows.current();
  std::mt19937 random(7);
  std::mutex randomMutex;
  window->onEvaluate = [&](const std::string&) {
    int pause;
    {
      std::lock_guard lock(randomMutex);
      pause = static_cast<int>(random() % 3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  };
  PanelPainter painter(registry, fake.windows, nullptr, 1ms);
  std::mutex order;  // makes each change and the record of its state one step
  std::vector<std::string> states;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string id = "d" + std::to_string(t);
      for (int i = 0; i < 150; ++i) {
        {
          std::lock_guard lock(order);
          if (i == 0) {
            registry.create(id, id + ".zip");
          } else if (i == 149) {
            registry.remove(id);
          } else {
            registry.update(id, i % 50 == 0 ? DownloadState::Running : DownloadState::Starting,
                            std::int64_t{i} * kBytesPerMb / 2, 75 * kBytesPerMb);
          }
          states.push_back(renderPanel(registry));
        }
        painter.request();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(painter.settle(10s));
  EXPECT_TRUE(paintsFollow(window->evaluated(), states));
  EXPECT_EQ(window->evaluated().back(), renderPanel(DownloadRegistry()));  // the panel has left
}

TEST_F(PainterTest, AFailedPaintIsTriedAgainInTheWindowThatReplacedIt) {
  auto old = fake.windows.current();
  std::shared_ptr<test::FakeWindow> replacement;
  old->onEvaluate = [&](const std::string&) {
    // As the frame toggle does: the new window opens, the old one goes away mid-paint.
    replacement =
        std::static_pointer_cast<test::FakeWindow>(fake.windows.createWindow(old->options));
    old->destroy();
    throw PlatformError("the window has been closed");
  };
  PanelPainter painter(registry, fake.windows);
  registry.create("a", "a.bin");
  painter.request();
  registry.update("a", std::nullopt, kBytesPerMb, 20 * kBytesPerMb);
  painter.request();
  ASSERT_TRUE(painter.settle(10s));
  ASSERT_TRUE(replacement);
  EXPECT_EQ(replacement->evaluated().back(), renderPanel(registry));
  EXPECT_EQ(painter.paints(), 1u);
}

TEST_F(PainterTest, PacesNewFiguresButNotNewEntriesOrStatuses) {
  auto window = fake.windows.current();
  PanelPainter painter(registry, fake.windows, nullptr, 60s);
  registry.create("a", "a.bin");
  painter.request();
  ASSERT_TRUE(painter.settle(10s));

  registry.update("a", DownloadState::Starting, kBytesPerMb, 10 * kBytesPerMb);  // figures only
  painter.request();
  EXPECT_FALSE(painter.settle(300ms));  // waits for its turn
  EXPECT_EQ(window->evaluated().size(), 1u);

  registry.update("a", DownloadState::Failed);
  painter.request();
  ASSERT_TRUE(painter.settle(10s));
  EXPECT_EQ(window->evaluated().size(), 2u);
  EXPECT_EQ(window->evaluated().back(), renderPanel(registry));
}

TEST_F(PainterTest, WithoutAWindowNothingFailsAndStopEndsTheRetries) {
  fake.windows.current()->destroy();
  PanelPainter painter(registry, fake.windows);
  registry.create("a", "a.bin");
  EXPECT_NO_THROW(painter.request());
  registry.remove("a");
  EXPECT_TRUE(registry.snapshot().empty());
  // With no window to paint in, the request is still unfulfilled here; stopping has to end the
  // attempts and turn later requests into no-ops.
  painter.stop();
  painter.request();  // after the end: nothing happens
  EXPECT_EQ(painter.paints(), 0u);
}

TEST(PainterPage, AReloadedPageGetsThePanelBackAtOnceOnlyWhileItIsUp) {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  auto window = fake.windows.current();
  downloads.registry().create("a", "stalled.bin");
  downloads.registry().update("a", std::nullopt, kBytesPerMb, 10 * kBytesPerMb);
  ASSERT_TRUE(downloads.settlePanel(10s));
  // The registry's changes were painted by themselves, one or two paints.
  const std::size_t painted = window->evaluated().size();
  ASSERT_GE(painted, 1u);

  // No byte arrives, yet the page that loaded anew shows the panel again.
  fake.windows.pageLoaded();
  ASSERT_TRUE(eventuallyTrue([&] { return window->evaluated().size() == painted + 1; }));
  EXPECT_EQ(window->evaluated().back(), renderPanel(downloads.registry()));

  downloads.registry().remove("a");
  ASSERT_TRUE(downloads.settlePanel(10s));
  fake.windows.pageLoaded();  // no panel up: nothing to paint
  EXPECT_FALSE(eventuallyTrue([&] { return window->evaluated().size() > painted + 2; }, 300ms));
}

TEST(PainterTransfer, ADownloadRunsToTheEndWhileThePageIsStuck) {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  const fs::path dir =
      fs::temp_directory_path() / ("kvx-painter-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const fs::path chosen = dir / "big.bin";
  fake.windows.current()->answerDialog(kvx::test::utf8(chosen));
  const std::string body(20 * 65536, 'q');
  fake.http.handler = [&](const HttpRequest&) {
    return std::make_unique<ScriptedResponse>(
        200, std::vector<std::pair<std::string, std::string>>{{"Content-Length", "1310720"}},
        std::vector<std::string>{body});
  };
  Gate gate;
  fake.windows.current()->onEvaluate = [&](const std::string&) { gate.pass(); };

  auto saving =
      std::async(std::launch::async, [&] { downloads.saveObject("https://a.test/big.bin"); });
  ASSERT_EQ(saving.wait_for(10s), std::future_status::ready);
  saving.get();
  {
    std::ifstream in(chosen, std::ios::binary);  // closed before the folder goes (Windows)
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
  }
  gate.open();
  EXPECT_TRUE(downloads.settlePanel(10s));
  EXPECT_EQ(fake.windows.current()->evaluated().back(), renderPanel(downloads.registry()));
  EXPECT_EQ(test::panelItems(fake.windows.current()->evaluated().back()).at(0)["figures"][0],
            "Saved");
  fs::remove_all(dir);
}

}  // namespace
