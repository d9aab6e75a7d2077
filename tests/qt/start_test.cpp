// The pieces of the start that need Qt but no window: the offline page's words and
// delays, its HTML, and the hand-over between two launches.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <chrono>
#include <future>

#include "adapters/qt/single_instance.h"
#include "adapters/qtwebengine/load_watch.h"

namespace {

using namespace std::chrono_literals;
using kvx::qt::offlinePageHtml;
using kvx::qt::offlineTextFor;
using kvx::qt::retryDelaySeconds;
using kvx::qt::SingleInstance;

TEST(OfflinePageTest, DelayDoublesFromTwoSecondsUpToThirty) {
  const std::pair<int, int> cases[] = {{1, 2},  {2, 4},  {3, 8},    {4, 16},
                                       {5, 30}, {6, 30}, {1000, 30}};
  for (auto [failures, seconds] : cases)
    EXPECT_EQ(retryDelaySeconds(failures), seconds) << failures;
}

TEST(OfflinePageTest, WhichFailuresGetThePageAndInWhatWords) {
  const QString unreachable = "The KVX server cannot be reached";
  const QString refused = "The server refused the connection: it may be stopped or starting up.";
  const QString slow = "The server took too long to answer.";
  const QString unnamed = "The server's name was not found. Check the network connection.";
  struct Case {
    QWebEngineLoadingInfo::ErrorDomain domain;
    int code;
    const char* error;
    QString headline;  // empty: no offline page
    QString detail;
    QString shownCode;  // the engine's code in small text below, if any
    bool retry = true;
  } cases[] = {
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -102, "net::ERR_CONNECTION_REFUSED",
       unreachable, refused, "net::ERR_CONNECTION_REFUSED"},
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -118, "net::ERR_CONNECTION_TIMED_OUT",
       unreachable, slow, "net::ERR_CONNECTION_TIMED_OUT"},
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -7, "net::ERR_TIMED_OUT", unreachable, slow,
       "net::ERR_TIMED_OUT"},
      // A code without a sentence of its own is the explanation itself.
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -109, "net::ERR_ADDRESS_UNREACHABLE",
       unreachable, "net::ERR_ADDRESS_UNREACHABLE", ""},
      {QWebEngineLoadingInfo::DnsErrorDomain, -105, "net::ERR_NAME_NOT_RESOLVED", unreachable,
       unnamed, "net::ERR_NAME_NOT_RESOLVED"},
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -137, "net::ERR_NAME_RESOLUTION_FAILED",
       unreachable, unnamed, "net::ERR_NAME_RESOLUTION_FAILED"},
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -106, "net::ERR_INTERNET_DISCONNECTED",
       unreachable, "This computer is not connected to a network.",
       "net::ERR_INTERNET_DISCONNECTED"},
      {QWebEngineLoadingInfo::CertificateErrorDomain, -202, "net::ERR_CERT_AUTHORITY_INVALID",
       "The connection to the KVX server is not secure",
       "The server's certificate could not be trusted, so nothing was sent to it.",
       "net::ERR_CERT_AUTHORITY_INVALID"},
      // Another try would follow the same redirect: no countdown, the way home.
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -311, "net::ERR_UNSAFE_REDIRECT",
       "The KVX server sent the page to an address that is not opened",
       "Trying again would lead to the same address.", "net::ERR_UNSAFE_REDIRECT", false},
      {QWebEngineLoadingInfo::HttpStatusCodeDomain, 503, "",
       "The KVX server is not available right now", "HTTP status 503", ""},
      {QWebEngineLoadingInfo::HttpStatusCodeDomain, 500, "",
       "The KVX server is not available right now", "HTTP status 500", ""},
      // The server answered for itself, or the load was given up for another one.
      {QWebEngineLoadingInfo::HttpStatusCodeDomain, 404, "", "", "", ""},
      {QWebEngineLoadingInfo::HttpStatusCodeDomain, 600, "", "", "", ""},
      {QWebEngineLoadingInfo::InternalErrorDomain, -3, "net::ERR_ABORTED", "", "", ""},
      {QWebEngineLoadingInfo::ConnectionErrorDomain, -3, "net::ERR_ABORTED", "", "", ""},
      {QWebEngineLoadingInfo::NoErrorDomain, 0, "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto text = offlineTextFor(c.domain, c.code, QString::fromUtf8(c.error));
    ASSERT_EQ(text.has_value(), !c.headline.isEmpty()) << c.domain << " " << c.code;
    if (!text) continue;
    EXPECT_EQ(text->headline, c.headline) << c.code;
    EXPECT_EQ(text->detail, c.detail) << c.code;
    EXPECT_EQ(text->code, c.shownCode) << c.code;
    EXPECT_EQ(text->retry, c.retry) << c.code;
  }
}

TEST(OfflinePageTest, TextsFromOutsideCannotEndItsScript) {
  const QString hostile = "</script><script>window.pwned=1</script>";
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
