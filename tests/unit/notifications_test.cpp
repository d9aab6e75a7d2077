#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/resources.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "support/inside.h"
#include "tray/tray_service.h"

using namespace kvx;
using kvx::test::FakeImage;
using kvx::test::FakePlatform;
using kvx::test::FakeTrayIcon;
using kvx::test::Inside;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr const char* kNotificationResources = "resources";

struct NotificationsTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  TrayService tray{fake.platform, downloads, kNotificationResources};

  // An icon as minimizeToTray leaves it in the field; its loop plays no part here.
  std::shared_ptr<FakeTrayIcon> putIconInTray() {
    auto icon = std::make_shared<FakeTrayIcon>();
    Inside::trayIcon(tray) = icon;
    return icon;
  }
  static std::string iconPath() {
    return std::string(kNotificationResources) + kPathSeparator + "src" + kPathSeparator +
           "icon.ico";
  }
  // The dot ends on the right edge, 20 wide for one digit, 8 more for each further one (as
  // far as the image is wide); the text is fitted inside it.
  static std::vector<std::string> badge(const std::string& text, int width = 32) {
    const int left = width - std::max(20, std::min(width, 20 + 8 * (static_cast<int>(text.size()) - 1)));
    const std::string dot = std::to_string(left) + ",5," + std::to_string(width) + ",25";
    const std::string box =
        std::to_string(left + 3) + ",7," + std::to_string(width - 3) + ",23";
    return {text.size() == 1 ? "ellipse " + dot + " #FF0000" : "rounded " + dot + " 10 #FF0000",
            "text " + text + " in " + box + " arial.ttf 20 #FFFFFF"};
  }
};

TEST_F(NotificationsTest, ShowsForFiveSecondsWithTheIconFileThenCounts) {
  tray.showNotification("Title", "Body");
  tray.showNotification("", "");
  EXPECT_THAT(fake.notifier.shown,
              ElementsAre("Title|Body|5000|" + iconPath(), "||5000|" + iconPath()));
  EXPECT_EQ(Inside::notificationCount(tray), 2u);
  // With no icon in the tray, counting loads no picture.
  EXPECT_EQ(fake.images.loads, 0);
}

TEST_F(NotificationsTest, BadgeIsDrawnOnAFreshPlainImageRelativeToItsWidth) {
  struct Case {
    std::uint64_t count;
    int width;
    std::string text;
  };
  for (const auto& c :
       {Case{1, 32, "1"}, Case{9, 32, "9"}, Case{10, 32, "10"}, Case{99, 32, "99"},
        Case{100, 32, "99+"}, Case{4096, 48, "99+"}, Case{18446744073709551615u, 16, "99+"}}) {
    fake.images.iconSize = c.width;
    const int loadsBefore = fake.images.loads;
    auto image = tray.generateBadgeIcon(c.count);
    const auto& drawn = dynamic_cast<FakeImage&>(*image);
    EXPECT_EQ(drawn.source, iconPath());
    EXPECT_EQ(drawn.drawn, badge(c.text, c.width)) << c.count;
    EXPECT_EQ(fake.images.loads, loadsBefore + 1);
  }
}

TEST_F(NotificationsTest, EachCountedNotificationSetsTheBadgeAndShowsTheIcon) {
  auto icon = putIconInTray();
  tray.showNotification("t", "m");
  // updateTrayBadge adds to the count itself, so the count reaches 2 after a single notification.
  tray.updateTrayBadge();
  EXPECT_EQ(Inside::notificationCount(tray), 2u);
  EXPECT_THAT(icon->images, ElementsAre(badge("1"), badge("2")));
  EXPECT_TRUE(icon->visible);
}

TEST_F(NotificationsTest, NotificationThatFailsIsNotCounted) {
  auto icon = putIconInTray();
  fake.notifier.fail = true;
  EXPECT_THROW(tray.showNotification("t", "m"), PlatformError);
  EXPECT_EQ(Inside::notificationCount(tray), 0u);
  EXPECT_THAT(icon->images, IsEmpty());
}

TEST_F(NotificationsTest, BadgeThatCannotBeMadeKeepsTheCountAndThePreviousImage) {
  auto icon = putIconInTray();
  tray.showNotification("t", "m");
  // First the font fails, then the image load. Both come after the notification was shown and
  // counted, so the count goes 1, 2, 3 while the icon keeps badge 1.
  for (bool fontMissing : {true, false}) {
    fake.images.failFont = fontMissing;
    fake.images.failLoad = !fontMissing;
    const auto countBefore = Inside::notificationCount(tray);
    EXPECT_THROW(tray.showNotification("t", "m"), PlatformError);
    EXPECT_EQ(Inside::notificationCount(tray), countBefore + 1);
    EXPECT_THAT(icon->images, ElementsAre(badge("1")));
  }
  EXPECT_EQ(fake.notifier.shown.size(), 3u);
}

TEST_F(NotificationsTest, ResetRestoresThePlainImageAndCountsFromOne) {
  tray.showNotification("t", "m");
  tray.resetTrayBadge();  // no icon: only the count
  EXPECT_EQ(Inside::notificationCount(tray), 0u);
  EXPECT_EQ(fake.images.loads, 0);

  auto icon = putIconInTray();
  tray.showNotification("t", "m");
  tray.showNotification("t", "m");
  icon->visible = false;
  tray.resetTrayBadge();
  EXPECT_EQ(Inside::notificationCount(tray), 0u);
  EXPECT_TRUE(icon->visible);
  tray.showNotification("t", "m");
  // The empty entry is the plain image set by the reset, with nothing drawn on it; the badge after
  // it starts again at 1.
  EXPECT_THAT(icon->images, ElementsAre(badge("1"), badge("2"), IsEmpty(), badge("1")));
}

TEST_F(NotificationsTest, ResetWithoutImageZeroesTheCountAndKeepsTheBadge) {
  auto icon = putIconInTray();
  tray.showNotification("t", "m");
  fake.images.failLoad = true;
  EXPECT_THROW(tray.resetTrayBadge(), PlatformError);
  EXPECT_EQ(Inside::notificationCount(tray), 0u);
  EXPECT_THAT(icon->images, ElementsAre(badge("1")));
}

TEST_F(NotificationsTest, ConcurrentNotificationsCountEachOnceAndEndOnTheHighestBadge) {
  auto icon = putIconInTray();
  constexpr int kThreads = 24;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([this] { tray.showNotification("t", "m"); });
  for (auto& t : threads) t.join();

  EXPECT_EQ(Inside::notificationCount(tray), static_cast<std::uint64_t>(kThreads));
  ASSERT_EQ(icon->images.size(), static_cast<std::size_t>(kThreads));
  // The images have to arrive as 1, 2 and so on up to 24. Counting and setting the badge must
  // therefore be one step, or a slower thread could put a lower number over a higher one.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(icon->images[i], badge(std::to_string(i + 1)));
}

TEST_F(NotificationsTest, TheEntryFollowsTheCountAndDrawsTheBadgeOnlyWhenItShowsPictures) {
  struct Case {
    const char* what;
    bool drawsBadge;
    bool icon;
    std::vector<std::string> expected;
    int loads;
  };
  const std::vector<Case> cases{
      {"launcher entry, no icon", false, false, {"1", "2", "0"}, 0},
      {"launcher entry, icon", false, true, {"1", "2", "0"}, 2},
      {"task bar button, no icon",
       true,
       false,
       {"1 drawn 2 at 12,5 20", "2 drawn 2 at 12,5 20", "0"},
       2},
      // With the icon, the button gets the very drawing the icon got.
      {"task bar button, icon",
       true,
       true,
       {"1 drawn 2 at 12,5 20", "2 drawn 2 at 12,5 20", "0"},
       2},
  };
  for (const Case& c : cases) {
    FakePlatform local;
    kvx::test::FakeTaskbarCount entry;
    entry.drawsBadge = c.drawsBadge;
    local.platform.taskbarCount = &entry;
    DownloadsService localDownloads{local.platform};
    TrayService localTray{local.platform, localDownloads, kNotificationResources};
    if (c.icon) Inside::trayIcon(localTray) = std::make_shared<FakeTrayIcon>();
    localTray.showNotification("a", "b");
    localTray.showNotification("c", "d");
    localTray.resetTrayBadge();
    EXPECT_EQ(entry.all(), c.expected) << c.what;
    // The plain image of the reset is loaded only with an icon.
    EXPECT_EQ(local.images.loads, c.loads + (c.icon ? 1 : 0)) << c.what;
  }
}

TEST_F(NotificationsTest, ABadgeThatCannotBeDrawnForTheEntryCostsNeitherNotificationNorCount) {
  kvx::test::FakeTaskbarCount entry;
  entry.drawsBadge = true;
  fake.platform.taskbarCount = &entry;
  fake.images.failFont = true;
  EXPECT_NO_THROW(tray.showNotification("a", "b"));
  EXPECT_EQ(Inside::notificationCount(tray), 1u);
  ASSERT_EQ(entry.all().size(), 1u);
  // A failed badge for the tray icon makes showNotification throw; here the failure is handed to
  // the entry as text, along with the count.
  EXPECT_THAT(entry.all()[0], ::testing::StartsWith("1 failed: "));
  EXPECT_EQ(fake.notifier.shown.size(), 1u);
}

}  // namespace
