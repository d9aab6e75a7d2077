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

#include "bridge/api.h"
#include "downloads/transfer.h"
#include "net/fault_server.h"
#include "platform/curl/curl_http_client.h"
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

// The fakes of the unit tests with the real client in place of the fake one.
struct NetPlatform {
  test::FakeWindowSystem windows;
  test::FakeScreen screen;
  test::FakeClipboard clipboard;
  test::FakeBrowser browser;
  test::FakeNotifier notifier;
  test::FakeImageLibrary images;
  test::FakeTrayFacility tray;
  CurlHttpClient http;
  test::MemoryLog log;
  Platform platform{windows, screen, clipboard, browser, notifier, images, tray, http, log};

  NetPlatform() {
    WindowOptions main;
    main.title = "KVX";
    windows.createWindow(main);
  }
};

enum class Op { Object, Image, Archive };

std::string encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new FaultServer(KVX_TEST_SERVER); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server);
    dir = fs::temp_directory_path() /
          ("kvx-flow-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    server->clearLog();
    net = std::make_unique<NetPlatform>();
    api = std::make_unique<Api>(net->platform);
  }

  void TearDown() override {
    api.reset();
    net.reset();
    fs::remove_all(dir);
  }

  void choose(std::optional<fs::path> path) {
    net->windows.current()->answerDialog(path ? std::optional(path->string()) : std::nullopt);
  }

  static std::string archivePayload(const std::string& url, const json& extra = json::object()) {
    json payload = {{"url", url}, {"fields", {{"a", "1"}}}, {"name", "a.zip"}};
    payload.update(extra);
    return payload.dump();
  }

  void run(Op op, const std::string& url) {
    switch (op) {
      case Op::Object:
        api->saveObject(url);
        break;
      case Op::Image:
        api->saveImage(url);
        break;
      case Op::Archive:
        api->savePostDownload(Json(archivePayload(url)));
        break;
    }
  }

  std::vector<std::string> filesInDir() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
  }

  static inline FaultServer* server = nullptr;
  fs::path dir;
  std::unique_ptr<NetPlatform> net;
  std::unique_ptr<Api> api;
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
      // libcurl reads "5abc" as 5 bytes; the archive sees no size in it and carries on.
      {Op::Archive, "/body?size=10&len=5abc", 5},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto chosen = dir / ("file" + std::to_string(++n));
    choose(chosen);
    run(c.op, server->url(c.target));
    EXPECT_TRUE(fileText(chosen) == bodyPattern(c.size));
    // Saved downloads stay on the panel a while; none is left running.
    EXPECT_EQ(api->downloadManager.running(), 0u);
    if (c.op == Op::Image)
      EXPECT_THAT(net->log.all(), ElementsAre("Изображение сохранено в " + chosen.string()));
    else
      EXPECT_THAT(net->log.all(), IsEmpty());
    net->log.lines.clear();
  }
  EXPECT_EQ(filesInDir().size(), cases.size());
}

TEST_F(DownloadFlowTest, FailuresLeaveTheOlderFileAndLogOneLine) {
  struct Case {
    Op op;
    std::string target;
    std::string named;  // a text the log line must carry
  };
  const std::vector<Case> cases = {
      {Op::Object, "/body?size=10&len=abc", "Content-Length"},  // refused by libcurl
      {Op::Object, "/body?size=10&len=5abc", "Content-Length"},
      {Op::Object, "/body?size=300000&send=150000", "read"},
      {Op::Object, "/body?size=1000000&reset=200000", "reset"},
      {Op::Object, "/status/404", "404"},
      {Op::Object, "/status/500", "500"},
      {Op::Image, "/status/404", ""},
      {Op::Image, "/body?size=1000000&reset=200000", ""},
      {Op::Archive, "/body?size=10&len=abc", "Content-Length"},  // refused by libcurl
      {Op::Archive, "/body?size=300000&reset=100000", "reset"},
      {Op::Archive, "/status/500", "500"},
      {Op::Archive, "/redirect?codes=307&to=%2Fecho", "307"},
  };
  const auto chosen = dir / "older.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::ofstream(chosen) << "older";
    net->log.lines.clear();
    api = std::make_unique<Api>(net->platform);
    choose(chosen);
    if (c.op == Op::Image) {
      EXPECT_ANY_THROW(run(c.op, server->url(c.target)));
      EXPECT_THAT(net->log.all(), IsEmpty());
    } else {
      std::string message;
      try {
        run(c.op, server->url(c.target));
      } catch (const DownloadFailed& e) {
        message = e.what();
      }
      const auto lines = net->log.all();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(message, lines[0]);  // the page call fails with the log line
      EXPECT_THAT(lines[0], StartsWith(c.op == Op::Object ? "Download failed: " : "ZIP error: "));
      EXPECT_THAT(lines[0], HasSubstr(c.named));
      const auto entries = api->downloadManager.snapshot();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].second.status, "Failed");
    }
    EXPECT_EQ(fileText(chosen), "older");
    EXPECT_THAT(filesInDir(), ElementsAre("older.bin"));
  }
}

TEST_F(DownloadFlowTest, CredentialsFollowRedirectsOnlyWithinTheOrigin) {
  const json credentials = {{"authToken", "tok"}, {"cookieHeader", "sid=42"}};
  struct Case {
    std::size_t finalListener;
    bool credentialsArrive;
  };
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    SCOPED_TRACE(c.finalListener);
    server->clearLog();
    const auto chosen = dir / ("echo" + std::to_string(c.finalListener));
    choose(chosen);
    const std::string url = server->url("/redirect?codes=302,301,303&to=" +
                                        encoded(server->url("/echo", c.finalListener)));
    api->savePostDownload(Json(archivePayload(url, credentials)));
    ASSERT_THAT(net->log.all(), IsEmpty());

    const auto log = server->log();
    ASSERT_EQ(log.size(), 4u);
    for (std::size_t i = 0; i < log.size(); ++i) {
      SCOPED_TRACE(i);
      json headers = json::object();
      for (const auto& pair : log[i]["headers"]) headers[pair[0].get<std::string>()] = pair[1];
      const bool last = i + 1 == log.size();
      EXPECT_EQ(log[i]["port"], server->port(last ? c.finalListener : 0));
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
  EXPECT_THAT(net->log.all(), ElementsAre("Не выбран путь для сохранения изображения"));
  EXPECT_THAT(api->downloadManager.snapshot(), IsEmpty());
  EXPECT_THAT(filesInDir(), IsEmpty());
  EXPECT_TRUE(server->log().empty());
}

TEST_F(DownloadFlowTest, CredentialWithLineBreakNeverLeaves) {
  const std::vector<json> payloads = {
      {{"authToken", "se\ncret-token"}},
      {{"cookieHeader", "sid=se\r\ncret-cookie"}},
  };
  for (const auto& credential : payloads) {
    SCOPED_TRACE(credential.dump());
    net->log.lines.clear();
    choose(dir / "never.zip");
    EXPECT_THROW(api->savePostDownload(Json(archivePayload(server->url("/echo"), credential))),
                 DownloadFailed);
    const auto lines = net->log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("ZIP error: "));
    EXPECT_THAT(lines[0], Not(HasSubstr("cret")));
  }
  EXPECT_TRUE(server->log().empty());
  EXPECT_THAT(filesInDir(), IsEmpty());
}

TEST_F(DownloadFlowTest, TwoDownloadsSideBySide) {
  const auto first = dir / "first.bin";
  const auto second = dir / "second.zip";
  choose(first);
  std::thread link([&] { api->saveObject(server->url("/body?size=655360&pace=20&name=a.bin")); });
  // The link download has taken its dialog answer once its entry exists.
  for (int i = 0; i < 500 && api->downloadManager.snapshot().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  choose(second);
  std::thread archive([&] {
    api->savePostDownload(
        Json(archivePayload(server->url("/body?size=393216&pace=20"), {{"name", "b.zip"}})));
  });
  link.join();
  archive.join();

  EXPECT_TRUE(fileText(first) == bodyPattern(655360));
  EXPECT_TRUE(fileText(second) == bodyPattern(393216));
  EXPECT_THAT(net->log.all(), IsEmpty());
  EXPECT_EQ(api->downloadManager.running(), 0u);
  const auto scripts = net->windows.current()->evaluated();
  EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
    return s.find("first.bin") != std::string::npos && s.find("second.zip") != std::string::npos;
  })) << "no panel showed both downloads";
}

TEST_F(DownloadFlowTest, TheEndOfTheProgramCancelsTransfersAndDeletesTheirFiles) {
  const auto link = dir / "link.bin";
  const auto archive = dir / "archive.zip";
  std::ofstream(link) << "older link";
  std::ofstream(archive) << "older archive";
  std::vector<std::string> failures(2);
  // Both servers go silent mid-body, so each transfer waits in its read.
  choose(link);
  std::thread first([&] {
    try {
      api->saveObject(server->url("/body?size=1000000&stall=200000"));
    } catch (const DownloadFailed& e) {
      failures[0] = e.what();
    }
  });
  for (int i = 0; i < 500 && api->downloadManager.snapshot().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  choose(archive);
  std::thread second([&] {
    try {
      api->savePostDownload(Json(archivePayload(server->url("/body?size=1000000&stall=300000"))));
    } catch (const DownloadFailed& e) {
      failures[1] = e.what();
    }
  });
  for (int i = 0; i < 500 && filesInDir().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(filesInDir().size(), 4u) << "both partial files should be there";

  EXPECT_TRUE(api->endTransfers(std::chrono::seconds(10)));
  first.join();
  second.join();
  EXPECT_THAT(failures[0], StartsWith("Download failed: "));
  EXPECT_THAT(failures[1], StartsWith("ZIP error: cancelled error: "));
  EXPECT_EQ(fileText(link), "older link");
  EXPECT_EQ(fileText(archive), "older archive");
  EXPECT_THAT(filesInDir(), UnorderedElementsAre("link.bin", "archive.zip"));

  // Nothing new starts once the end has begun.
  choose(link);
  EXPECT_THROW(api->saveObject(server->url("/body?size=10")), HttpError);
}

}  // namespace
}  // namespace kvx
