/*
 * Tests the tray service against fakes: hiding the window behind a tray icon, the icon's menu, the
 * notification badge and the ways hiding can fail. minimizeToTray blocks its caller for as long as
 * the icon it made runs, so most tests start it on a thread of its own, wait until the icon runs,
 * click menu entries by label and then check whether the call came back. The fake platform records
 * window operations, icons and drawn images, and the tests compare these records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <thread>

#include "app/resources.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "support/inside.h"
#include "tray/tray_service.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::FakeTrayIcon;
using kvx::test::Inside;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Upper bound for waits that should end quickly; only a failing run spends it in full.
constexpr auto kHangGuard = std::chrono::seconds(5);
constexpr const char* kTrayResources = "resources";

// Members are destroyed in reverse order, so calls goes first: the destructor of a future from
// std::async waits for its task, and that task still uses tray. Declared above tray, calls would
// let a running minimizeToTray outlive the service.
struct TrayTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  TrayService tray{fake.platform, downloads, kTrayResources};
  std::list<std::future<void>> calls;  // stable references

  void TearDown() override {
    // Lets every pending minimizeToTray return before the fixture goes away.
    std::lock_guard lock(fake.tray.mutex);
    for (auto& icon : fake.tray.icons) icon->stop();
  }

  // minimizeToTray on a thread of its own, as a page call runs it.
  std::future<void>& hideToTray() {
    // std::launch::async forces a real thread; a deferred task would not start under wait_for, and
    // no icon would appear.
    calls.push_back(std::async(std::launch::async, [this] { tray.minimizeToTray(); }));
    return calls.back();
  }

  // Polls until icon number index exists and reports that it runs, so a click finds a running
  // icon. Stopped icons stay in the list, so the second trip to the tray is index 1, not 0. On
  // timeout it records a failure and returns null, so check the result before using it.
  std::shared_ptr<FakeTrayIcon> waitForIcon(std::size_t index) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(fake.tray.mutex);
        if (fake.tray.icons.size() > index) {
          auto icon = fake.tray.icons[index];
          if (icon->waitRunning()) return icon;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no running tray icon " << index;
    return nullptr;
  }

  static bool returned(std::future<void>& call) {
    return call.wait_for(kHangGuard) == std::future_status::ready;
  }
  // True when the call is still blocked after 50 ms. A call that merely returns later than that
  // counts as pending too, so this suits calls that are meant to stay blocked.
  static bool pending(std::future<void>& call) {
    return call.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  }

  std::vector<std::string> windowOps() { return fake.windows.current()->operations(); }
  std::size_t iconCount() {
    std::lock_guard lock(fake.tray.mutex);
    return fake.tray.icons.size();
  }
};

// The whole round trip: the call stays blocked while the icon shows, and Restore ends it, stops
// the icon and clears the service's pointer to it.
TEST_F(TrayTest, HideToTrayThenRestoreFromTheMenu) {
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->id, "my_app_icon");
  EXPECT_EQ(icon->tooltip, "KVX");
  EXPECT_TRUE(icon->visible);
  std::vector<std::string> labels;
  for (const auto& entry : icon->menu) labels.push_back(entry.label);
  EXPECT_THAT(labels, ElementsAre("Restore", "Quit"));
  // Each element of images lists what was drawn on one image, so a single empty list means one
  // image without a badge.
  EXPECT_THAT(icon->images, ElementsAre(IsEmpty()));  // the plain image
  EXPECT_EQ(Inside::trayIcon(tray), icon);
  EXPECT_THAT(windowOps(), ElementsAre("hide"));
  EXPECT_TRUE(pending(call));

  icon->click("Restore");
  ASSERT_TRUE(returned(call));
  EXPECT_NO_THROW(call.get());
  EXPECT_THAT(windowOps(), ElementsAre("hide", "show", "onTop true", "onTop false"));
  EXPECT_EQ(Inside::trayIcon(tray), nullptr);
  EXPECT_TRUE(icon->stopped);
}

struct CountingMemory : PermissionMemory {
  void forget() override { ++forgotten; }
  std::atomic<int> forgotten{0};
};

// The extra entry depends on platform.permissions, so the pointer is set before the hide that
// builds the menu. Unlike Restore, this entry must not end the blocked call.
TEST_F(TrayTest, WherePermissionsAreKeptTheMenuForgetsThem) {
  CountingMemory memory;
  fake.platform.permissions = &memory;
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  std::vector<std::string> labels;
  for (const auto& entry : icon->menu) labels.push_back(entry.label);
  EXPECT_THAT(labels, ElementsAre("Restore", "Reset permissions", "Quit"));
  icon->click("Reset permissions");
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (memory.forgotten == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(memory.forgotten, 1);
  EXPECT_TRUE(pending(call));  // the icon stays
  icon->click("Restore");
  ASSERT_TRUE(returned(call));
}

// The choice starts on, so three clicks make it off, on, off. The odd number matters: after two
// clicks the state would equal the first one, and an entry that does nothing would pass.
TEST_F(TrayTest, HardwareAccelerationIsACheckableEntryThatFlipsTheKeptChoice) {
  kvx::test::FakeLoginStart login;
  kvx::test::FakeHardwareAcceleration gpu;
  fake.platform.loginStart = &login;
  fake.platform.acceleration = &gpu;
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  std::vector<std::string> labels;
  for (const auto& entry : icon->menu) labels.push_back(entry.label);
  EXPECT_THAT(labels,
              ElementsAre("Restore", "Start at login", "Use hardware acceleration", "Quit"));
  const TrayMenuEntry& entry = icon->menu[2];
  ASSERT_TRUE(entry.checked);
  EXPECT_TRUE(entry.checked());  // on by default
  icon->click("Use hardware acceleration");
  icon->click("Use hardware acceleration");
  icon->click("Use hardware acceleration");
  icon->click("Restore");
  ASSERT_TRUE(returned(call));
  EXPECT_FALSE(gpu.on);
  EXPECT_FALSE(entry.checked());
  EXPECT_FALSE(login.on);  // the entry next to it is left alone
}

TEST_F(TrayTest, StartAtLoginIsACheckableEntryThatTurnsTheAutostartOnAndOff) {
  kvx::test::FakeLoginStart login;
  fake.platform.loginStart = &login;
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  std::vector<std::string> labels;
  for (const auto& entry : icon->menu) labels.push_back(entry.label);
  EXPECT_THAT(labels, ElementsAre("Restore", "Start at login", "Quit"));
  const TrayMenuEntry& entry = icon->menu[1];
  ASSERT_TRUE(entry.checked);
  EXPECT_FALSE(icon->menu[0].checked);
  EXPECT_FALSE(entry.isDefault);
  EXPECT_FALSE(entry.checked());  // off by default
  icon->click("Start at login");
  icon->click("Start at login");
  icon->click("Start at login");
  icon->click("Restore");
  ASSERT_TRUE(returned(call));
  EXPECT_TRUE(login.on);
  EXPECT_TRUE(entry.checked());
  // A write that fails says why, and the state stays as it was.
  login.fail = true;
  // Called directly, not by a click, so that the exception reaches this thread.
  EXPECT_THROW(entry.action(), PlatformError);
  EXPECT_TRUE(entry.checked());
}

// Both calls hide the window, but only the one that makes the icon stays blocked. Which of the two
// that is depends on thread timing, so the test accepts either.
TEST_F(TrayTest, TwoHidesAtOnceMakeOneIconAndOneReturnsAtOnce) {
  auto& first = hideToTray();
  auto& second = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // Ends as soon as either call is ready, or at the deadline if both block.
  while (first.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(pending(first), pending(second));
  EXPECT_THAT(windowOps(), ElementsAre("hide", "hide"));

  // A third, once the icon certainly runs, also comes back at once.
  tray.minimizeToTray();
  EXPECT_EQ(iconCount(), 1u);

  // Stops the one running icon, which releases the call still blocked on it.
  tray.restoreApp();
  EXPECT_TRUE(returned(first));
  EXPECT_TRUE(returned(second));
}

TEST_F(TrayTest, RestoreWithoutIconOnlyBringsTheWindowToTheFront) {
  tray.restoreApp();
  EXPECT_THAT(windowOps(), ElementsAre("show", "onTop true", "onTop false"));
  EXPECT_EQ(iconCount(), 0u);
  EXPECT_EQ(Inside::trayIcon(tray), nullptr);
}

TEST_F(TrayTest, QuitStopsTheIconAndDestroysTheWindow) {
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  // Kept from before the click, since afterwards no window is open to ask.
  auto window = fake.windows.current();
  icon->click("Quit");
  ASSERT_TRUE(returned(call));
  EXPECT_TRUE(icon->stopped);
  EXPECT_EQ(fake.windows.openCount(), 0u);
  EXPECT_THAT(window->operations(), ElementsAre("hide", "destroy"));
}

// A refusal by the pages leaves the window open and the icon usable, and the next Quit asks the
// pages again.
TEST_F(TrayTest, QuitEndsNothingWhileAPageKeepsItsWork) {
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  {
    std::lock_guard lock(fake.windows.mutex);
    fake.windows.pagesAnswer = false;  // "Stay"
  }
  icon->click("Quit");
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // A refused Quit leaves no other trace, so the test waits until the pages were asked before it
  // checks that the window is still open.
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(fake.windows.mutex);
      if (!fake.windows.asked.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(fake.windows.openCount(), 1u);
  {
    std::lock_guard lock(fake.windows.mutex);
    fake.windows.pagesAnswer = true;
  }
  icon->click("Quit");
  ASSERT_TRUE(returned(call));
  EXPECT_EQ(fake.windows.openCount(), 0u);
  // No download runs: no quit question, only the pages.
  EXPECT_THAT(fake.windows.asked, ElementsAre("pages", "pages"));
}

// Three windows are open at the click: the one the fake platform starts with and the two made
// here.
TEST_F(TrayTest, QuitClosesTheWindowsThatPagesOpenedToo) {
  fake.windows.createWindow(WindowOptions{});
  fake.windows.createWindow(WindowOptions{});
  auto& call = hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  icon->click("Quit");
  ASSERT_TRUE(returned(call));
  EXPECT_EQ(fake.windows.openCount(), 0u);
}

// Notifications are counted even while no icon exists. The count goes onto the first image of each
// new icon, here 3, and a notification during the icon's life adds another image with the new
// number, 4 on the first icon and 5 on the second.
TEST_F(TrayTest, EveryNewIconShowsTheCountSoFarAtOnce) {
  for (int i = 0; i < 3; ++i) tray.showNotification("t", "m");
  EXPECT_EQ(fake.images.loads, 0);  // no icon, no image

  auto& firstCall = hideToTray();
  auto first = waitForIcon(0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->images.size(), 1u);
  EXPECT_THAT(first->images.front(), testing::Contains(HasSubstr("text 3 ")));
  tray.showNotification("t", "m");
  ASSERT_EQ(first->images.size(), 2u);
  EXPECT_THAT(first->images.back(), testing::Contains(HasSubstr("text 4 ")));

  first->click("Restore");
  ASSERT_TRUE(returned(firstCall));
  EXPECT_EQ(Inside::notificationCount(tray), 4u);

  // The second trip keeps the badge; after a reset the next icon is plain.
  auto& secondCall = hideToTray();
  auto second = waitForIcon(1);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->images.size(), 1u);
  EXPECT_THAT(second->images.front(), testing::Contains(HasSubstr("text 4 ")));
  tray.showNotification("t", "m");
  EXPECT_THAT(second->images.back(), testing::Contains(HasSubstr("text 5 ")));
  EXPECT_EQ(first->images.size(), 2u);  // the stopped icon is not touched again
  tray.resetTrayBadge();
  second->click("Restore");
  ASSERT_TRUE(returned(secondCall));
  // Nothing clicks this icon away; TearDown stops it and so ends the call.
  hideToTray();
  auto third = waitForIcon(2);
  ASSERT_TRUE(third);
  EXPECT_THAT(third->images, ElementsAre(IsEmpty()));
}

// With one notification counted a badge is due, but the font fails. The error must not reach the
// caller, as hiding works without a badge.
TEST_F(TrayTest, ABadgeThatCannotBeDrawnStillHidesWithThePlainImage) {
  tray.showNotification("t", "m");
  fake.images.failFont = true;
  hideToTray();
  auto icon = waitForIcon(0);
  ASSERT_TRUE(icon);
  EXPECT_THAT(icon->images, ElementsAre(IsEmpty()));
}

// Called on the test's own thread because it throws instead of blocking. The empty operation list
// shows that the check comes before the hide; in the other order the window would vanish with no
// icon to bring it back.
TEST_F(TrayTest, WithoutNotificationAreaTheWindowIsNeverHidden) {
  fake.tray.hasTray = false;
  EXPECT_THROW(tray.minimizeToTray(), PlatformError);
  EXPECT_THAT(windowOps(), IsEmpty());
  EXPECT_EQ(Inside::trayIcon(tray), nullptr);
}

// Here the window is already hidden when the image fails to load, so it has to be shown again
// before the error leaves the call. The message must name the full path of the image.
TEST_F(TrayTest, UnreadableImageShowsTheWindowAgainAndFails) {
  fake.images.failLoad = true;
  try {
    tray.minimizeToTray();
    FAIL() << "minimizeToTray succeeded without an image";
  } catch (const PlatformError& e) {
    EXPECT_THAT(e.what(), HasSubstr(resource_path(kTrayResources, "src/icon.ico")));
  }
  EXPECT_THAT(windowOps(), ElementsAre("hide", "show"));
  EXPECT_EQ(Inside::trayIcon(tray), nullptr);
  EXPECT_EQ(iconCount(), 0u);

  // The failure leaves nothing behind: the next attempt makes the icon.
  fake.images.failLoad = false;
  hideToTray();
  EXPECT_TRUE(waitForIcon(0));
}

}  // namespace
