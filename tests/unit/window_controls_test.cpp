/*
 * Tests how the window is resized, switched between framed and frameless, and given an icon, and
 * how the tray service closes the program. A frame switch cannot change a window in place: a new
 * one is made at the old position and only then is the old one destroyed, all under one lock. The
 * tests set what the fake window reports, call the controls, and compare the new window's options,
 * the log lines and the remembered geometry. Others hold the lock or make creation fail to check
 * that no state is lost.
 */
#include "app/window_controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/resources.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "support/inside.h"
#include "support/utf8_paths.h"
#include "tray/tray_service.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::FakeTrayIcon;
using kvx::test::FakeWindow;
using kvx::test::Inside;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Sets the size, position and frame state that the next toggle will read from the window, under
// the window's own mutex.
void report(FakeWindow& window, int w, int h, int x, int y, bool frameless) {
  std::lock_guard lock(window.mutex);
  window.w = w;
  window.h = h;
  window.px = x;
  window.py = y;
  window.options.frameless = frameless;
}

// main holds the window that the fake platform starts with. The shared pointer keeps its recorded
// operations readable after the window has been destroyed and is no longer the current one.
struct WindowControlsTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  WindowControls controls{fake.platform, WindowDefaults{}, "."};
  TrayService tray{fake.platform, downloads, "."};
  std::shared_ptr<FakeWindow> main = fake.windows.current();

  // Counts every window ever made, including destroyed ones, unlike openCount(). It starts at 1.
  std::size_t createdCount() {
    std::lock_guard lock(fake.windows.mutex);
    return fake.windows.created.size();
  }
};

// The factor is dpi / 96. At 120 dpi, 401 becomes 501.25 and then 501; at 144 dpi, 301 becomes
// 451.5 and then 451. Cutting toward zero, not rounding down, turns -10.9 into -10. A result too
// large for the target type throws before the window is touched, so four operations remain.
TEST_F(WindowControlsTest, ResizeScalesLogicalToDevicePixelsAndTruncatesTowardZero) {
  struct Case {
    int dpi;
    double width, height;
    const char* expected;
  };
  for (const Case& c :
       {Case{96, 401, 301, "resize 401x301"}, Case{120, 401, 301, "resize 501x376"},
        Case{144, 401, 301, "resize 601x451"}, Case{96, -10.9, 0.9, "resize -10x0"}}) {
    fake.screen.value = c.dpi;
    controls.resizeWindow(c.width, c.height);
    EXPECT_EQ(main->operations().back(), c.expected) << c.dpi << " " << c.width;
  }
  EXPECT_THROW(controls.resizeWindow(1e12, 10), std::out_of_range);
  EXPECT_EQ(main->operations().size(), 4u);
}

TEST_F(WindowControlsTest, FirstToggleCreatesFramedWindowAtOldPositionThenDestroysOld) {
  struct : PageCallHandler {
    void call(std::string, std::string, std::function<void(std::optional<std::string>)>) override {}
    std::vector<std::string> operationNames() const override { return {}; }
  } bridge;
  // Controls of their own, whose windows open this address with this bridge.
  WindowControls controls{fake.platform, WindowDefaults{"http://127.0.0.1:9/kvx", &bridge}, "."};
  report(*main, 800, 600, 37, -5, true);
  std::size_t createdWhenOldWentAway = 0;
  // Wraps the fake's own hook to note how many windows existed when the old one went away: 2 means
  // the replacement was already there, so the program was never without a window. The original
  // hook still has to run, as it belongs to the fake's handling of a destroyed window.
  main->onDestroy = [this, &createdWhenOldWentAway, original = main->onDestroy] {
    {
      std::lock_guard lock(fake.windows.mutex);
      createdWhenOldWentAway = fake.windows.created.size();
    }
    original();
  };

  // Going from frameless to framed, 26 and 71 are added to the old size for the logged one:
  // 800x600 becomes 826x671. The changes are the previous size less the new one, 1500 - 826 = 674
  // and 900 - 671 = 229.
  controls.toggleFrameless();

  EXPECT_EQ(createdWhenOldWentAway, 2u);
  ASSERT_EQ(fake.windows.openCount(), 1u);
  auto made = fake.windows.current();
  EXPECT_NE(made, main);
  const WindowOptions& o = made->options;
  EXPECT_EQ(o.title, "KVX");
  EXPECT_EQ(o.url, "http://127.0.0.1:9/kvx");
  EXPECT_FALSE(o.frameless);
  EXPECT_TRUE(o.dragByPage);
  EXPECT_FALSE(o.textSelection);
  // The log lines carry the creation size; the window keeps the old client size.
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, 600);
  EXPECT_EQ(o.x, 37);
  EXPECT_EQ(o.y, -5);
  EXPECT_EQ(o.background, "#232328");
  EXPECT_EQ(o.bridge, &bridge);
  EXPECT_THAT(fake.log.all(), ElementsAre("Scaled width: 826, Scaled height: 671",
                                          "Width change: 674, Height change: 229",
                                          "Width and height changed differently."));
  // The logged size is kept as the previous one for the next comparison, while the current one
  // stays at the client size.
  EXPECT_EQ(Inside::geometry(controls).previousWidth, 826);
  EXPECT_EQ(Inside::geometry(controls).previousHeight, 671);
  EXPECT_EQ(Inside::geometry(controls).currentWidth, 800);
  EXPECT_EQ(Inside::geometry(controls).currentHeight, 600);
}

// The reported size is divided by dpi / 96 and cut to a whole number, then enlarged by 26x71 if
// the window was frameless or by 13x36 if it was framed. At 192 dpi, 1600x1200 gives 800x600 and
// then 826x671; back from framed, 826x671 gives 839x707. The verdict compares the two changes with
// each other, so 100 and 100 are equal, and so are 0 and 0.
TEST_F(WindowControlsTest, CreationSizeAndChangeLinesFollowScaleAndFrameState) {
  struct Case {
    const char* name;
    int dpi;
    bool framelessBefore;
    int reportedWidth, reportedHeight, previousWidth, previousHeight;
    int width, height;
    int clientWidth, clientHeight;
    const char* changes;
    const char* verdict;
  };
  const char* differently = "Width and height changed differently.";
  const char* equally = "Width and height changed equally.";
  const Case cases[] = {
      {"first toggle at 192 dpi", 192, true, 1600, 1200, 1500, 900, 826, 671, 800, 600,
       "Width change: 674, Height change: 229", differently},
      {"toggle back", 96, false, 826, 671, 826, 671, 839, 707, 826, 671,
       "Width change: -13, Height change: -36", differently},
      // 125 / (100 / 96) is 119.99999999999999: the factor is taken first.
      {"uneven factor", 100, true, 125, 90, 1500, 900, 145, 157, 119, 86,
       "Width change: 1355, Height change: 743", differently},
      {"no change", 96, true, 1474, 829, 1500, 900, 1500, 900, 1474, 829,
       "Width change: 0, Height change: 0", equally},
      {"equal change", 96, false, 1387, 764, 1500, 900, 1400, 800, 1387, 764,
       "Width change: 100, Height change: 100", equally},
  };
  for (const Case& c : cases) {
    // A platform of its own for each case, so no log line or window carries over.
    FakePlatform fresh;
    WindowControls subject{fresh.platform, WindowDefaults{}, "."};
    fresh.screen.value = c.dpi;
    report(*fresh.windows.current(), c.reportedWidth, c.reportedHeight, 50, 60, c.framelessBefore);
    // Stands in for an earlier toggle, so each row chooses the size it is compared with.
    Inside::geometry(subject).previousWidth = c.previousWidth;
    Inside::geometry(subject).previousHeight = c.previousHeight;

    subject.toggleFrameless();

    auto made = fresh.windows.current();
    EXPECT_EQ(made->options.frameless, !c.framelessBefore) << c.name;
    EXPECT_EQ(made->options.width, c.clientWidth) << c.name;
    EXPECT_EQ(made->options.height, c.clientHeight) << c.name;
    EXPECT_EQ(made->options.x, 50) << c.name;
    EXPECT_EQ(made->options.y, 60) << c.name;
    EXPECT_THAT(fresh.log.all(), ElementsAre("Scaled width: " + std::to_string(c.width) +
                                                 ", Scaled height: " + std::to_string(c.height),
                                             c.changes, c.verdict))
        << c.name;
  }
}

// The lock is held while both toggles start: neither may create a window until it is
// released, and the second then toggles the window that the first made.
TEST_F(WindowControlsTest, TwoQuickTogglesEndWithOneWindowInTheFirstFrameState) {
  std::unique_lock held(Inside::frameToggleLock(controls));
  std::thread first([&] { controls.toggleFrameless(); });
  std::thread second([&] { controls.toggleFrameless(); });
  // Gives both threads time to reach the lock; without it the count below could pass merely
  // because they had not started yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(createdCount(), 1u);
  held.unlock();
  first.join();
  second.join();

  ASSERT_EQ(fake.windows.openCount(), 1u);
  EXPECT_TRUE(fake.windows.current()->frameless());
  // The first window and one for each toggle; had both toggles started from the same window, the
  // frame state above would be wrong.
  EXPECT_EQ(createdCount(), 3u);
}

// A window made on its own must not slip in between the steps of a running toggle, so it waits for
// the same lock.
TEST_F(WindowControlsTest, CreateWindowAloneTakesTheFrameToggleLock) {
  std::unique_lock held(Inside::frameToggleLock(controls));
  std::thread alone([&] { controls.createWindow(true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(createdCount(), 1u);
  held.unlock();
  alone.join();
  EXPECT_EQ(fake.windows.openCount(), 2u);
}

// A new window takes the default size, but the controls keep acting on the oldest open one.
// Toggling destroys that one, so the second window becomes current and the replacement queues up
// behind it; two remain open.
TEST_F(WindowControlsTest, CreateWindowAloneAddsWindowAndOperationsStayOnTheFirst) {
  controls.createWindow(false);

  ASSERT_EQ(fake.windows.openCount(), 2u);
  auto second = fake.windows.open.back();
  EXPECT_FALSE(second->options.frameless);
  EXPECT_EQ(second->options.width, 1500);
  EXPECT_EQ(second->options.height, 900);
  EXPECT_EQ(second->options.x, 0);
  EXPECT_EQ(Inside::geometry(controls).currentWidth, 1500);

  controls.resizeWindow(400, 300);
  controls.toggleFullscreen();
  controls.minimize();
  EXPECT_THAT(main->operations(), ElementsAre("resize 400x300", "toggleFullscreen", "minimize"));
  EXPECT_THAT(second->operations(), IsEmpty());

  controls.toggleFrameless();
  EXPECT_EQ(main->operations().back(), "destroy");
  EXPECT_EQ(fake.windows.current(), second);
  EXPECT_EQ(fake.windows.openCount(), 2u);
}

// By the time creation fails the geometry has been updated already, and it stays so: current is
// 800x600 at 10, 20 and previous 826x671. The old window must not be touched, since nothing has
// replaced it.
TEST_F(WindowControlsTest, FailedCreationKeepsOldWindowAndReleasesTheLock) {
  report(*main, 800, 600, 10, 20, true);
  fake.windows.failCreate = true;

  EXPECT_THROW(controls.toggleFrameless(), PlatformError);

  EXPECT_EQ(fake.windows.current(), main);
  EXPECT_THAT(main->operations(), IsEmpty());
  EXPECT_EQ(Inside::geometry(controls).currentWidth, 800);
  EXPECT_EQ(Inside::geometry(controls).currentHeight, 600);
  EXPECT_EQ(Inside::geometry(controls).currentX, 10);
  EXPECT_EQ(Inside::geometry(controls).currentY, 20);
  EXPECT_EQ(Inside::geometry(controls).previousWidth, 826);
  EXPECT_EQ(Inside::geometry(controls).previousHeight, 671);
  // Taking the lock here shows that the exception released it. It has to be given back at once, or
  // the retry below would block.
  ASSERT_TRUE(Inside::frameToggleLock(controls).try_lock());
  Inside::frameToggleLock(controls).unlock();

  fake.windows.failCreate = false;
  controls.toggleFrameless();
  EXPECT_EQ(fake.windows.openCount(), 1u);
  EXPECT_FALSE(fake.windows.current()->frameless());
}

// Runs the icon lookup against real files. dir is declared before icons because members are built
// in that order and icons takes its path.
struct WindowIconTest : WindowControlsTest {
  static std::filesystem::path makeResources() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kvx_icon_test_" + std::to_string(std::random_device()()));
    // Files that a name check must stop before the existence check could pass.
    std::filesystem::create_directories(dir / "src" / "a");
    for (const char* name : {"icon_dark.ico", "a/b", "a\\b"}) std::ofstream(dir / "src" / name);
    return dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir = makeResources();
  // Controls that look the icons up in `dir`.
  WindowControls icons{fake.platform, WindowDefaults{}, kvx::test::utf8(dir)};
};

// The empty name, "." and ".." lead to folders that exist, and "a/b" and "a\b" to files made on
// purpose, so an existence check alone would accept them. The name with a NUL is built with its
// length, 13 characters plus the NUL and one more, since otherwise the string would end at the
// NUL.
TEST_F(WindowIconTest, NamesThatAreNotPlainFilesFailWithNotFoundAndChangeNothing) {
  const std::string src = kvx::test::utf8(dir) + kPathSeparator + "src";
  for (const std::string& name :
       {std::string(""), std::string("a/b"), std::string("a\\b"), std::string("."),
        std::string(".."), std::string("missing.ico")}) {
    try {
      icons.setWindowIcon(name);
      ADD_FAILURE() << "accepted '" << name << "'";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(),
                "Иконка '" + name + "' не найдена в пути: " + src + kPathSeparator + name);
    }
  }
  // A name cut short at a NUL would name an existing file.
  EXPECT_THROW(icons.setWindowIcon(std::string("icon_dark.ico\0x", 15)), std::runtime_error);
  // No refused name got as far as the window.
  EXPECT_THAT(fake.windows.iconCalls, IsEmpty());

  icons.setWindowIcon("icon_dark.ico");
  EXPECT_THAT(fake.windows.iconCalls, ElementsAre("KVX " + src + kPathSeparator + "icon_dark.ico"));
}

// The base path is converted along with the relative part: on Windows the forward slashes of both
// become backslashes.
TEST_F(WindowIconTest, ResourcePathsUseTheSystemsOneSeparator) {
#ifdef _WIN32
  EXPECT_EQ(resource_path("C:/Program Files/KVX", "src/icon.ico"),
            "C:\\Program Files\\KVX\\src\\icon.ico");
#else
  EXPECT_EQ(resource_path("C:/Program Files/KVX", "src/icon.ico"),
            "C:/Program Files/KVX/src/icon.ico");
#endif
}

// Checks at stop() that the tray lock is free, as the tray's own stop path may take it.
struct LockCheckingTrayIcon : FakeTrayIcon {
  // Holds a reference only, so the service that owns the lock has to outlive the icon.
  explicit LockCheckingTrayIcon(std::mutex& lock) : trayLock(lock) {}
  // Notes whether the lock could be taken and releases it at once, before the real stop, so that
  // the probe does not itself block what follows.
  void stop() override {
    lockFreeAtStop = trayLock.try_lock();
    if (lockFreeAtStop) trayLock.unlock();
    FakeTrayIcon::stop();
  }
  std::mutex& trayLock;
  bool lockFreeAtStop = false;
};

TEST_F(WindowControlsTest, CloseAppWithoutTrayIconDestroysTheCurrentWindow) {
  tray.closeApp();
  EXPECT_THAT(main->operations(), ElementsAre("destroy"));
  EXPECT_EQ(fake.windows.openCount(), 0u);
}

// closeApp has to stop the icon first and destroy the window second. The destroy hook reads the
// icon's state at that very moment, because afterwards both are done and the order could no longer
// be seen.
TEST_F(WindowControlsTest, CloseAppStopsRunningTrayIconOutsideTheLockBeforeDestroying) {
  auto icon = std::make_shared<LockCheckingTrayIcon>(Inside::trayLock(tray));
  // The icon's loop blocks, so it gets its own thread. Waiting until it runs makes closeApp meet a
  // live icon, and the join below returns only once stop() has ended the loop.
  std::thread loop([&] { icon->run([](TrayIcon&) {}); });
  ASSERT_TRUE(icon->waitRunning());
  // Placed in the service directly, without minimizeToTray, so that the service uses the icon with
  // the lock check.
  Inside::trayIcon(tray) = icon;
  bool stoppedBeforeDestroy = false;
  main->onDestroy = [&, original = main->onDestroy] {
    stoppedBeforeDestroy = icon->stopped;
    original();
  };

  tray.closeApp();
  loop.join();

  EXPECT_TRUE(stoppedBeforeDestroy);
  EXPECT_TRUE(icon->lockFreeAtStop);
  // closeApp stops the icon but leaves the service's pointer to it in place.
  EXPECT_EQ(Inside::trayIcon(tray), icon);
  EXPECT_EQ(fake.windows.openCount(), 0u);
}

}  // namespace
