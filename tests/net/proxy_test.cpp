// The libcurl client through real proxies (tinyproxy on 127.0.0.1): the server's answer
// behind a tunnel, a proxy's login asked once a run and again after a refusal, a proxy that
// refuses, and direct connections past the environment's proxy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "adapters/curl/curl_http_client.h"
#include "net/fault_server.h"
#include "support/memory_log.h"

extern char** environ;

namespace kvx {
// A namespace of its own: the net tests are also built as one unity source.
namespace proxy_test {
namespace {

using test::FaultServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// tinyproxy in the foreground with a configuration of its own; `extra` lines are added.
class Tinyproxy {
 public:
  explicit Tinyproxy(const std::string& extra) {
    dir_ = fs::temp_directory_path() / ("kvx-proxy-" + std::to_string(getpid()) + "-" +
                                        std::to_string(++count_));
    fs::create_directories(dir_);
    port_ = freePort();
    std::ofstream(dir_ / "tinyproxy.conf")
        << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\n"
        << "Allow 127.0.0.1\nLogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\n"
        << extra << "\n";
    const std::string conf = (dir_ / "tinyproxy.conf").string();
    std::vector<std::string> argv{"tinyproxy", "-d", "-c", conf};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawnp(&pid_, "tinyproxy", nullptr, nullptr, raw.data(), environ) != 0)
      throw std::runtime_error("cannot start tinyproxy");
    for (int i = 0; i < 200 && !accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!accepts(port_)) throw std::runtime_error("tinyproxy did not start");
  }
  ~Tinyproxy() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    fs::remove_all(dir_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The requests the proxy says it took ("CONNECT localhost:1234 HTTP/1.1", "GET http://...").
  std::vector<std::string> requests() const {
    std::ifstream in(dir_ / "tinyproxy.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (auto at = line.find("Request (file descriptor "); at != std::string::npos)
        out.push_back(line.substr(line.find("): ", at) + 3));
    return out;
  }

 private:
  static inline int count_ = 0;
  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

struct FixedProxy : ProxyResolver {
  std::string proxy;
  std::string proxyFor(const std::string&) override { return proxy; }
};

struct ScriptedLogins : ProxyLoginDialog {
  std::mutex mutex;
  std::vector<std::optional<Login>> answers;
  std::vector<std::string> asked;
  std::optional<Login> ask(const std::string& proxy, bool again) override {
    std::lock_guard lock(mutex);
    asked.push_back(proxy + (again ? " again" : ""));
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.waitTimeoutSeconds = 10;
  return request;
}

std::string body(HttpResponse& response) {
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = response.read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

class ProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new fs::path(fs::temp_directory_path() / ("kvx-proxy-tls-" + std::to_string(getpid())));
    fs::create_directories(*dir);
    const std::string d = dir->string();
    ASSERT_TRUE(test::makeLocalhostCertificates(d));
    https = new FaultServer(KVX_TEST_SERVER,
                            {"--tls", d + "/server.pem", d + "/server.key", "--listeners", "1"});
    http = new FaultServer(KVX_TEST_SERVER);
  }
  static void TearDownTestSuite() {
    delete https;
    delete http;
    fs::remove_all(*dir);
    delete dir;
  }

  static std::string secure(const std::string& target) {
    return https->origin(0, "https", "localhost") + target;
  }

  static inline fs::path* dir = nullptr;
  static inline FaultServer* https = nullptr;
  static inline FaultServer* http = nullptr;
  test::MemoryLog log;
};

TEST_F(ProxyTest, BehindATunnelTheServersAnswerIsTheAnswerAndTheProxyCarriesEveryRequest) {
  Tinyproxy proxy("");
  FixedProxy route;
  route.proxy = proxy.address();
  CurlHttpClient client((*dir / "ca.pem").string());
  client.useSystemProxies(&route, nullptr, &log);

  // The proxy's 200 to CONNECT is not the server's answer.
  EXPECT_EQ(client.send(get(secure("/status/404")))->status(), 404);
  auto secured = client.send(get(secure("/body?size=200000")));
  EXPECT_EQ(secured->status(), 200);
  EXPECT_TRUE(body(*secured) == test::bodyPattern(200000));
  auto plain = client.send(get(http->url("/body?size=1000")));
  EXPECT_EQ(body(*plain), test::bodyPattern(1000));

  const std::string tunnel = "CONNECT localhost:" + std::to_string(https->port()) + " HTTP/1.1";
  EXPECT_THAT(proxy.requests(),
              ElementsAre(tunnel, tunnel, "GET " + http->url("/body?size=1000") + " HTTP/1.1"));
  // Said once per host, without credentials.
  EXPECT_THAT(log.all(), ElementsAre("Proxy for localhost: " + proxy.address(),
                                     "Proxy for 127.0.0.1: " + proxy.address()));
}

TEST_F(ProxyTest, ALoginIsAskedOnceARunAgainAfterARefusalAndNeverLogged) {
  Tinyproxy proxy("BasicAuth kvx s3cret-pass");
  FixedProxy route;
  route.proxy = proxy.address();
  ScriptedLogins logins;
  logins.answers = {Login{"kvx", "wrong-pass"}, Login{"kvx", "s3cret-pass"}};
  CurlHttpClient client((*dir / "ca.pem").string());
  client.useSystemProxies(&route, &logins, &log);

  EXPECT_EQ(body(*client.send(get(secure("/body?size=10")))), test::bodyPattern(10));
  EXPECT_EQ(body(*client.send(get(http->url("/body?size=20")))), test::bodyPattern(20));
  EXPECT_EQ(body(*client.send(get(secure("/body?size=30")))), test::bodyPattern(30));
  EXPECT_THAT(logins.asked, ElementsAre(proxy.address(), proxy.address() + " again"));
  for (const auto& line : log.all()) EXPECT_THAT(line, ::testing::Not(HasSubstr("pass")));

  // Declined: the download fails, saying it was the proxy.
  ScriptedLogins none;
  CurlHttpClient declined((*dir / "ca.pem").string());
  declined.useSystemProxies(&route, &none, &log);
  for (const std::string& url : {secure("/body?size=10"), http->url("/body?size=10")}) {
    try {
      declined.send(get(url));
      ADD_FAILURE() << "no failure for " << url;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), "proxy");
      EXPECT_THAT(e.what(), HasSubstr("the proxy " + proxy.address() +
                                      " asks for a user name and password"));
    }
  }
}

TEST_F(ProxyTest, AProxyThatRefusesSaysSoAndADirectRouteIgnoresTheEnvironment) {
  Tinyproxy proxy("ConnectPort 1");  // tunnels only to port 1: every other one is refused
  FixedProxy route;
  route.proxy = proxy.address();
  CurlHttpClient client((*dir / "ca.pem").string());
  client.useSystemProxies(&route, nullptr, &log);
  try {
    client.send(get(secure("/body?size=10")));
    ADD_FAILURE() << "the refusal was not seen";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), "proxy");
    EXPECT_THAT(e.what(), HasSubstr("the proxy " + proxy.address() +
                                    " refused the connection with status 403"));
  }

  // The system says direct: the environment's (dead) proxy is not used.
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  FixedProxy direct;
  CurlHttpClient straight((*dir / "ca.pem").string());
  straight.useSystemProxies(&direct, nullptr, &log);
  EXPECT_EQ(straight.send(get(secure("/status/404")))->status(), 404);
  unsetenv("https_proxy");
  EXPECT_EQ(log.all().back(), "Proxy for localhost: direct");
}

}  // namespace
}  // namespace proxy_test
}  // namespace kvx
