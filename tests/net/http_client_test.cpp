// The libcurl client against the fault server on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "adapters/curl/curl_http_client.h"
#include "net/fault_server.h"

namespace kvx {
namespace {

using nlohmann::json;
using test::bodyPattern;
using test::FaultServer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kChunk = 65536;

struct Received {
  std::string bytes;
  std::vector<std::size_t> reads;  // the count of each read, the final 0 included
  std::optional<HttpError> error;
};

Received readAll(HttpResponse& response, std::size_t chunk = kChunk) {
  Received out;
  std::vector<char> buffer(chunk);
  try {
    while (true) {
      const std::size_t n = response.read(buffer.data(), chunk);
      out.reads.push_back(n);
      if (n == 0) break;
      out.bytes.append(buffer.data(), n);
    }
  } catch (const HttpError& e) {
    out.error = e;
  }
  return out;
}

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.waitTimeoutSeconds = 10;
  return request;
}

std::string kindOf(CurlHttpClient& client, const HttpRequest& request) {
  try {
    auto response = client.send(request);
    auto got = readAll(*response);
    return got.error ? got.error->kind() : "none";
  } catch (const HttpError& e) {
    return e.kind();
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new FaultServer(KVX_TEST_SERVER); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server); }
  static json echo(const HttpRequest& request) {
    auto response = client.send(request);
    EXPECT_EQ(response->status(), 200);
    return json::parse(readAll(*response).bytes);
  }

  static inline FaultServer* server = nullptr;
  static inline CurlHttpClient client{std::string()};
};

TEST_F(HttpClientTest, BodiesArriveByteExactInFullReads) {
  const std::vector<std::string> framings = {"", "&len=none", "&chunked=1000", "&chunked=70000",
                                             "&h=Content-Encoding:%20gzip"};
  for (const std::size_t size : {0, 1, 65536, 200001}) {
    for (const auto& framing : framings) {
      for (const std::size_t chunk : {kChunk, std::size_t{1000}}) {
        SCOPED_TRACE("size " + std::to_string(size) + framing + " read " + std::to_string(chunk));
        auto response =
            client.send(get(server->url("/body?size=" + std::to_string(size) + framing)));
        EXPECT_EQ(response->status(), 200);
        const auto got = readAll(*response, chunk);
        ASSERT_FALSE(got.error) << got.error->what();
        EXPECT_TRUE(got.bytes == bodyPattern(size));
        // Every read fills the buffer until the body runs out, then one empty read.
        for (std::size_t i = 0; i + 2 < got.reads.size(); ++i) ASSERT_EQ(got.reads[i], chunk);
        EXPECT_EQ(got.reads.back(), 0u);
        EXPECT_EQ(response->read(nullptr, 0), 0u);
      }
    }
  }
}

TEST_F(HttpClientTest, HeadersAreFoundWhateverTheirCase) {
  auto response =
      client.send(get(server->url("/body?size=5&h=X-Archive-Size:%2012&h=x-archive-size:%2099")));
  EXPECT_EQ(response->header("content-length"), "5");
  EXPECT_EQ(response->header("CONTENT-TYPE"), "application/octet-stream");
  EXPECT_EQ(response->header("X-ARCHIVE-SIZE"), "12");  // the first of that name
  EXPECT_EQ(response->header("X-File-Size"), std::nullopt);
}

TEST_F(HttpClientTest, BrokenBodiesFailAfterHandingOutWhatArrived) {
  struct Case {
    std::string query;
    std::size_t before;  // bytes the server sends before it breaks off
  };
  const std::vector<Case> cases = {
      {"size=1000&send=500", 500},                     // shorter than Content-Length
      {"size=300000&send=150000", 150000},             //   ... across chunks
      {"size=100000&chunked=1000&send=50000", 50000},  // chunked, no last chunk
      {"size=1000000&reset=200000", 200000},           // TCP reset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto response = client.send(get(server->url("/body?" + c.query)));
    const auto got = readAll(*response);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->kind(), "read") << got.error->what();
    EXPECT_LE(got.bytes.size(), c.before);
    EXPECT_TRUE(got.bytes == bodyPattern(got.bytes.size()));
  }
}

// A Content-Length that is not a decimal number never reaches the caller: libcurl
// refuses the answer before its head is complete.
TEST_F(HttpClientTest, ContentLengthThatIsNotANumberIsRefusedByCurl) {
  for (const std::string literal : {"abc", "-5", "%20"}) {
    SCOPED_TRACE(literal);
    EXPECT_EQ(kindOf(client, get(server->url("/body?size=10&len=" + literal))), "protocol");
  }
  auto response = client.send(get(server->url("/body?size=10&len=%2010%20")));
  EXPECT_EQ(response->header("Content-Length"), "10");
  EXPECT_EQ(readAll(*response).bytes, bodyPattern(10));
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswers) {
  for (const int code : {404, 500}) {
    auto response = client.send(get(server->url("/status/" + std::to_string(code))));
    EXPECT_EQ(response->status(), code);
    EXPECT_EQ(readAll(*response).bytes, "status " + std::to_string(code) + "\n");
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithTheirMethodRules) {
  struct Case {
    std::string codes;
    std::string method;
    std::string finalMethod;
    bool bodyKept;
  };
  const std::vector<Case> cases = {
      {"301,302,303,307,308", "GET", "GET", false},
      {"307,308", "POST", "POST", true},
      {"301", "POST", "GET", false},
      {"302", "POST", "GET", false},
      {"303", "POST", "GET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " through " + c.codes);
    auto request = get(server->url("/redirect?codes=" + c.codes + "&to=%2Fecho"));
    request.method = c.method;
    if (c.method == "POST") request.body = "a=1";
    const auto seen = echo(request);
    EXPECT_EQ(seen["method"], c.finalMethod);
    EXPECT_EQ(seen["target"], "/echo");
    EXPECT_EQ(seen["body"], c.bodyKept ? "a=1" : "");
  }
}

TEST_F(HttpClientTest, RedirectFailures) {
  EXPECT_EQ(kindOf(client, get(server->url("/loop"))), "redirect");
  EXPECT_EQ(kindOf(client, get(server->url("/redirect?codes=302&to=ftp%3A%2F%2F127.0.0.1%2Fx"))),
            "redirect");
}

TEST_F(HttpClientTest, UnfollowedRedirectIsTheAnswer) {
  auto request = get(server->url("/redirect?codes=307&to=%2Fecho"));
  request.followRedirects = false;
  auto response = client.send(request);
  EXPECT_EQ(response->status(), 307);
  EXPECT_EQ(response->header("location"), "/echo");
  EXPECT_EQ(readAll(*response).bytes, "moved\n");
}

// The login that a site's page was given goes with requests to that origin once the server
// asks; a wrong one ends in the server's 401, with or without a body; no other origin gets
// it, a redirect's neither.
TEST_F(HttpClientTest, SiteLoginsGoToTheirOriginOnlyWhenAsked) {
  CurlHttpClient own{std::string()};
  own.keepSiteLogin(server->origin(0), Login{"kvx", "wiki-pass"});
  const std::string other = server->url("/login?pass=wiki-pass", 1);
  struct Case {
    std::string what;
    std::string url;
    int status;
    std::string body;
  } cases[] = {
      {"the right login", server->url("/login?pass=wiki-pass"), 200, "welcome\n"},
      {"a wrong one", server->url("/login?pass=other"), 401, "who are you\n"},
      {"a wrong one, no body", server->url("/login?pass=other&nobody=1"), 401, ""},
      {"another origin", other, 401, "who are you\n"},
      {"a redirect to another origin",
       server->url("/redirect?codes=302&to=" + other.substr(0, other.find('?')) +
                   "%3Fpass%3Dwiki-pass"),
       401, "who are you\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server->clearLog();
    auto response = own.send(get(c.url));
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(readAll(*response).bytes, c.body);
    const auto log = server->log();
    ASSERT_FALSE(log.empty());
    for (std::size_t i = 0; i < log.size(); ++i) {
      bool sent = false;
      for (const auto& header : log[i]["headers"]) sent = sent || header[0] == "Authorization";
      // Not before the server asks, and never to the second listener.
      EXPECT_FALSE(sent && (i == 0 || log[i]["port"] == server->port(1))) << log[i].dump();
    }
  }
  // Without a kept login the 401 is the answer at once.
  auto response = client.send(get(server->url("/login?pass=wiki-pass")));
  EXPECT_EQ(response->status(), 401);
}

TEST_F(HttpClientTest, StalledServerTimesOut) {
  auto request = get(server->url("/body?size=100000&stall=head"));
  request.waitTimeoutSeconds = 2;
  try {
    client.send(request);
    ADD_FAILURE() << "no time-out before the head";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), "timeout") << e.what();
  }

  request.url = server->url("/body?size=100000&stall=70000");
  auto response = client.send(request);
  const auto got = readAll(*response);
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind(), "timeout") << got.error->what();
  EXPECT_TRUE(got.bytes == bodyPattern(70000));
}

TEST_F(HttpClientTest, RequestCarriesOnlyItsOwnHeaders) {
  const auto plain = echo(get(server->url("/echo")));
  EXPECT_EQ(plain["headers"],
            json::parse(R"([["Host", "127.0.0.1:)" + std::to_string(server->port()) + R"("]])"));

  HttpRequest post = get(server->url("/echo"));
  post.method = "POST";
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept", "application/zip,application/octet-stream,*/*"},
                  {"User-Agent", "KVXDesktop/1.0"},
                  {"Authorization", "Bearer t0k3n"},
                  {"X-Empty", ""},
                  {"Cookie", "a=1; b=2"}};
  // Over 1 MiB, where libcurl would otherwise ask for 100-continue; with NUL and 0xFF.
  post.body = std::string("a=1&\0\xff", 6) + std::string(1100000, 'x');
  const auto seen = echo(post);
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_TRUE(seen["body"] == json(std::string("a=1&\0\xc3\xbf", 7) + std::string(1100000, 'x')));
  json expected = json::array();
  expected.push_back({"Host", "127.0.0.1:" + std::to_string(server->port())});
  for (const auto& [name, value] : post.headers) expected.push_back({name, value});
  expected.push_back({"Content-Length", std::to_string(post.body->size())});
  EXPECT_EQ(seen["headers"], expected);
}

TEST_F(HttpClientTest, BadHeadersAndAddressesAreRefusedBeforeAnythingIsSent) {
  server->clearLog();
  const std::vector<std::pair<std::string, std::string>> badHeaders = {
      {"Authorization", "Bearer abc\r\nX-Injected: 1"},
      {"Cookie", "a=1\nb=2"},
      {"Cookie", std::string("a\0b", 3)},
      {"Bad Name", "x"},
      {"Bad:Name", "x"},
  };
  for (const auto& header : badHeaders) {
    auto request = get(server->url("/echo"));
    request.headers = {header};
    try {
      client.send(request);
      ADD_FAILURE() << "sent " << header.first;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), "header");
      EXPECT_THAT(e.what(), Not(HasSubstr("abc")));
    }
  }

  const std::vector<std::pair<std::string, std::string>> badAddresses = {
      {"ftp://127.0.0.1:" + std::to_string(server->port()) + "/x", "scheme"},
      {"file:///etc/passwd", "scheme"},
      {"javascript:alert(1)", "scheme"},
      {"/body?size=1", "url"},
      {"127.0.0.1:" + std::to_string(server->port()) + "/body", "url"},
      {"http://[::1/x", "url"},
      {"data:text/plain;base64", "url"},
      {"data:;base64,A", "url"},
      {"data:;base64,ab*d", "url"},
  };
  for (const auto& [url, kind] : badAddresses) {
    SCOPED_TRACE(url);
    EXPECT_EQ(kindOf(client, get(url)), kind);
  }
  EXPECT_TRUE(server->log().empty());
}

TEST_F(HttpClientTest, ErrorMessagesShowNoCredentialsOfTheAddress) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int closedPort = ntohs(address.sin_port);
  close(listener);

  try {
    client.send(
        get("http://user:s3cret@127.0.0.1:" + std::to_string(closedPort) + "/file?sig=q7x#frag"));
    ADD_FAILURE() << "connected to a closed port";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), "connect");
    EXPECT_THAT(e.what(), HasSubstr("127.0.0.1:" + std::to_string(closedPort) + "/file"));
    EXPECT_THAT(e.what(), Not(HasSubstr("s3cret")));
    EXPECT_THAT(e.what(), Not(HasSubstr("user")));
    EXPECT_THAT(e.what(), Not(HasSubstr("q7x")));
  }
}

TEST_F(HttpClientTest, DataAddressesAreDecodedHere) {
  struct Case {
    std::string url;
    std::string bytes;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"data:,Hello%2C%20World", "Hello, World", "text/plain;charset=US-ASCII"},
      {"DATA:text/html,%3Cb%3E", "<b>", "text/html"},
      {"data:;charset=utf-8,%C3%A9", "\xc3\xa9", "text/plain;charset=utf-8"},
      {"data:image/png;base64,iVBORw0KGgo=", "\x89PNG\r\n\x1a\n", "image/png"},
      {"data:;BASE64,SGVs%62G8", "Hello", "text/plain;charset=US-ASCII"},  // no padding
      {"data:application/octet-stream;base64,AP8%3D", std::string("\0\xff", 2),
       "application/octet-stream"},
      {"data:,100%25%zz#frag", "100%%zz", "text/plain;charset=US-ASCII"},
      {"data:,", "", "text/plain;charset=US-ASCII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = client.send(get(c.url));
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->header("content-type"), c.type);
    EXPECT_EQ(response->header("Content-Length"), std::to_string(c.bytes.size()));
    EXPECT_EQ(readAll(*response, 3).bytes, c.bytes);
  }
}

// A CA and a server certificate for "localhost" only, made with the openssl command.
class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                    ("kvx-tls-" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir);
    const std::string d = dir->string();
    ASSERT_TRUE(test::makeLocalhostCertificates(d));
    server = new FaultServer(KVX_TEST_SERVER,
                             {"--tls", d + "/server.pem", d + "/server.key", "--listeners", "1"});
  }
  static void TearDownTestSuite() {
    delete server;
    std::filesystem::remove_all(*dir);
    delete dir;
  }
  static std::string address(const std::string& host, const std::string& target) {
    return server->origin(0, "https", host) + target;
  }

  static inline std::filesystem::path* dir = nullptr;
  static inline FaultServer* server = nullptr;
};

TEST_F(HttpsTest, CertificatesAreVerifiedAgainstSystemAndExtraRoots) {
  CurlHttpClient systemOnly;
  CurlHttpClient withCa((*dir / "ca.pem").string());
  CurlHttpClient missingCa((*dir / "absent.pem").string());

  EXPECT_EQ(kindOf(systemOnly, get(address("localhost", "/body?size=10"))), "tls");
  EXPECT_EQ(kindOf(missingCa, get(address("localhost", "/body?size=10"))), "tls");
  EXPECT_EQ(kindOf(withCa, get(address("127.0.0.1", "/body?size=10"))), "tls");  // wrong host

  auto response = withCa.send(get(address("localhost", "/body?size=100000")));
  EXPECT_EQ(response->status(), 200);
  EXPECT_TRUE(readAll(*response).bytes == bodyPattern(100000));
}

}  // namespace
}  // namespace kvx
