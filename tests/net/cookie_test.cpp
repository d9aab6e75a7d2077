// The engine's cookies on the program's own downloads, with the real HTTP client against the
// fault server: which address gets which cookie (libcurl's cookie engine matches them), on
// redirects and further tries too, and the lines that client loads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/curl/curl_cookies.h"
#include "adapters/curl/curl_http_client.h"
#include "downloads/downloads_service.h"
#include "net/fault_server.h"
#include "support/fake_platform.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using test::FaultServer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kFuture = 4'102'444'800;  // 2100-01-01
constexpr std::int64_t kPast = 946'684'800;      // 2000-01-01

Cookie cookie(std::string name, std::string domain, bool hostOnly = true, std::string path = "/") {
  Cookie c;
  c.name = name;
  c.value = "v-" + name;
  c.domain = std::move(domain);
  c.hostOnly = hostOnly;
  c.path = std::move(path);
  return c;
}

// The cookies of one Cookie header, sorted: cookies of one path length may come in any order.
std::vector<std::string> sorted(const std::string& header) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < header.size();) {
    const auto end = std::min(header.find("; ", start), header.size());
    out.push_back(header.substr(start, end - start));
    start = end + 2;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The Cookie header of each request the server heard, in order ("" for none).
std::vector<std::string> cookieHeaders(FaultServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.log()) {
    std::string value;
    for (const auto& header : request["headers"])
      if (header[0] == "Cookie") value = header[1];
    out.push_back(value);
  }
  return out;
}

TEST(CookieLines, TheNetscapeFormThatLibcurlLoads) {
  Cookie host = cookie("sid", "kvx.example");
  Cookie domain = cookie("pref", "kvx.example", false, "/app");
  domain.secure = true;
  domain.httpOnly = true;
  domain.expires = kFuture;
  Cookie empty = cookie("blank", "kvx.example");
  empty.value = "";
  EXPECT_EQ(curl::cookieFileLine(host), "kvx.example\tFALSE\t/\tFALSE\t0\tsid\tv-sid");
  EXPECT_EQ(curl::cookieFileLine(domain),
            "#HttpOnly_.kvx.example\tTRUE\t/app\tTRUE\t4102444800\tpref\tv-pref");
  EXPECT_EQ(curl::cookieFileLine(empty), "kvx.example\tFALSE\t/\tFALSE\t0\tblank\t");
  // What the form cannot carry is left out rather than sent wrong.
  for (auto bad : {std::string("a\tb"), std::string("a\nb"), std::string("a\rb")}) {
    Cookie c = cookie("x", "kvx.example");
    c.value = bad;
    EXPECT_EQ(curl::cookieFileLine(c), std::nullopt);
  }
  EXPECT_EQ(curl::cookieFileLine(cookie("", "kvx.example")), std::nullopt);
}

// libcurl resolves every name under "localhost" to the loopback address itself, so names
// of several hosts and their subdomains reach the one server.
TEST(CookieMatching, EachAddressGetsTheCookiesThatMatchItAsRfc6265Says) {
  FaultServer server(KVX_TEST_SERVER, {"--listeners", "1"});
  std::vector<Cookie> jar = {
      cookie("host", "kvx.localhost"),
      cookie("dom", "kvx.localhost", false),
      cookie("app", "kvx.localhost", true, "/app"),
      cookie("sec", "kvx.localhost"),
      cookie("old", "kvx.localhost"),
      cookie("live", "kvx.localhost"),
      cookie("only", "kvx.localhost"),
      cookie("other", "other.localhost"),
      cookie("ip", "127.0.0.1"),
  };
  jar[3].secure = true;
  jar[4].expires = kPast;
  jar[5].expires = kFuture;
  jar[6].httpOnly = true;
  struct Case {
    const char* what;
    std::string host;
    std::string target;
    std::string expected;  // the Cookie header
  };
  const std::vector<Case> cases = {
      {"host-only, domain, unexpired and HttpOnly; not Secure over http, not expired",
       "kvx.localhost", "/echo", "host=v-host; dom=v-dom; live=v-live; only=v-only"},
      {"a subdomain gets the domain cookie only", "files.kvx.localhost", "/echo", "dom=v-dom"},
      {"the path and below it", "kvx.localhost", "/app/list",
       "app=v-app; host=v-host; dom=v-dom; live=v-live; only=v-only"},
      {"a path that merely begins alike is another", "kvx.localhost", "/application",
       "host=v-host; dom=v-dom; live=v-live; only=v-only"},
      {"a name that merely ends alike is another host", "notkvx.localhost", "/echo", ""},
      {"another host", "other.localhost", "/echo", "other=v-other"},
      {"an address", "127.0.0.1", "/echo", "ip=v-ip"},
  };
  CurlHttpClient http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearLog();
    HttpRequest request;
    request.url = server.origin(0, "http", c.host) + c.target;
    request.cookies = [&jar] { return jar; };
    http.send(request);
    const auto heard = cookieHeaders(server);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(sorted(heard[0]), sorted(c.expected));
    // The cookie of the longer path comes first.
    if (c.expected.starts_with("app=")) {
      EXPECT_TRUE(heard[0].starts_with("app=")) << heard[0];
    }
  }
}

// The engine's store as a test drives it.
class FakeCookieSource : public CookieSource {
 public:
  void setObserver(CookieObserver* observer) override { this->observer = observer; }
  CookieObserver* observer = nullptr;
};

class CookieSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new FaultServer(KVX_TEST_SERVER, {"--hosts", "127.0.0.1,127.0.0.2"});
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kvx-cookies-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    server->clearLog();
    net.platform.cookies = &cookies;
    downloads = std::make_unique<DownloadsService>(net.platform);
    ResumePolicy policy;
    policy.waits.assign(5, std::chrono::milliseconds(1));
    downloads->setResumePolicy(policy);
    ASSERT_TRUE(cookies.observer);
    Cookie sid = cookie("sid", "127.0.0.1");
    sid.value = "s3cret-session";
    sid.httpOnly = true;
    cookies.observer->added(sid);
    cookies.observer->added(cookie("there", "127.0.0.2"));
  }

  void TearDown() override {
    downloads.reset();
    EXPECT_EQ(cookies.observer, nullptr);
    fs::remove_all(dir);
  }

  void choose(const fs::path& path) { net.windows.current()->answerDialog(path.string()); }

  FakeCookieSource cookies;  // outlives the platform's services
  test::FakePlatformWith<CurlHttpClient> net;
  std::unique_ptr<DownloadsService> downloads;
  fs::path dir;
  static FaultServer* server;
};

FaultServer* CookieSessionTest::server = nullptr;

TEST_F(CookieSessionTest, LinksAndImagesCarryTheSessionButARedirectToAnotherHostDoesNot) {
  const std::string elsewhere = server->origin(1, "http", "127.0.0.2") + "/body?size=1000";
  const std::string url = server->url("/redirect?codes=302&to=" + elsewhere);
  for (const bool image : {false, true}) {
    SCOPED_TRACE(image ? "saveImage" : "saveObject");
    server->clearLog();
    choose(dir / (image ? "image.bin" : "object.bin"));
    if (image)
      downloads->saveImage(url);
    else
      downloads->saveObject(url);
    EXPECT_TRUE(fs::exists(dir / (image ? "image.bin" : "object.bin")));
    // The first host gets its own session cookie; the second gets its own cookie only.
    EXPECT_EQ(cookieHeaders(*server),
              (std::vector<std::string>{"sid=s3cret-session", "there=v-there"}));
  }
  for (const auto& line : net.log.all()) EXPECT_THAT(line, Not(HasSubstr("s3cret")));
}

TEST_F(CookieSessionTest, EveryFurtherTryOfABrokenDownloadSendsTheCookiesOfItsTime) {
  choose(dir / "resumed.bin");
  downloads->saveObject(server->url("/body?size=600000&reset=200000&cuts=1&ranges=1&etag=a"));
  EXPECT_EQ(cookieHeaders(*server),
            (std::vector<std::string>{"sid=s3cret-session", "sid=s3cret-session"}));

  // A session that the page has renewed meanwhile, or ended.
  server->clearLog();
  Cookie renewed = cookie("sid", "127.0.0.1");
  renewed.value = "renewed";
  cookies.observer->added(renewed);
  choose(dir / "renewed.bin");
  downloads->saveObject(server->url("/body?size=10"));
  cookies.observer->removed(renewed);
  choose(dir / "ended.bin");
  downloads->saveObject(server->url("/body?size=10"));
  EXPECT_EQ(cookieHeaders(*server), (std::vector<std::string>{"sid=renewed", ""}));
}

}  // namespace
}  // namespace kvx
