// saveObject, saveImage and savePostDownload with the real HTTP client against the fault
// server, and the fake window system answering the save dialog.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "adapters/curl/curl_http_client.h"
#include "downloads/downloads_service.h"
#include "downloads/download_lifecycle.h"
#include "net/fault_server.h"
#include "support/fake_platform.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::bodyPattern;
using test::FaultServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

using NetPlatform = test::FakePlatformWith<CurlHttpClient>;

// Selects the service call that `run` makes, and with it the reports a test expects. Object and
// Archive failures are logged under "Download failed: " and "ZIP error: ", while a failed Image
// only throws and a saved one logs its path.
enum class Op { Object, Image, Archive };

std::string encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // Holds "%", two digits and the closing NUL. An unsigned char is at most 255, which prints
      // as "%FF", so four bytes are enough.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, so a missing file shows up as a wrong body and not as an exception.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadFlowTest : public ::testing::Test {
 protected:
  // One server process serves the whole suite, and its request log is shared too. SetUp therefore
  // clears the log before each test, and tests that count requests per case clear it again in
  // their loops.
  static void SetUpTestSuite() { server = new FaultServer(KVX_TEST_SERVER); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server);
    // The process id keeps two runs of the program apart and the test name keeps the tests apart.
    // The directory has to start out empty, because many tests compare its complete listing.
    dir = fs::temp_directory_path() /
          ("kvx-flow-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    server->clearLog();
    net = std::make_unique<NetPlatform>();
    downloads = makeDownloads();
  }

  // Broken transfers try again at once, so that a case does not wait 15 s for its tries.
  std::unique_ptr<DownloadsService> makeDownloads() {
    auto made = std::make_unique<DownloadsService>(net->platform);
    ResumePolicy policy;
    // Five waits allow five retries without progress: the tests with stuck transfers count six
    // requests, the first one and five more.
    policy.waits.assign(5, std::chrono::milliseconds(1));
    made->setResumePolicy(policy);
    return made;
  }

  void TearDown() override {
    // The service is built on `net->platform`, so it goes before `net`. The directory goes last,
    // when no service is left that could write into it.
    downloads.reset();
    net.reset();
    fs::remove_all(dir);
  }

  // Sets the answer to the next save dialog, so it has to run before the operation that opens the
  // dialog. An empty optional stands for a dialog that the user cancelled.
  void choose(std::optional<fs::path> path) {
    net->windows.current()->answerDialog(path ? std::optional(path->string()) : std::nullopt);
  }

  // Keys in `extra` are added to the basic payload or replace its values: {"name", "b.zip"} takes
  // the place of "a.zip", while "authToken" comes on top. The result is JSON text, which callers
  // wrap in Json.
  static std::string archivePayload(const std::string& url, const json& extra = json::object()) {
    json payload = {{"url", url}, {"fields", {{"a", "1"}}}, {"name", "a.zip"}};
    payload.update(extra);
    return payload.dump();
  }

  // Lets every exception through, so each test decides for itself whether a failure is expected.
  void run(Op op, const std::string& url) {
    switch (op) {
      case Op::Object:
        downloads->saveObject(url);
        break;
      case Op::Image:
        downloads->saveImage(url);
        break;
      case Op::Archive:
        downloads->savePostDownload(Json(archivePayload(url)));
        break;
    }
  }

  // Lists partial files as well as finished ones, which is how the tests notice leftovers. A
  // directory iterator gives no fixed order, so a listing of more than one file needs an unordered
  // comparison.
  std::vector<std::string> filesInDir() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
  }

  static inline FaultServer* server = nullptr;
  fs::path dir;
  std::unique_ptr<NetPlatform> net;
  std::unique_ptr<DownloadsService> downloads;
};

TEST_F(DownloadFlowTest, GoodTransfersStoreTheBodyExactly) {
  struct Case {
    Op op;
    std::string target;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {Op::Object, "/body?size=200000", 200000},
      {Op::Object, "/body?size=150000&len=none", 150000},
      {Op::Object, "/body?size=100&chunked=33", 100},
      {Op::Object, "/redirect?codes=301,302,303,307,308&to=%2Fbody%3Fsize%3D70000", 70000},
      {Op::Image, "/body?size=70000", 70000},
      {Op::Archive, "/body?size=200000&chunked=4096&h=X-Archive-Size:%20200000", 200000},
      {Op::Archive, "/body?size=5000&len=none", 5000},
      // A body longer than announced is no cut.
      {Op::Archive, "/body?size=200000&len=none&h=X-Archive-Size:%20100000", 200000},
      // libcurl reads "5abc" as 5 bytes; the archive sees no size in it and carries on.
      {Op::Archive, "/body?size=10&len=5abc", 5},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto chosen = dir / ("file" + std::to_string(++n));
    choose(chosen);
    run(c.op, server->url(c.target));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of up to 200000 bytes.
    EXPECT_TRUE(fileText(chosen) == bodyPattern(c.size));
    // Saved downloads stay on the panel a while; none is left running.
    EXPECT_EQ(downloads->registry().running(), 0u);
    if (c.op == Op::Image)
      EXPECT_THAT(net->log.all(), ElementsAre("Изображение сохранено в " + chosen.string()));
    else
      EXPECT_THAT(net->log.all(), IsEmpty());
    // The service and its fake platform live on through all cases, so a line left here would fail
    // the next case's check of the whole log.
    net->log.lines.clear();
  }
  // Each case chose a new name, so one file per case means that no partial file stayed behind.
  EXPECT_EQ(filesInDir().size(), cases.size());
}

TEST_F(DownloadFlowTest, FailuresLeaveTheOlderFileAndLogOneLine) {
  struct Case {
    Op op;
    std::string target;
    std::string named;  // a text the log line must carry after the program's own words
  };
  const std::vector<Case> cases = {
      {Op::Object, "/body?size=10&len=abc", "Content-Length"},  // refused by libcurl
      {Op::Object, "/body?size=10&len=5abc", "Content-Length"},
      // Only libcurl's words name a short body, and they differ between its releases.
      {Op::Object, "/body?size=300000&send=150000", ""},
      {Op::Object, "/body?size=1000000&reset=200000", "reset"},
      {Op::Object, "/status/404", "404"},
      {Op::Object, "/status/500", "500"},
      {Op::Image, "/status/404", ""},
      {Op::Image, "/body?size=1000000&reset=200000", ""},
      {Op::Archive, "/body?size=10&len=abc", "Content-Length"},  // refused by libcurl
      {Op::Archive, "/body?size=300000&reset=100000", "reset"},
      // Ended by the connection's close short of the announced size: a cut, not the end.
      {Op::Archive, "/body?size=300000&len=none&send=100000&h=X-Archive-Size:%20300000",
       "100000 of 300000"},
      {Op::Archive, "/status/500", "500"},
      {Op::Archive, "/redirect?codes=307&to=%2Fecho", "307"},
  };
  const auto chosen = dir / "older.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Written again for every case, so that a case which damaged the file cannot affect the next
    // one. The checks at the end of the loop want this content back and nothing beside it.
    std::ofstream(chosen) << "older";
    net->log.lines.clear();
    // A failed download keeps its entry in the registry. A new service for each case makes the
    // later check for exactly one entry speak of this case alone.
    downloads = makeDownloads();
    choose(chosen);
    if (c.op == Op::Image) {
      EXPECT_ANY_THROW(run(c.op, server->url(c.target)));
      EXPECT_THAT(net->log.all(), IsEmpty());
    } else {
      // Stays empty when nothing is thrown, and the comparison with the log line then fails. An
      // exception of another type leaves the test body and fails it as well.
      std::string message;
      try {
        run(c.op, server->url(c.target));
      } catch (const DownloadFailed& e) {
        message = e.what();
      }
      const auto lines = net->log.all();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(message, lines[0]);  // the page call fails with the log line
      const std::string prefix = c.op == Op::Object ? "Download failed: " : "ZIP error: ";
      EXPECT_THAT(lines[0], StartsWith(prefix));
      EXPECT_GT(lines[0].size(), prefix.size()) << "the line gives a reason";
      // Searches only behind the prefix, so the program's own words cannot satisfy the check. An
      // empty `named` matches any text, which is why the size check before it asks for at least
      // some reason.
      EXPECT_THAT(lines[0].substr(prefix.size()), HasSubstr(c.named));
      const auto entries = downloads->registry().snapshot();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].second.status, "Failed");
    }
    EXPECT_EQ(fileText(chosen), "older");
    EXPECT_THAT(filesInDir(), ElementsAre("older.bin"));
  }
}

// The Range and If-Range headers of each request the server received, in order. A reset
// loses the bytes in flight, so after one the offset shows as "N".
std::vector<std::pair<std::string, std::string>> rangesAsked(const json& log, bool exact) {
  // A header that was not sent shows as an empty string, so a request from the start of the file
  // without a validator reads {"", ""}.
  std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& request : log) {
    std::pair<std::string, std::string> headers;
    for (const auto& pair : request["headers"]) {
      if (pair[0] == "Range") headers.first = pair[1];
      if (pair[0] == "If-Range") headers.second = pair[1];
    }
    // "bytes=0-" has eight characters, so every real range is longer than seven and is masked. A
    // missing Range stays empty, and even an inexact comparison still tells a resumed request from
    // a fresh one.
    if (!exact && headers.first.size() > 7) headers.first = "bytes=N-";
    asked.push_back(headers);
  }
  return asked;
}

TEST_F(DownloadFlowTest, BrokenTransfersResumeOrStartOverAndEndByteExact) {
  using Asked = std::vector<std::pair<std::string, std::string>>;
  // The quotes belong to the ETag's value: the server is asked for etag=a, and If-Range has to
  // send back "a" with its quotes.
  const std::string etag = "\"a\"";
  const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
  struct Case {
    Op op;
    std::string target;
    std::size_t size;
    Asked asked;  // Range and If-Range of every request
  };
  const std::vector<Case> cases = {
      // Cut three times, then served to the end: each try goes on where the last stopped.
      {Op::Object,
       "/body?size=1000000&every=250000&close=1&cuts=3&ranges=1&etag=a",
       1000000,
       {{"", ""}, {"bytes=250000-", etag}, {"bytes=500000-", etag}, {"bytes=750000-", etag}}},
      {Op::Image,
       "/body?size=600000&reset=200000&cuts=1&ranges=1&etag=a",
       600000,
       {{"", ""}, {"bytes=N-", etag}}},
      // A clean close before the end, and Last-Modified as the only validator.
      {Op::Object,
       "/body?size=600000&send=300000&cuts=1&ranges=1&lm=1",
       600000,
       {{"", ""}, {"bytes=300000-", date}}},
      // A server that ignores the range answers 200 each time: the file starts over.
      {Op::Object,
       "/body?size=600000&every=200000&close=1&cuts=2&etag=a",
       600000,
       {{"", ""}, {"bytes=200000-", etag}, {"bytes=200000-", etag}}},
      // The ETag changed, so the server sends the whole new file.
      {Op::Object,
       "/body?size=600000&every=200000&close=1&cuts=1&ranges=1&etag=changing",
       600000,
       {{"", ""}, {"bytes=200000-", "\"v1\""}}},
      // No validator, or only a weak one: nothing to match a piece against, so no range.
      {Op::Object, "/body?size=600000&every=200000&cuts=1&ranges=1", 600000, {{"", ""}, {"", ""}}},
      {Op::Object,
       "/body?size=600000&every=200000&cuts=1&ranges=1&etag=a&weak=1",
       600000,
       {{"", ""}, {"", ""}}},
      // A server gone silent mid-body, past the wait time-out.
      {Op::Object,
       "/body?size=600000&stall=300000&cuts=1&ranges=1&etag=a",
       600000,
       {{"", ""}, {"bytes=300000-", etag}}},
  };
  ResumePolicy policy = downloads->resumePolicy();
  // The stalled case keeps its connection open and sends nothing, so only this time-out breaks it
  // off. One second keeps the case short, and the copied policy retains the millisecond waits set
  // by makeDownloads.
  policy.waitTimeoutSeconds = 1;
  downloads->setResumePolicy(policy);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    server->clearLog();
    const auto chosen = dir / ("file" + std::to_string(++n));
    std::ofstream(chosen) << "older";
    choose(chosen);
    run(c.op, server->url(c.target));
    EXPECT_TRUE(fileText(chosen) == bodyPattern(c.size));
    // Offsets are predictable unless the connection is reset. A target with `every` but without
    // `close` counts as inexact too. "reset=200000" is thus compared as "bytes=N-", while
    // "every=250000&close=1" must show its exact offsets.
    const bool exact = c.target.find("reset") == std::string::npos &&
                       (c.target.find("every") == std::string::npos ||
                        c.target.find("close") != std::string::npos);
    // In the first case 1000000 bytes are cut after each 250000. Three cuts give retries from
    // 250000, 500000 and 750000, and the fourth request brings the rest. Where the server ignores
    // the range, the offset stays at 200000 because each answer begins the file again.
    EXPECT_EQ(rangesAsked(server->log(), exact), c.asked);
    EXPECT_EQ(downloads->registry().running(), 0u) << "none is left running";
    EXPECT_EQ(filesInDir().size(), static_cast<std::size_t>(n)) << "a partial file is left";
    // One dialog per download: the retries go on with the path already chosen and do not ask
    // again.
    EXPECT_EQ(net->windows.current()->asked.size(), static_cast<std::size_t>(n));
  }
}

TEST_F(DownloadFlowTest, TransfersThatNeverGetFurtherFailAfterTheFifthRetryWithItsReason) {
  const auto chosen = dir / "older.bin";
  struct Case {
    std::string target;
    std::string named;
    bool exact;  // a reset loses the bytes in flight, so later tries may get further
  };
  // Each answer breaks off at the same byte of the file, ranged or from the start.
  for (const Case& c : {Case{"/body?size=1000000&reset=200000&ranges=1&etag=a", "reset", false},
                        Case{"/body?size=600000&send=300000&ranges=1&etag=a", "300000", true},
                        Case{"/body?size=600000&send=300000", "300000", true}}) {
    SCOPED_TRACE(c.target);
    server->clearLog();
    net->log.lines.clear();
    std::ofstream(chosen) << "older";
    // Starts with an empty registry, so that the single entry checked at the end of the loop
    // belongs to this case.
    downloads = makeDownloads();
    choose(chosen);
    std::string message;
    try {
      downloads->saveObject(server->url(c.target));
    } catch (const DownloadFailed& e) {
      message = e.what();
    }
    // With send=300000 the first request brings 300000 bytes and no retry gets past that point, so
    // the five retries make six requests in all. After a reset a later try may keep a few more
    // bytes and count as a step forward, so six is only the lower bound there.
    if (c.exact)
      EXPECT_EQ(server->log().size(), 6u);
    else
      EXPECT_GE(server->log().size(), 6u);
    EXPECT_THAT(net->log.all(), ElementsAre(message));
    EXPECT_THAT(message, StartsWith("Download failed: "));
    EXPECT_THAT(message, HasSubstr(c.named));
    EXPECT_EQ(fileText(chosen), "older");
    EXPECT_THAT(filesInDir(), ElementsAre("older.bin"));
    const auto entries = downloads->registry().snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second.status, "Failed");
  }
}

// A try counts as progress only when it brings at least 1 MiB; and there is a last try.
TEST_F(DownloadFlowTest, ATrickleIsNoProgressAndNoTransferTriesMoreThanFiftyTimes) {
  const auto chosen = dir / "older.bin";
  struct Case {
    std::string target;
    std::size_t requests;
  };
  // The first case gains 4096 bytes a try, far below 1 MiB, so it ends like a stuck transfer after
  // 1 + 5 requests. The second gains 1048577 bytes, one more than 1 MiB, so each try counts as
  // progress. Fifty of them make 52428850 of 67108864 bytes, so the limit on tries ends it before
  // the file is complete.
  for (const Case& c : {Case{"/body?size=2097152&every=4096&close=1&ranges=1&etag=a", 6},
                        Case{"/body?size=67108864&every=1048577&close=1&ranges=1&etag=a", 50}}) {
    SCOPED_TRACE(c.target);
    server->clearLog();
    net->log.lines.clear();
    std::ofstream(chosen) << "older";
    choose(chosen);
    std::string message;
    try {
      downloads->saveObject(server->url(c.target));
    } catch (const DownloadFailed& e) {
      message = e.what();
    }
    EXPECT_EQ(server->log().size(), c.requests);
    EXPECT_THAT(message, StartsWith("Download failed: "));
    EXPECT_THAT(net->log.all(), ElementsAre(message));
    EXPECT_TRUE(fileText(chosen) == "older");
    EXPECT_THAT(filesInDir(), ElementsAre("older.bin"));
  }
}

TEST_F(DownloadFlowTest, ATryAnsweredWithAnErrorEndsTheTransferOrStartsOver) {
  const auto chosen = dir / "older.bin";
  struct Case {
    std::string then;  // the status of every answer after the first
    std::size_t requests;
  };
  // 416 and 412 say the file changed: each starts it over, as a try of its own.
  for (const Case& c : {Case{"500", 2}, Case{"404", 2}, Case{"416", 6}, Case{"412", 6}}) {
    SCOPED_TRACE(c.then);
    server->clearLog();
    std::ofstream(chosen) << "older";
    choose(chosen);
    std::string message;
    try {
      // The first answer breaks off after 200000 bytes, so `then` is met by the first retry.
      // Without that cut the transfer would finish before any error status was sent.
      downloads->saveObject(
          server->url("/body?size=600000&every=200000&cuts=1&ranges=1&etag=a&then=" + c.then));
    } catch (const DownloadFailed& e) {
      message = e.what();
    }
    EXPECT_THAT(message, StartsWith("Download failed: "));
    EXPECT_THAT(message, HasSubstr(c.then));
    // 500 and 404 end the transfer at the second request. 416 and 412 make it start over, and as
    // each new try gets the same status, the five retries are used up: 1 + 5 = 6.
    EXPECT_EQ(server->log().size(), c.requests);
    EXPECT_EQ(fileText(chosen), "older");
    EXPECT_THAT(filesInDir(), ElementsAre("older.bin"));
  }
}

TEST_F(DownloadFlowTest, TheEndOfTheProgramWakesATransferWaitingToReconnect) {
  ResumePolicy patient = downloads->resumePolicy();
  // A minute per wait keeps the transfer in its pause while the test looks at it. The 10 s given
  // to endTransfers are shorter than one wait, so it has to wake the transfer and cannot just
  // outlast it.
  patient.waits.assign(5, std::chrono::minutes(1));
  downloads->setResumePolicy(patient);
  const auto chosen = dir / "waiting.bin";
  choose(chosen);
  // Written by the transfer thread and read only after join, which orders the two accesses without
  // a lock.
  std::string failure;
  std::thread transfer([&] {
    try {
      downloads->saveObject(server->url("/body?size=600000&reset=200000&ranges=1&etag=a"));
    } catch (const DownloadFailed& e) {
      failure = e.what();
    }
  });
  // Polls for up to 1000 times 10 ms, about 10 s. Running out of time is not reported here but by
  // the checks of the status below.
  for (int i = 0; i < 1000; ++i) {
    const auto entries = downloads->registry().snapshot();
    if (!entries.empty() && entries[0].second.status == "Reconnecting...") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto entries = downloads->registry().snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second.status, "Reconnecting...");
  EXPECT_GT(entries[0].second.loaded_mb, 0.0) << "the entry keeps its bytes while it waits";
  EXPECT_TRUE(downloads->endTransfers(std::chrono::seconds(10)));
  transfer.join();
  EXPECT_THAT(failure, StartsWith("Download failed: "));
  // No file stood at the chosen path before, so an empty directory shows that the partial file was
  // removed and no unfinished file took its place.
  EXPECT_THAT(filesInDir(), IsEmpty());
}

TEST_F(DownloadFlowTest, AStopFromThePanelEndsATransferWaitingToReconnect) {
  ResumePolicy patient = downloads->resumePolicy();
  patient.waits.assign(5, std::chrono::minutes(1));
  downloads->setResumePolicy(patient);
  const auto chosen = dir / "waiting.bin";
  std::ofstream(chosen) << "older";
  choose(chosen);
  std::string failure;
  std::thread transfer([&] {
    try {
      downloads->saveObject(server->url("/body?size=600000&reset=200000&ranges=1&etag=a"));
    } catch (const DownloadFailed& e) {
      failure = e.what();
    }
  });
  // cancelDownload takes the entry's `key`, not the id that the snapshot lists beside it. The loop
  // picks it up only once the entry says "Reconnecting...", so the stop is sure to meet a waiting
  // transfer.
  std::string key;
  for (int i = 0; i < 1000 && key.empty(); ++i) {
    for (const auto& [id, entry] : downloads->registry().snapshot())
      if (entry.status == "Reconnecting...") key = entry.key;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(key.empty()) << "the transfer never waited to reconnect";
  const auto stopped = std::chrono::steady_clock::now();
  downloads->cancelDownload(key);
  transfer.join();
  // 30 s is half of the one-minute wait, so a stop that takes effect only when the wait runs out
  // fails here, while a slow machine still has plenty of room.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30))
      << "the stop waited for the end of the wait";
  // A stop by the user is reported in these words alone, without the "Download failed: " that
  // precedes the message when the program's end breaks off a transfer.
  EXPECT_EQ(failure, "Download cancelled by the user");
  EXPECT_EQ(fileText(chosen), "older");
  EXPECT_THAT(filesInDir(), ElementsAre("waiting.bin"));
}

TEST_F(DownloadFlowTest, CredentialsFollowRedirectsOnlyWithinTheOrigin) {
  const json credentials = {{"authToken", "tok"}, {"cookieHeader", "sid=42"}};
  struct Case {
    std::size_t finalListener;
    bool credentialsArrive;
  };
  // Both listeners share the host and differ in port, which is enough to make another origin.
  // Ending on listener 1 must drop the credentials, and ending on listener 0 must keep them.
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.finalListener);
    server->clearLog();
    const auto chosen = dir / ("echo" + std::to_string(c.finalListener));
    choose(chosen);
    // The inner URL is encoded because it is a value in the outer query. Three redirect codes and
    // the final /echo make the four requests expected below.
    const std::string url = server->url("/redirect?codes=302,301,303&to=" +
                                        encoded(server->url("/echo", c.finalListener)));
    downloads->savePostDownload(Json(archivePayload(url, credentials)));
    ASSERT_THAT(net->log.all(), IsEmpty());

    const auto log = server->log();
    ASSERT_EQ(log.size(), 4u);
    for (std::size_t i = 0; i < log.size(); ++i) {
      SCOPED_TRACE(i);
      json headers = json::object();
      for (const auto& pair : log[i]["headers"]) headers[pair[0].get<std::string>()] = pair[1];
      const bool last = i + 1 == log.size();
      // Requests 0 to 2 go through the redirects on listener 0, and only the last one may reach
      // another port.
      EXPECT_EQ(log[i]["port"], server->port(last ? c.finalListener : 0));
      // The first redirect, a 302, turns the POST into a GET. The body is gone from then on, so
      // Content-Type may appear on the first request only.
      EXPECT_EQ(log[i]["method"], i == 0 ? "POST" : "GET");
      EXPECT_EQ(headers.contains("Content-Type"), i == 0);
      EXPECT_EQ(headers["User-Agent"], "KVXDesktop/1.0");
      if (last && !c.credentialsArrive) {
        EXPECT_FALSE(headers.contains("Authorization"));
        EXPECT_FALSE(headers.contains("Cookie"));
      } else {
        EXPECT_EQ(headers["Authorization"], "Bearer tok");
        EXPECT_EQ(headers["Cookie"], "sid=42");
      }
    }
    EXPECT_EQ(json::parse(fileText(chosen))["target"], "/echo");
  }
}

TEST_F(DownloadFlowTest, CancelledDialogSendsNothing) {
  for (const Op op : {Op::Object, Op::Image, Op::Archive}) {
    choose(std::nullopt);
    run(op, server->url("/echo"));
  }
  // Of the three operations only the image save logs a cancelled dialog. None of them throws, or
  // the loop would have ended the test.
  EXPECT_THAT(net->log.all(), ElementsAre("Не выбран путь для сохранения изображения"));
  EXPECT_THAT(downloads->registry().snapshot(), IsEmpty());
  EXPECT_THAT(filesInDir(), IsEmpty());
  EXPECT_TRUE(server->log().empty());
}

TEST_F(DownloadFlowTest, CredentialWithLineBreakNeverLeaves) {
  // A line break ends a header line, so whatever follows it would go out as a header of its own.
  // Both a bare "\n" and "\r\n" have to be refused before a request is made.
  const std::vector<json> payloads = {
      {{"authToken", "se\ncret-token"}},
      {{"cookieHeader", "sid=se\r\ncret-cookie"}},
  };
  for (const auto& credential : payloads) {
    SCOPED_TRACE(credential.dump());
    net->log.lines.clear();
    choose(dir / "never.zip");
    EXPECT_THROW(
        downloads->savePostDownload(Json(archivePayload(server->url("/echo"), credential))),
        DownloadFailed);
    const auto lines = net->log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("ZIP error: "));
    // "cret" stands behind the break in both values, so this finds a leaked credential even if the
    // log were to show only its second half.
    EXPECT_THAT(lines[0], Not(HasSubstr("cret")));
  }
  EXPECT_TRUE(server->log().empty());
  EXPECT_THAT(filesInDir(), IsEmpty());
}

TEST_F(DownloadFlowTest, TwoDownloadsSideBySide) {
  const auto first = dir / "first.bin";
  const auto second = dir / "second.zip";
  choose(first);
  std::thread link(
      [&] { downloads->saveObject(server->url("/body?size=655360&pace=20&name=a.bin")); });
  // The link download has taken its dialog answer once its entry exists.
  for (int i = 0; i < 500 && downloads->registry().snapshot().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The fake window has one place for answers, so setting this path earlier could hand second.zip
  // to the link download.
  choose(second);
  std::thread archive([&] {
    downloads->savePostDownload(
        Json(archivePayload(server->url("/body?size=393216&pace=20"), {{"name", "b.zip"}})));
  });
  link.join();
  archive.join();

  EXPECT_TRUE(fileText(first) == bodyPattern(655360));
  EXPECT_TRUE(fileText(second) == bodyPattern(393216));
  EXPECT_THAT(net->log.all(), IsEmpty());
  EXPECT_EQ(downloads->registry().running(), 0u);
  const auto scripts = net->windows.current()->evaluated();
  // Both names must stand in one and the same script, which needs transfers that overlap. The
  // panel shows the chosen file names, not the "a.bin" and "b.zip" given in the requests.
  EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
    return s.find("first.bin") != std::string::npos && s.find("second.zip") != std::string::npos;
  })) << "no panel showed both downloads";
}

TEST_F(DownloadFlowTest, TheEndOfTheProgramCancelsTransfersAndDeletesTheirFiles) {
  const auto link = dir / "link.bin";
  const auto archive = dir / "archive.zip";
  std::ofstream(link) << "older link";
  std::ofstream(archive) << "older archive";
  // Each thread writes its own element, and both are read after the joins, so no lock is needed.
  std::vector<std::string> failures(2);
  // Both servers go silent mid-body, so each transfer waits in its read.
  choose(link);
  std::thread first([&] {
    try {
      downloads->saveObject(server->url("/body?size=1000000&stall=200000"));
    } catch (const DownloadFailed& e) {
      failures[0] = e.what();
    }
  });
  for (int i = 0; i < 500 && downloads->registry().snapshot().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  choose(archive);
  std::thread second([&] {
    try {
      downloads->savePostDownload(
          Json(archivePayload(server->url("/body?size=1000000&stall=300000"))));
    } catch (const DownloadFailed& e) {
      failures[1] = e.what();
    }
  });
  // Four files are the two older ones and a partial file for each transfer. Ending the transfers
  // before that would not show that partial files are deleted.
  for (int i = 0; i < 500 && filesInDir().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(filesInDir().size(), 4u) << "both partial files should be there";

  EXPECT_TRUE(downloads->endTransfers(std::chrono::seconds(10)));
  first.join();
  second.join();
  EXPECT_THAT(failures[0], StartsWith("Download failed: "));
  EXPECT_THAT(failures[1], StartsWith("ZIP error: cancelled error: "));
  EXPECT_EQ(fileText(link), "older link");
  EXPECT_EQ(fileText(archive), "older archive");
  EXPECT_THAT(filesInDir(), UnorderedElementsAre("link.bin", "archive.zip"));

  // Nothing new starts once the end has begun.
  choose(link);
  // The server would answer these ten bytes without trouble, so the HttpError comes from the
  // service, which stays closed after endTransfers.
  EXPECT_THROW(downloads->saveObject(server->url("/body?size=10")), HttpError);
}

}  // namespace
}  // namespace kvx
