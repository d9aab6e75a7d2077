// The pieces of the start that need Qt but no window: the offline page's HTML, and the
// hand-over between two launches.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <future>

#include "adapters/qt/single_instance.h"
#include "adapters/qtwebengine/load_watch.h"

namespace {

using namespace std::chrono_literals;
using kvx::qt::offlinePageHtml;
using kvx::qt::SingleInstance;

TEST(OfflinePageTest, TextsFromOutsideCannotEndItsScript) {
  const std::string hostile = "</script><script>window.pwned=1</script>";
  const QString html =
      offlinePageHtml({"headline", hostile}, 4, QUrl("https://kvx.test/kvx?a=</script>"), true);
  const QString plain =
      offlinePageHtml({"headline", "detail"}, 4, QUrl("https://kvx.test/kvx"), true);
  EXPECT_EQ(html.count("</script>"), plain.count("</script>"));
  EXPECT_FALSE(html.contains("<script>window.pwned"));
  EXPECT_TRUE(html.contains(R"("delay":4)"));
  EXPECT_FALSE(html.contains("/*CONFIG*/"));
  EXPECT_FALSE(html.contains("/*QWEBCHANNEL*/"));
}

// A trailing slash must not change the name, or two launches on the same folder would not find
// each other.
TEST(SingleInstanceTest, TheNameIsPerDataFolder) {
  EXPECT_EQ(SingleInstance::serverName("/a/KVX"), SingleInstance::serverName("/a/KVX/"));
  EXPECT_NE(SingleInstance::serverName("/a/KVX"), SingleInstance::serverName("/b/KVX"));
  EXPECT_TRUE(SingleInstance::serverName("/a/KVX").startsWith("kvx-"));
}

TEST(SingleInstanceTest, ASecondInstanceHandsOverAndTheFirstIsAskedToShow) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SingleInstance first(folder.path());
  QStringList shown;
  first.onActivate = [&](const QString& link) { shown << link; };
  ASSERT_FALSE(first.handOver());

  // The second launch waits for the answer, which the first gives from its event loop.
  for (const QString& link : {QString(), QStringLiteral("kvx://open/a?b=c d")}) {
    auto second = std::async(std::launch::async, [&] {
      SingleInstance other(folder.path());
      return other.handOver(link);
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (second.wait_for(0ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(second.wait_for(0ms), std::future_status::ready);
    EXPECT_TRUE(second.get());
  }
  // Links arrive as they were given; the program checks them where it opens them.
  EXPECT_EQ(shown, QStringList({QString(), QStringLiteral("kvx://open/a?b=c d")}));

  SingleInstance elsewhere(folder.path() + "/other");
  QDir().mkpath(folder.path() + "/other");
  EXPECT_FALSE(elsewhere.handOver());
}

}  // namespace
