#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "app/resources.h"
#include "bridge/external_links.h"
#include "bridge/operations.h"
#include "bridge/scripts.h"
#include "bridge/services.h"
#include "support/fake_platform.h"

using namespace kvx;
using kvx::test::FakePlatform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct BridgeTest : ::testing::Test {
  FakePlatform fake;
  Services services{fake.platform, kStartUrl, "."};
};

TEST_F(BridgeTest, MenuActionWordsAreExactAndUnknownWordsDoNothing) {
  // Known text on the clipboard makes a stray copy visible as a change.
  fake.clipboard.content = "before";
  // The word is matched as an exact string: other case, surrounding blanks and values that are not
  // strings, such as null and 3, are ignored without an error.
  for (const Json& word : {Json("Copy"), Json(""), Json("COPY"), Json(" copy"), Json("copy "),
                           Json("nothing"), Json(nullptr), Json(3)}) {
    services.desktop.handleMenuAction(word, Json("x"));
  }
  EXPECT_EQ(fake.clipboard.content, "before");
  EXPECT_THAT(fake.log.all(), IsEmpty());
  EXPECT_THAT(fake.windows.current()->evaluated(), IsEmpty());

  // The same call with the exact word does write, so the silence above is not that of a dead
  // fixture.
  services.desktop.handleMenuAction(Json("copy"), Json("chosen"));
  EXPECT_EQ(fake.clipboard.content, "chosen");
}

TEST_F(BridgeTest, CopyWithoutSecondArgumentPutsEmptyText) {
  fake.clipboard.content = "before";
  // The array stops after the word, so the second argument takes its default, and the older
  // clipboard text is overwritten instead of kept.
  invokeOperation(services, "handleMenuAction", Json::array({"copy"}));
  EXPECT_EQ(fake.clipboard.content, "");
}

// Nothing of a run is kept beside its services: two runs in one process each open their
// own address with their own bridge and find their own files.
TEST(ServicesTest, TwoRunsKeepTheirOwnStartAddressBridgeAndResources) {
  struct Run {
    FakePlatform fake;
    Services services;
    Run(const std::string& address, const std::string& resources)
        : services(fake.platform, address, resources) {}
  };
  Run first("https://one.test/kvx", "first");
  Run second("https://two.test/kvx", "second");
  for (Run* run : {&first, &second}) {
    invokeOperation(run->services, "create_window", Json::array({true}));
    invokeOperation(run->services, "show_notification", Json::array({"t", "m"}));
  }
  for (auto [run, address, resources] : {std::tuple{&first, "https://one.test/kvx", "first"},
                                         std::tuple{&second, "https://two.test/kvx", "second"}}) {
    WindowOptions made;
    {
      std::lock_guard lock(run->fake.windows.mutex);
      made = run->fake.windows.created.back()->options;
    }
    EXPECT_EQ(made.url, address);
    EXPECT_EQ(made.bridge, &run->services.bridge);
    EXPECT_EQ(run->services.windows.options(false, 1, 1).bridge, &run->services.bridge);
    EXPECT_THAT(run->fake.notifier.shown,
                ElementsAre(std::string("t|m|5000|") + resources + kPathSeparator + "src" +
                            kPathSeparator + "icon.ico"));
  }
}

TEST_F(BridgeTest, PasteIgnoresTheSecondArgumentAndQuotesTheClipboard) {
  fake.clipboard.content = "a \"q\" \\ b\nc</script>";
  services.desktop.handleMenuAction(Json("paste"), Json(nullptr));
  // Neither null nor 42 is a string, yet both calls paste, which gives the two scripts counted
  // below.
  services.desktop.handleMenuAction(Json("paste"), Json(42));
  auto scripts = fake.windows.current()->evaluated();
  ASSERT_EQ(scripts.size(), 2u);
  // Quotes gain a backslash, the backslash is doubled and the line break becomes a two-character
  // escape, so the text cannot end the script's string literal. The closing tag stays as it is.
  EXPECT_EQ(scripts[0],
            "document.execCommand(\"insertText\", false, \"a \\\"q\\\" \\\\ b\\nc</script>\");");
  EXPECT_EQ(scripts[0], pasteScript(fake.clipboard.content));
}

TEST_F(BridgeTest, PasteWithoutWindowFails) {
  fake.windows.current()->destroy();
  EXPECT_THROW(services.desktop.paste(), PlatformError);
}

TEST_F(BridgeTest, ErrorOfTheChosenOperationPassesThrough) {
  fake.clipboard.fail = true;
  // Unlike openExternal, which logs a failure and returns, the menu action lets the clipboard's
  // error reach its caller.
  EXPECT_THROW(services.desktop.handleMenuAction(Json("copy"), Json("x")), PlatformError);
}

TEST_F(BridgeTest, OpenExternalSchemeTable) {
  struct Case {
    Json url;
    bool opens;
  };
  const Case cases[] = {
      {Json("https://example.org/a"), true},
      {Json("http://example.org"), true},
      {Json("HTTPS://EXAMPLE.ORG"), true},
      {Json("HtTp://x"), true},
      {Json(""), false},
      {Json(nullptr), false},
      {Json("/etc/passwd"), false},
      {Json("file:///etc/passwd"), false},
      {Json("mailto:a@b.c"), false},
      {Json("javascript:alert(1)"), false},
      {Json("httpx://x"), false},
      {Json("example.org"), false},
  };
  for (const auto& c : cases) {
    // One fixture serves the whole table, so what an earlier row opened or logged has to go before
    // the next row is judged.
    fake.browser.opened.clear();
    fake.log.lines.clear();
    invokeOperation(services, "openExternal", Json::array({c.url}));
    if (c.opens) {
      EXPECT_THAT(fake.browser.opened, ElementsAre(c.url.get<std::string>())) << c.url;
      EXPECT_THAT(fake.log.all(), ElementsAre("Opened external link: " + c.url.get<std::string>()));
    } else {
      EXPECT_THAT(fake.browser.opened, IsEmpty()) << c.url;
      EXPECT_THAT(fake.log.all(), IsEmpty()) << c.url;
    }
  }
}

TEST_F(BridgeTest, TheWindowsOwnLinksAlsoHandMailAddressesToTheSystem) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"mailto:a@b.c", true},
      {"MAILTO:a@b.c", true},
      {"https://example.org", true},
      {"mailtox:a@b.c", false},
      {"javascript:alert(1)", false},
      {"ms-msdt:/id x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    fake.browser.opened.clear();
    // With true as the last argument mailto is let through as well, an address the page's
    // openExternal refuses in the table above. The scheme must match as a whole, so mailtox fails.
    EXPECT_EQ(openExternalLink(fake.browser, fake.log, c.url, true), c.opens) << c.url;
    EXPECT_EQ(fake.browser.opened.size(), c.opens ? 1u : 0u) << c.url;
  }
}

TEST_F(BridgeTest, OpenExternalLogsTheFailureAndDoesNotRaise) {
  fake.browser.failWith = "no browser";
  EXPECT_NO_THROW(services.desktop.openExternal(std::string("https://example.org")));
  EXPECT_THAT(fake.log.all(), ElementsAre("Failed to open external link: no browser"));
}

TEST_F(BridgeTest, ArgumentCountsAndDefaults) {
  // Too many, too few, wrong kinds: the call fails and nothing happens.
  EXPECT_THROW(invokeOperation(services, "copy", Json::array({"a", "b"})), std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "copy", Json::array()), std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "handleMenuAction", Json::array()), std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "paste", Json::array({1})), std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "copy", Json::array({1})), std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "resizeWindow", Json::array({"a", 2})),
               std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "noSuchThing", Json::array()), std::invalid_argument);
  EXPECT_THROW(invokeOperation(services, "generate_badge_icon", Json::array({1})),
               std::invalid_argument);
  // The refused calls left no trace: arguments are checked before the clipboard or the window is
  // touched.
  EXPECT_EQ(fake.clipboard.content, "");
  EXPECT_THAT(fake.windows.current()->operations(), IsEmpty());

  // This block would pass if nothing were thrown; the EXPECT_THROW on the same call above covers
  // that, and here only the wording counts.
  try {
    invokeOperation(services, "copy", Json::array());
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "copy: missing argument 'selected_text'");
  }
}

TEST(OperationTable, OffersThePageOperationsInIndexOrder) {
  std::vector<std::string> names;
  for (const auto& op : offeredOperations()) names.emplace_back(op.name);
  // ElementsAre checks order and number too, so adding, renaming or moving an operation needs the
  // same change here.
  EXPECT_THAT(
      names,
      ElementsAre("set_window_icon", "show_notification", "update_tray_badge", "reset_tray_badge",
                  "handleMenuAction", "saveImage", "removeDownloadLater", "saveObject",
                  "savePostDownload", "openExternal", "copy", "paste", "resizeWindow",
                  "toggleFullscreen", "minimize", "toggleFrameless", "closeApp", "minimizeToTray",
                  "restore_app", "create_window", "cancelDownload", "showDownloadInFolder"));
}

}  // namespace
