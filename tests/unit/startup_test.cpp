/*
 * Checks what happens to the window, tray icon and log when the program starts, is started again,
 * or has a notification clicked. The calls run against a fake platform whose window records its
 * operations in order and whose log can be read back, so the tests compare whole sequences. Tests
 * that need a tray icon plant one directly in the tray service. Links are followed both ways: into
 * a running window and as the first address of a cold start.
 */
#include "startup/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/scripts.h"
#include "support/fake_platform.h"
#include "support/inside.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::Inside;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The order of the members matters: the tray service is built from the downloads service, and both
// from the fake platform, so each must exist before the next.
struct StartupTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  TrayService tray{fake.platform, downloads, "."};
  std::shared_ptr<test::FakeWindow> main = fake.windows.current();
};

TEST_F(StartupTest, TheMenuScriptWaitsForTheApplicationAndTheLineComesAfterIt) {
  std::vector<std::string> logBeforeScript;
  // The log is copied at the moment the script arrives. The final log alone could not show whether
  // the line came before or after it.
  main->onEvaluate = [&](const std::string&) { logBeforeScript = fake.log.all(); };
  init(fake.log, *main);
  EXPECT_THAT(main->operations(), ElementsAre("evaluateInApplication"));
  EXPECT_THAT(main->evaluated(), ElementsAre(std::string(contextMenuScript())));
  EXPECT_THAT(logBeforeScript, IsEmpty());
  EXPECT_THAT(fake.log.all(), ElementsAre("Start application"));
}

TEST_F(StartupTest, AWindowThatWentAwayEndsTheHookBeforeItsLine) {
  // Evaluating in a destroyed window throws, and init lets the error through, so the start line is
  // never written.
  main->destroy();
  EXPECT_THROW(init(fake.log, *main), PlatformError);
  EXPECT_THAT(fake.log.all(), IsEmpty());
}

TEST_F(StartupTest, ASecondLaunchShowsAndRaisesTheCurrentWindowAndStopsTheTrayIcon) {
  // The test keeps its own reference, so the stopped flag can still be read after the tray service
  // has dropped the icon.
  auto icon = std::make_shared<test::FakeTrayIcon>();
  {
    // The lock covers only the planting and ends with this block, before secondLaunch reaches for
    // the same icon.
    std::lock_guard lock(Inside::trayLock(tray));
    Inside::trayIcon(tray) = icon;
  }
  secondLaunch(tray, fake.windows, fake.log, kStartUrl);
  // On top is switched on and straight off again: the window comes to the front without staying
  // above the others.
  EXPECT_THAT(main->operations(), ElementsAre("show", "onTop true", "onTop false"));
  EXPECT_TRUE(icon->stopped);
  EXPECT_EQ(Inside::trayIcon(tray), nullptr);
  EXPECT_THAT(fake.log.all(), ElementsAre("The program was started again: showing its window"));
}

TEST_F(StartupTest, AKvxLinkOpensItsPageInTheRaisedWindowOrIsRefusedWithItsReason) {
  const std::string startAddress = "https://app.test/kvx/start";
  secondLaunch(tray, fake.windows, fake.log, startAddress, "kvx://open/notes/7?token=secret");
  secondLaunch(tray, fake.windows, fake.log, startAddress, "kvx://elsewhere.test/x");
  // The link's path and query replace those of the start address, whose origin stays. The refused
  // link still raises the window but loads nothing.
  EXPECT_THAT(main->operations(),
              ElementsAre("show", "onTop true", "onTop false", "load https://app.test/notes/7?token=secret",
                          "show", "onTop true", "onTop false"));
  // The log names the path only; the query, which may carry a token, goes to the page but not into
  // the log.
  EXPECT_THAT(fake.log.all(),
              ElementsAre("The program was started again: showing its window",
                          "Opening a kvx: link: /notes/7",
                          "The program was started again: showing its window",
                          "Refused a kvx: link: only kvx://open/ links are opened"));
  // A cold start through a link opens there; a refused one opens the start address.
  EXPECT_EQ(firstAddress(fake.log, startAddress, "kvx://open/a?b=c"), "https://app.test/a?b=c");
  // The space makes the link unusable, so the start address comes back whole, with its own path.
  EXPECT_EQ(firstAddress(fake.log, startAddress, "kvx://open/a b"), "https://app.test/kvx/start");
  EXPECT_EQ(firstAddress(fake.log, startAddress, ""), "https://app.test/kvx/start");
}

TEST_F(StartupTest, ANotificationClickBringsTheWindowBackFromTheTrayAndTheMainWindowKeepsItsPlace) {
  auto icon = std::make_shared<test::FakeTrayIcon>();
  {
    std::lock_guard lock(Inside::trayLock(tray));
    Inside::trayIcon(tray) = icon;
  }
  // The window takes the same steps as on a second launch, but no line is logged.
  notificationClicked(tray);
  EXPECT_THAT(main->operations(), ElementsAre("show", "onTop true", "onTop false"));
  EXPECT_TRUE(icon->stopped);
  EXPECT_EQ(Inside::trayIcon(tray), nullptr);
  EXPECT_THAT(fake.log.all(), IsEmpty());

  // Only the main window opens where the last run left it; the size stands for a first run.
  const WindowOptions options = mainWindowOptions(WindowDefaults{});
  EXPECT_TRUE(options.restorePlacement);
  EXPECT_EQ(options.width, 1500);
  EXPECT_EQ(options.height, 900);
  EXPECT_FALSE(WindowDefaults{}.options(true, 800, 600).restorePlacement);
}

}  // namespace
