#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string_view>

#include "base/url.h"
#include "downloads/download_id.h"
#include "downloads/download_lifecycle.h"
#include "downloads/downloads_service.h"
#include "downloads/http_answer.h"
#include "downloads/panel_script.h"
#include "support/drawn_state.h"
#include "support/fake_platform.h"
#include "support/painted.h"
#include "support/utf8_paths.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::paintedInOrder;
using kvx::test::ScriptedResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The shape is compared position by position: "x" takes a lower-case hex digit, "v" takes one of
// 8, 9, a or b (the variant bits), and "-" and "4" must match themselves. The size assertion comes
// first because the loop indexes the id by the length of the shape.
TEST(DownloadIdTest, RandomVersionFourUuidInCanonicalForm) {
  // Checked by hand: <regex> trips a false -Wmaybe-uninitialized under ASan, and gtest's
  // own expressions have no brackets on Windows.
  auto first = newDownloadId();
  const std::string shape = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
  ASSERT_EQ(first.size(), shape.size()) << first;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = first[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    const bool fits = shape[i] == 'x'   ? hex
                      : shape[i] == 'v' ? std::string_view("89ab").find(c) != std::string_view::npos
                                        : c == shape[i];
    EXPECT_TRUE(fits) << first << " at " << i;
  }
  // Two ids in a row must differ, so a generator that returned a constant of the right shape would
  // still fail here.
  EXPECT_NE(first, newDownloadId());
}

// Surrounding white space and one sign are accepted, but the rest must be digits to the end, so
// "12abc" and "1.0" give nullopt rather than a partial value. The two limits of int64 parse, and
// one past the maximum, 9223372036854775808, gives nullopt instead of wrapping round or being
// clamped.
TEST(SizeTextTest, WholeDecimalWithSignAndSpace) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {" \t+42 \r\n", 42},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"12abc", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

// The input is UTF-8 and the output has one byte per character: C3 A9 becomes E9 and C3 BF becomes
// FF, the last character that fits, while a tab passes. Refused are line breaks, other control
// characters including 7F and U+0085, characters from U+0100 up, an encoded surrogate and a byte
// that is not UTF-8.
TEST(HeaderValueTest, Latin1BytesOrRefusalThatDoesNotQuoteTheValue) {
  EXPECT_EQ(headerValue("Bearer a.b-c", "Authorization"), "Bearer a.b-c");
  EXPECT_EQ(headerValue("k=\xC3\xA9\xC3\xBF\t1", "Cookie"), "k=\xE9\xFF\t1");
  for (const char* bad :
       {"SECRET\nX: 1", "SECRET\r", "SECRET\x01", "SECRET\x7F", "SECRET\xC2\x85", "SECRET\xC4\x80",
        "SECRET\xE2\x82\xAC", "SECRET\xED\xA0\x80", "SECRET\xFF"}) {
    try {
      headerValue(bad, "Cookie");
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      // The message has to name the header but not repeat the value, since the service puts such
      // messages into its log line and the values are credentials.
      EXPECT_THAT(e.what(), AllOf(HasSubstr("Cookie"), Not(HasSubstr("SECRET"))));
    }
  }
}

// Resolution works on the base's path without its query: from /d/x?q=1 the reference "../y" gives
// /y, while "?k=1" keeps /d/x and replaces only the query. A base that can't be parsed gives
// nullopt.
TEST(RedirectAddressTest, ResolutionAndOrigins) {
  EXPECT_EQ(resolveReference("https://a.test/d/x?q=1", "../y"), "https://a.test/y");
  EXPECT_EQ(resolveReference("https://a.test/d/x", "//b.test/z"), "https://b.test/z");
  EXPECT_EQ(resolveReference("https://a.test/d/x", "?k=1"), "https://a.test/d/x?k=1");
  EXPECT_EQ(resolveReference("https://a.test/d/x", "/a b"), "https://a.test/a%20b");
  EXPECT_EQ(resolveReference("https://a.test/d/x", "http://c.test:81/"), "http://c.test:81/");
  EXPECT_EQ(resolveReference("not an address", "/x"), std::nullopt);

  EXPECT_TRUE(sameOrigin("https://a.test/x", "https://A.TEST:443/y?z"));
  EXPECT_TRUE(sameOrigin("http://a.test:8080/", "http://a.test:8080/b"));
  EXPECT_FALSE(sameOrigin("https://a.test/", "http://a.test/"));
  EXPECT_FALSE(sameOrigin("https://a.test/", "https://a.test:8443/"));
  EXPECT_FALSE(sameOrigin("https://a.test/", "https://b.test/"));
  // An address that can't be parsed shares no origin, which puts it on the side where credentials
  // are dropped.
  EXPECT_FALSE(sameOrigin("https://a.test/", "nonsense"));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DownloadEntry entry(const char* name, std::int64_t percent, double loaded, double total,
                    const char* status) {
  const DownloadState state = kvx::test::stateShowing(status);
  return DownloadEntry{name, percent, loaded, total, status, state, "key", isRunning(state), {}};
}
std::string panel(const DownloadEntry& e) { return panelScript({{"id", e}}); }

const char* kZip = "https://a.test/zip";

// One scripted answer per address.
struct Server {
  std::map<std::string, std::function<std::unique_ptr<ScriptedResponse>()>> routes;
  // The lambda copies its arguments and builds a new response per call, so an address can be
  // requested repeatedly, as the redirect loop case does. Routing the same address again replaces
  // the earlier answer.
  void route(const std::string& url, int status, Headers headers,
             std::vector<std::string> pieces = {}, std::optional<HttpError> failure = {}) {
    routes[url] = [=] {
      auto response = std::make_unique<ScriptedResponse>(status, headers, pieces);
      response->failure = failure;
      return response;
    };
  }
};

struct ArchiveDownloadTest : ::testing::Test {
  FakePlatform fake;
  // Built from fake.platform, so it must stay below `fake`: members are initialised in order of
  // declaration and destroyed in reverse, which lets the service go before the platform it uses.
  DownloadsService downloads{fake.platform};
  Server server;
  // The random suffix keeps test processes that run at the same time out of each other's folders,
  // which matters because filesInDir counts everything in it.
  fs::path dir = fs::temp_directory_path() / ("kvx-zip-" + std::to_string(std::random_device()()));
  fs::path chosen = dir / "chosen.zip";

  void SetUp() override {
    fs::create_directories(dir);
    // The target exists beforehand with known text, so a test can tell a failed download that left
    // it alone from one that truncated or replaced it. The folder has to be created first, as the
    // stream would otherwise fail to open without a word.
    std::ofstream(chosen) << "older file";
    fake.windows.current()->answerDialog(kvx::test::utf8(chosen));
    fake.http.handler = [this](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
      auto it = server.routes.find(request.url);
      // An unrouted address fails as a connection error, the way a real client would report it, so
      // it takes the service's ordinary failure path.
      if (it == server.routes.end()) throw HttpError("connect", "no route to " + request.url);
      return it->second();
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  // `extra` is pasted in before the closing brace and so has to bring its own leading comma, as in
  // `, "name": "a.zip"`.
  std::string payload(const std::string& extra = "") {
    return std::string(R"({"url": ")") + kZip + "\"" + extra + "}";
  }
  std::vector<std::string> panels() { return fake.windows.current()->evaluated(); }
  // The message of the failed page call (its log line).
  static std::string failure(DownloadsService& on, const Json& argument) {
    try {
      // Only DownloadFailed is caught. A payload refused before the dialog throws
      // std::invalid_argument, which escapes from here and fails the test, so the two kinds of
      // failure can't be mixed up.
      on.savePostDownload(argument);
    } catch (const DownloadFailed& e) {
      return e.what();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
  }
  std::size_t filesInDir() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  // For a failure before any body is read: the panel goes from preparing straight to failed with
  // no downloading step, the older file keeps its text, and the count of 1 shows that no partial
  // file stays beside it.
  void expectFailedBeforeTheBody(const char* name = "chosen.zip") {
    EXPECT_TRUE(paintedInOrder(downloads, *fake.windows.current(),
                               {panel(entry(name, 0, 0, 0, "Preparing archive...")),
                                panel(entry(name, 0, 0, 0, "Failed"))}));
    EXPECT_EQ(readFile(chosen), "older file");
    EXPECT_EQ(filesInDir(), 1u);
  }
};

TEST_F(ArchiveDownloadTest, PostsTheFormWithCredentialsAndStreamsTheAnswer) {
  const std::string body(140000, 'z');
  server.route(kZip, 200, {{"X-Archive-Size", "140000"}}, {body});
  downloads.savePostDownload(Json(payload(R"(, "name": "Report.zip", "authToken": "tok",
      "cookieHeader": "sid=1; x=2", "fields": {"a b": "x&y", "é": "~*", "n": 5, "e": ""})")));

  ASSERT_EQ(fake.http.requests.size(), 1u);
  const auto& request = fake.http.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, kZip);
  EXPECT_EQ(request.body, "a+b=x%26y&%C3%A9=~%2A&n=5&e=");
  EXPECT_THAT(request.headers,
              ElementsAre(std::pair<std::string, std::string>{"Content-Type",
                                                              "application/x-www-form-urlencoded"},
                          std::pair<std::string, std::string>{
                              "Accept", "application/zip,application/octet-stream,*/*"},
                          std::pair<std::string, std::string>{"User-Agent", "KVXDesktop/1.0"},
                          std::pair<std::string, std::string>{"Authorization", "Bearer tok"},
                          std::pair<std::string, std::string>{"Cookie", "sid=1; x=2"}));
  EXPECT_FALSE(request.followRedirects);
  EXPECT_EQ(request.waitTimeoutSeconds, 300);
  EXPECT_THAT(fake.windows.current()->asked, ElementsAre("Report.zip"));

  const double total = toMb(140000);
  EXPECT_TRUE(paintedInOrder(
      downloads, *fake.windows.current(),
      {panel(entry("chosen.zip", 0, 0, 0, "Preparing archive...")),
       panel(entry("chosen.zip", 0, 0, total, "Downloading archive...")),
       panel(entry("chosen.zip", 46, toMb(65536), total, "Downloading archive...")),
       panel(entry("chosen.zip", 93, toMb(131072), total, "Downloading archive...")),
       panel(entry("chosen.zip", 100, toMb(140000), total, "Downloading archive...")),
       panel(entry("chosen.zip", 100, toMb(140000), total, "Saved"))}));
  EXPECT_EQ(readFile(chosen), body);
  EXPECT_EQ(filesInDir(), 1u);
  EXPECT_THAT(fake.log.all(), IsEmpty());
}

TEST_F(ArchiveDownloadTest, SizeComesFromTheFirstNonEmptySizeHeader) {
  struct Case {
    Headers headers;
    std::int64_t size;
  } cases[] = {
      {{}, 0},
      {{{"X-Archive-Size", "300000"}}, 300000},
      {{{"Content-Length", ""}, {"x-file-size", "200"}}, 200},
      {{{"Content-Length", "abc"}, {"X-Archive-Size", "300000"}}, 0},
      {{{"Content-Length", "0"}, {"X-Archive-Size", "300000"}}, 0},
      {{{"X-Archive-Size", "-5"}, {"X-File-Size", "300000"}}, 0},
      {{{"X-File-Size", "2"}}, 2},  // smaller than the body: the percentage runs past 100
  };
  for (const auto& c : cases) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    fresh.http.handler = [&](const HttpRequest&) {
      return std::make_unique<ScriptedResponse>(200, c.headers, std::vector<std::string>{"abcd"});
    };
    try {
      local.savePostDownload(Json(payload()));
      EXPECT_LE(c.size, 4);
    } catch (const DownloadFailed&) {
      EXPECT_GT(c.size, 4);
    }
    const double total = c.size > 0 ? toMb(c.size) : 0.0;
    const std::int64_t percent = c.size > 0 ? 400 / c.size : 0;
    // Four bytes of a larger size announced are a cut body.
    const char* end = c.size > 4 ? "Failed" : "Saved";
    EXPECT_TRUE(paintedInOrder(
        local, *fresh.windows.current(),
        {panel(entry("chosen.zip", 0, 0, 0, "Preparing archive...")),
         panel(entry("chosen.zip", 0, 0, total, "Downloading archive...")),
         panel(entry("chosen.zip", percent, toMb(4), total, "Downloading archive...")),
         panel(entry("chosen.zip", percent, toMb(4), total, end))}))
        << c.size;
  }
}

// The argument has to be text that parses to an object. The last case is already an object instead
// of text and is refused too, as are a list, the text "null" and trailing characters. These throw
// std::invalid_argument and leave no dialog, request, log line or panel.
TEST_F(ArchiveDownloadTest, PayloadFaultsFailTheCallBeforeTheDialog) {
  for (const Json& bad : {Json("not json"), Json("[1]"), Json("null"), Json("{\"a\":1} x"), Json(5),
                          Json(true), Json::parse(R"({"url": "https://a.test/zip"})")}) {
    EXPECT_THROW(downloads.savePostDownload(bad), std::invalid_argument) << bad.dump();
  }
  EXPECT_THAT(fake.windows.current()->asked, IsEmpty());
  EXPECT_THAT(fake.http.requests, IsEmpty());
  EXPECT_THAT(fake.log.all(), IsEmpty());
  EXPECT_THAT(panels(), IsEmpty());
}

TEST_F(ArchiveDownloadTest, PayloadErrorDoesNotQuoteTheText) {
  try {
    // The \n here is a real line break inside a JSON string, which JSON forbids, so parsing fails
    // right after the token, where a parser's message might quote the text nearby.
    downloads.savePostDownload(Json("{\"url\": \"x\", \"authToken\": \"SECRET\nline\"}"));
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr("SECRET")));
  }
}

TEST_F(ArchiveDownloadTest, BlankArgumentSuggestsDownloadZipAndFailsForWantOfAnAddress) {
  // Null, empty text, false and 0 count as an empty payload, unlike 5 or true, which are refused
  // before the dialog. Each therefore reaches the dialog under the default name, and the missing
  // address is noticed only afterwards.
  for (const Json& blank : {Json(nullptr), Json(""), Json(false), Json(0), Json("  {} ")}) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    EXPECT_EQ(failure(local, blank),
              "ZIP error: payload error: the archive payload has no \"url\"");
    EXPECT_THAT(fresh.windows.current()->asked, ElementsAre("download.zip"));
    EXPECT_THAT(fresh.log.all(),
                ElementsAre("ZIP error: payload error: the archive payload has no \"url\""));
    EXPECT_THAT(fresh.http.requests, IsEmpty());
  }
}

TEST_F(ArchiveDownloadTest, CancelledDialogSendsNothing) {
  // Replaces the answer that SetUp queued; nullopt stands for a dialog closed without a choice.
  // That ends the call normally, with no exception and no entry in the panel.
  fake.windows.current()->dialogAnswers = {std::nullopt};
  downloads.savePostDownload(Json(payload()));
  EXPECT_THAT(fake.http.requests, IsEmpty());
  EXPECT_THAT(fake.log.all(), IsEmpty());
  EXPECT_THAT(panels(), IsEmpty());
}

// The escapes sit in raw strings, so the JSON itself is valid and the fault appears only when the
// request is prepared. The cases before the last have no "url", yet they report their own fault,
// so fields and header values are checked before the address. Messages name the member or header
// and leave out its value.
TEST_F(ArchiveDownloadTest, FaultsUnderTheGuardComeAfterTheDialogAndSendNothing) {
  struct Case {
    std::string extra;
    const char* line;
  } cases[] = {
      {R"(, "fields": null)", "ZIP error: payload error: \"fields\" must be an object, not null"},
      {R"(, "fields": [1])", "ZIP error: payload error: \"fields\" must be an object, not a list"},
      {R"(, "fields": {"k": "a\ud800b"})",
       "ZIP error: payload error: a field value has no UTF-8 form"},
      {R"(, "fields": {"\udc00": "v"})",
       "ZIP error: payload error: a field name has no UTF-8 form"},
      {R"(, "authToken": "SECRET\nX-Evil: 1")",
       "ZIP error: payload error: the Authorization header value holds a line break or another "
       "control character"},
      {R"(, "cookieHeader": "SECRET\u20ac")",
       "ZIP error: payload error: the Cookie header value holds a character beyond ISO-8859-1"},
      {R"(, "url": 7)", "ZIP error: payload error: \"url\" must be text, not a number"},
  };
  for (const auto& c : cases) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    EXPECT_EQ(failure(local, Json("{\"name\": \"a.zip\"" + c.extra + "}")), c.line);
    EXPECT_THAT(fresh.windows.current()->asked, ElementsAre("a.zip")) << c.extra;
    EXPECT_THAT(fresh.log.all(), ElementsAre(c.line)) << c.extra;
    EXPECT_THAT(fresh.http.requests, IsEmpty()) << c.extra;
    // The failed download stays in the registry as "Failed" so the panel can go on showing it.
    ASSERT_EQ(local.registry().snapshot().size(), 1u);
    EXPECT_EQ(local.registry().snapshot()[0].second.status, "Failed");
  }
}

// A lone surrogate is fatal only inside "fields". In the name its three encoded bytes each become
// U+FFFD, hence three replacement characters in the suggestion, and in an unused member it is
// ignored.
TEST_F(ArchiveDownloadTest, LoneSurrogateOutsideTheFieldsCostsNothing) {
  server.route(kZip, 200, {}, {"ok"});
  downloads.savePostDownload(Json(payload(R"(, "name": "a\ud800.zip", "other": "\udfff",
      "fields": {"k": "\ud83d\ude00 \ufdd0d800"})")));
  EXPECT_THAT(fake.windows.current()->asked,
              ElementsAre("a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.zip"));
  ASSERT_EQ(fake.http.requests.size(), 1u);
  // A proper surrogate pair is joined into one four-byte character. U+FDD0 followed by the plain
  // text "d800" is valid input and must be sent as it stands, not taken for a lone surrogate.
  EXPECT_EQ(fake.http.requests[0].body, "k=%F0%9F%98%80+%EF%B7%90d800");
  EXPECT_EQ(readFile(chosen), "ok");
}

TEST_F(ArchiveDownloadTest, StatusErrorAndBrokenBody) {
  // The error answer has a body and a length, but neither may reach the panel or the file: the
  // status is judged before anything is read.
  server.route(kZip, 500, {{"Content-Length", "5"}}, {"error"});
  EXPECT_EQ(failure(downloads, Json(payload())),
            "ZIP error: status error: the server answered with status 500");
  EXPECT_THAT(fake.log.all(),
              ElementsAre("ZIP error: status error: the server answered with status 500"));
  expectFailedBeforeTheBody();

  FakePlatform fresh;
  DownloadsService local{fresh.platform};
  fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
  fresh.http.handler = [](const HttpRequest&) {
    auto response = std::make_unique<ScriptedResponse>(
        200, Headers{}, std::vector<std::string>{std::string(65536, 'a')});
    // The connection breaks after the first 65536 bytes have arrived, so the service has data in
    // hand that must not replace the older file. With no size header the percentage stays at 0
    // while the received figure grows.
    response->failure = HttpError("read", "connection reset");
    return response;
  };
  EXPECT_EQ(failure(local, Json(payload())), "ZIP error: read error: connection reset");
  EXPECT_THAT(fresh.log.all(), ElementsAre("ZIP error: read error: connection reset"));
  EXPECT_TRUE(
      paintedInOrder(local, *fresh.windows.current(),
                     {panel(entry("chosen.zip", 0, 0, 0, "Preparing archive...")),
                      panel(entry("chosen.zip", 0, 0, 0, "Downloading archive...")),
                      panel(entry("chosen.zip", 0, toMb(65536), 0, "Downloading archive...")),
                      panel(entry("chosen.zip", 0, toMb(65536), 0, "Failed"))}));
  auto shown = fresh.windows.current()->evaluated();
  // "Failed" beside the last figures, on a still bar.
  const auto items = kvx::test::panelItems(shown.back());
  EXPECT_EQ(items.at(0)["figures"], Json::array({"Failed", "0.1 MB"}));
  EXPECT_EQ(items.at(0)["bar"], "fill");
  EXPECT_EQ(readFile(chosen), "older file");
  EXPECT_EQ(filesInDir(), 1u);
}

// The client's text holds the token both plain and percent-encoded (TOK%2FEN) and the cookie with
// its "Ö" escaped as UTF-8 (C%C3%96OKIE). Both forms have to go, so removing only the literal
// secret would not pass. The line break must go too, which keeps the log entry on one line.
TEST_F(ArchiveDownloadTest, CredentialsAreScrubbedFromTheClientsErrorText) {
  fake.http.handler = [](const HttpRequest&) -> std::unique_ptr<HttpResponse> {
    throw HttpError("connect",
                    "no answer from https://a.test/zip?t=TOK%2FEN (Cookie: sid=C%C3%96OKIE; "
                    "Authorization: Bearer TOK/EN)\nsecond line");
  };
  const auto message =
      failure(downloads, Json(payload(R"(, "authToken": "TOK/EN", "cookieHeader": "sid=CÖOKIE")")));
  auto lines = fake.log.all();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message, lines[0]);
  EXPECT_THAT(lines[0], StartsWith("ZIP error: connect error: no answer from"));
  for (const char* secret : {"TOK", "OKIE", "\n"}) EXPECT_THAT(lines[0], Not(HasSubstr(secret)));
}

TEST_F(ArchiveDownloadTest, SeeOtherRedirectsBecomeGetsAndDropCredentialsAcrossOrigins) {
  for (int status : {301, 302, 303}) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    Server chain;
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    fresh.http.handler = [&](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
      return chain.routes.at(request.url)();
    };
    chain.route(kZip, status, {{"Location", "/next?x=1"}});
    chain.route("https://a.test/next?x=1", status, {{"location", "https://b.test:8443/final"}});
    chain.route("https://b.test:8443/final", 200, {}, {"zip!"});
    local.savePostDownload(Json(payload(R"(, "authToken": "tok", "cookieHeader": "c=1",
        "fields": {"a": "1"})")));

    const auto& sent = fresh.http.requests;
    ASSERT_EQ(sent.size(), 3u) << status;
    using H = std::pair<std::string, std::string>;
    const H accept{"Accept", "application/zip,application/octet-stream,*/*"};
    const H agent{"User-Agent", "KVXDesktop/1.0"};
    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_FALSE(sent[1].body);
    EXPECT_FALSE(sent[1].followRedirects);
    EXPECT_THAT(sent[1].headers,
                ElementsAre(accept, agent, H{"Authorization", "Bearer tok"}, H{"Cookie", "c=1"}));
    EXPECT_EQ(sent[2].method, "GET");
    EXPECT_THAT(sent[2].headers, ElementsAre(accept, agent));
    EXPECT_EQ(readFile(chosen), "zip!") << status;
    EXPECT_THAT(fresh.log.all(), IsEmpty());
  }
}

// 307 and 308 would require the POST to be repeated, so they end as status errors after one
// request, as does a 302 without a Location.
TEST_F(ArchiveDownloadTest, RedirectsThatAreNotFollowed) {
  struct Case {
    std::function<void(Server&)> setUp;
    std::size_t requests;
    const char* line;
  } cases[] = {
      {[](Server& s) {
         s.route(kZip, 307, {{"Location", "/other"}});
       },
       1, "ZIP error: status error: the server answered with status 307"},
      {[](Server& s) {
         s.route(kZip, 308, {{"Location", "/other"}});
       },
       1, "ZIP error: status error: the server answered with status 308"},
      {[](Server& s) { s.route(kZip, 302, {}); }, 1,
       "ZIP error: status error: the server answered with status 302"},
      {[](Server& s) {
         s.route(kZip, 302, {{"Location", "/loop"}});
         // This address redirects to itself. The loop is noticed from the answer, before the
         // address is requested a second time, hence 2 requests.
         s.route("https://a.test/loop", 302, {{"Location", "https://a.test/loop"}});
       },
       2, "ZIP error: redirect error: the server's redirects run in a loop"},
      {[](Server& s) {
         s.route(kZip, 302, {{"Location", "/r0"}});
         // No address repeats, so only the hop limit can stop this chain. Twenty redirects are
         // followed, which makes 21 requests (the zip address, then /r0 to /r19), and the redirect
         // in the 21st answer is refused.
         for (int i = 0; i < 30; ++i)
           s.route("https://a.test/r" + std::to_string(i), 302,
                   {{"Location", "/r" + std::to_string(i + 1)}});
       },
       21, "ZIP error: redirect error: the server redirected more than 20 times"},
  };
  for (const auto& c : cases) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    Server chain;
    c.setUp(chain);
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    fresh.http.handler = [&](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
      // An address without a route makes at() throw std::out_of_range instead of an HttpError, so
      // a request that the case doesn't foresee isn't disguised as a connection failure.
      return chain.routes.at(request.url)();
    };
    EXPECT_EQ(failure(local, Json(payload())), c.line);
    EXPECT_EQ(fresh.http.requests.size(), c.requests) << c.line;
    EXPECT_THAT(fresh.log.all(), ElementsAre(c.line));
    EXPECT_EQ(readFile(chosen), "older file");
  }
}

}  // namespace
