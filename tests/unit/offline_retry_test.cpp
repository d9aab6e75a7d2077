// The offline page's rules: which failed loads of the application get it and in what
// words, the delays of its tries, and the new loads after the page process ended.

#include "policy/offline_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/json.h"

namespace {

using namespace kvx;

TEST(OfflinePageTest, DelayDoublesFromTwoSecondsUpToThirty) {
  const std::pair<int, int> cases[] = {{1, 2},  {2, 4},  {3, 8},    {4, 16},
                                       {5, 30}, {6, 30}, {1000, 30}};
  for (auto [failures, seconds] : cases)
    EXPECT_EQ(retryDelaySeconds(failures), seconds) << failures;
}

TEST(OfflinePageTest, WhichFailuresGetThePageAndInWhatWords) {
  const std::string unreachable = "The KVX server cannot be reached";
  const std::string refused =
      "The server refused the connection: it may be stopped or starting up.";
  const std::string slow = "The server took too long to answer.";
  const std::string unnamed = "The server's name was not found. Check the network connection.";
  struct Case {
    LoadErrorKind kind;
    int code;
    const char* error;
    std::string headline;  // empty: no offline page
    std::string detail;
    std::string shownCode;  // the engine's code in small text below, if any
    bool retry = true;
  } cases[] = {
      {LoadErrorKind::Connection, -102, "net::ERR_CONNECTION_REFUSED", unreachable, refused,
       "net::ERR_CONNECTION_REFUSED"},
      {LoadErrorKind::Connection, -118, "net::ERR_CONNECTION_TIMED_OUT", unreachable, slow,
       "net::ERR_CONNECTION_TIMED_OUT"},
      {LoadErrorKind::Connection, -7, "net::ERR_TIMED_OUT", unreachable, slow,
       "net::ERR_TIMED_OUT"},
      // A code without a sentence of its own is the explanation itself.
      {LoadErrorKind::Connection, -109, "net::ERR_ADDRESS_UNREACHABLE", unreachable,
       "net::ERR_ADDRESS_UNREACHABLE", ""},
      {LoadErrorKind::Dns, -105, "net::ERR_NAME_NOT_RESOLVED", unreachable, unnamed,
       "net::ERR_NAME_NOT_RESOLVED"},
      {LoadErrorKind::Connection, -137, "net::ERR_NAME_RESOLUTION_FAILED", unreachable, unnamed,
       "net::ERR_NAME_RESOLUTION_FAILED"},
      {LoadErrorKind::Connection, -106, "net::ERR_INTERNET_DISCONNECTED", unreachable,
       "This computer is not connected to a network.", "net::ERR_INTERNET_DISCONNECTED"},
      {LoadErrorKind::Certificate, -202, "net::ERR_CERT_AUTHORITY_INVALID",
       "The connection to the KVX server is not secure",
       "The server's certificate could not be trusted, so nothing was sent to it.",
       "net::ERR_CERT_AUTHORITY_INVALID"},
      // Another try would follow the same redirect: no countdown, the way home.
      {LoadErrorKind::Connection, -311, "net::ERR_UNSAFE_REDIRECT",
       "The KVX server sent the page to an address that is not opened",
       "Trying again would lead to the same address.", "net::ERR_UNSAFE_REDIRECT", false},
      {LoadErrorKind::HttpStatus, 503, "", "The KVX server is not available right now",
       "HTTP status 503", ""},
      {LoadErrorKind::HttpStatus, 500, "", "The KVX server is not available right now",
       "HTTP status 500", ""},
      // The server answered for itself, or the load was given up for another one.
      {LoadErrorKind::HttpStatus, 404, "", "", "", ""},
      {LoadErrorKind::HttpStatus, 600, "", "", "", ""},
      {LoadErrorKind::Internal, -3, "net::ERR_ABORTED", "", "", ""},
      {LoadErrorKind::Connection, -3, "net::ERR_ABORTED", "", "", ""},
      {LoadErrorKind::None, 0, "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto text = offlineTextFor(c.kind, c.code, c.error, "KVX");
    ASSERT_EQ(text.has_value(), !c.headline.empty()) << static_cast<int>(c.kind) << " " << c.code;
    if (!text) continue;
    EXPECT_EQ(text->headline, c.headline) << c.code;
    EXPECT_EQ(text->detail, c.detail) << c.code;
    EXPECT_EQ(text->code, c.shownCode) << c.code;
    EXPECT_EQ(text->retry, c.retry) << c.code;
  }
}

TEST(OfflinePageTest, TriesCountInARowAndStartAgainOnceTheApplicationLoads) {
  const OfflineText refused{"The KVX server cannot be reached", "refused",
                            "net::ERR_CONNECTION_REFUSED"};
  const OfflineText noCode{"The KVX server is not available right now", "HTTP status 503"};
  const OfflineText final{"sent away", "Trying again would lead to the same address.",
                          "net::ERR_UNSAFE_REDIRECT", false};
  OfflineRetry retry;
  struct Step {
    const OfflineText* text;
    int delay;
    const char* line;
  };
  const Step steps[] = {
      {&refused, 2,
       "The application could not be loaded: net::ERR_CONNECTION_REFUSED; trying again in 2 s"},
      {&noCode, 4, "The application could not be loaded: HTTP status 503; trying again in 4 s"},
      // A failure another try would repeat is not a try: no countdown, no count.
      {&final, 4,
       "The application could not be loaded: net::ERR_UNSAFE_REDIRECT; not trying again"},
      {&refused, 8,
       "The application could not be loaded: net::ERR_CONNECTION_REFUSED; trying again in 8 s"},
  };
  for (const auto& step : steps) {
    const auto next = retry.loadFailed(*step.text);
    EXPECT_EQ(next.delaySeconds, step.delay) << step.line;
    EXPECT_EQ(next.line, step.line);
  }
  EXPECT_EQ(retry.loadFailed({"headline only", ""}).line,
            "The application could not be loaded: headline only; trying again in 16 s");
  retry.loaded();
  EXPECT_EQ(retry.loadFailed(refused).delaySeconds, 2);
}

TEST(OfflinePageTest, AnEndedPageProcessLoadsAgainAtOnceThenWaitsAsTheTriesDo) {
  OfflineRetry retry;
  EXPECT_EQ(retry.processEnded(ProcessEnd::Normal, 0), std::nullopt);
  const std::pair<ProcessEnd, const char*> ends[] = {
      {ProcessEnd::Crashed,
       "The page process ended abnormally (crashed, exit code 11); loading the application "
       "again"},
      {ProcessEnd::Killed,
       "The page process ended abnormally (killed, exit code 11); loading the application "
       "again in 2 s"},
      {ProcessEnd::Abnormal,
       "The page process ended abnormally (ended, exit code 11); loading the application "
       "again in 4 s"},
  };
  const int delays[] = {0, 2, 4};
  for (int i = 0; i < 3; ++i) {
    const auto next = retry.processEnded(ends[i].first, 11);
    ASSERT_TRUE(next.has_value()) << i;
    EXPECT_EQ(next->delaySeconds, delays[i]) << i;
    EXPECT_EQ(next->line, ends[i].second);
  }
  EXPECT_EQ(retry.processEnded(ProcessEnd::Normal, 0), std::nullopt);  // not counted
  retry.loaded();
  EXPECT_EQ(retry.processEnded(ProcessEnd::Crashed, 1)->delaySeconds, 0);
}

TEST(OfflinePageTest, OnlyTheApplicationsLoadWaitsForAnAnswerAndOnlyWhereNothingShows) {
  const std::string app = "https://kvx.example.com:443";
  EXPECT_TRUE(waitsForAnswer("https://kvx.example.com/kvx", app, false));
  EXPECT_FALSE(waitsForAnswer("https://kvx.example.com/kvx/export", app, true));
  EXPECT_FALSE(waitsForAnswer("https://idp.example.net/login", app, false));
  EXPECT_FALSE(waitsForAnswer("data:text/html,offline", app, false));
  EXPECT_FALSE(waitsForAnswer("https://kvx.example.com/kvx", "", false));

  const OfflineText silent = noAnswerText(1500, "KVX");
  EXPECT_EQ(silent.headline, "The KVX server cannot be reached");
  EXPECT_EQ(silent.detail, "The server did not answer within 2 s");
  EXPECT_TRUE(silent.retry);
}

TEST(OfflinePageTest, ItsSettingsReadBackAndNoTextCanEndTheScriptTheyStandIn) {
  const OfflineText text{"</script><script>window.pwned=1</script>", "detail", "", false};
  const std::string config = offlinePageConfig(text, 4, "https://kvx.test/kvx?a=</script>",
                                               "https://kvx.test/kvx", true, "KVX");
  EXPECT_EQ(config.find('<'), std::string::npos);
  const Json read = Json::parse(config);
  EXPECT_EQ(read["headline"], text.headline);
  EXPECT_EQ(read["target"], "https://kvx.test/kvx?a=</script>");
  EXPECT_EQ(read["home"], "https://kvx.test/kvx");
  EXPECT_EQ(read["product"], "KVX");
  EXPECT_EQ(read["delay"], 4);
  EXPECT_EQ(read["retry"], false);
  EXPECT_EQ(read["frameless"], true);
}

TEST(OfflinePageTest, ARefusedRedirectGoesBackWhereAPageShowedAndTheRetryDropsTheFragment) {
  struct Case {
    bool pageShown, canGoBack;
    AfterUnsafeRedirect expected;
  } cases[] = {
      {true, true, AfterUnsafeRedirect::Back},
      {true, false, AfterUnsafeRedirect::StartAddress},
      {false, true, AfterUnsafeRedirect::Stay},
      {false, false, AfterUnsafeRedirect::Stay},
  };
  for (const auto& c : cases)
    EXPECT_EQ(afterUnsafeRedirect(c.pageShown, c.canGoBack), c.expected)
        << "shown " << c.pageShown << " back " << c.canGoBack;
  EXPECT_EQ(retryAddress("https://kvx.example.com/kvx?a=1#files/2"), "https://kvx.example.com/kvx?a=1");
  EXPECT_EQ(retryAddress("https://kvx.example.com/kvx#"), "https://kvx.example.com/kvx");
  EXPECT_EQ(retryAddress("https://kvx.example.com/kvx"), "https://kvx.example.com/kvx");
}

}  // namespace
