// The update feed's rules: which signed documents offer an installer, and why the others
// are refused; the installer's own check; and the update service's checks against a fake
// server (the hourly limit, the kept installer, the tray entry, the policy).

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/utf8_path.h"
#include "support/fake_platform.h"
#include "update/feed.h"
#include "update/policy_file.h"
#include "update/update_service.h"
#include "update/version_order.h"

namespace kvx {
namespace {

// All feed times are judged against this instant: the default expiry lies 31 days after it, and
// the expired case ends one second before it.
constexpr std::int64_t kNow = 1798761600;  // 2027-01-01T00:00:00Z
// Has the right form, 64 lower-case hexadecimal digits, but belongs to no real file. Tests that
// download something use a computed hash instead.
const std::string kHash(64, 'a');

// A fresh signing key pair for each run, so no key has to be stored with the tests. sodium_init
// returns a negative value only on failure and may be called repeatedly; without a working library
// no test here means anything, hence the abort.
struct KeyPair {
  UpdateKey publicKey{};
  unsigned char secret[crypto_sign_SECRETKEYBYTES]{};
  KeyPair() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(publicKey.data(), secret);
  }
  // Returns the raw signature bytes, not text, which is the form judgeFeed gets and the fake
  // server sends as the .sig body. The length output is passed as null because the buffer already
  // has the fixed signature size.
  std::string sign(const std::string& message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret);
    return signature;
  }
  // The public key in the text form that UpdateSettings and parseUpdateKey take. 32 bytes give 64
  // digits, and sodium_bin2hex also writes a terminating NUL, hence 65 characters.
  std::string hex() const {
    char text[2 * 32 + 1];
    sodium_bin2hex(text, sizeof text, publicKey.data(), publicKey.size());
    return text;
  }
};

// One pair for the whole process, made on first use. Signing and checking must go through the same
// pair, so tests call this instead of building a KeyPair of their own.
const KeyPair& testKey() {
  static const KeyPair key;
  return key;
}

// Builds a feed that is acceptable to a running 1.1.0 at kNow, so a case changes just the member
// it is about. The values are pasted in without escaping. extra lands between the last member and
// the closing brace and therefore has to begin with a comma.
std::string feedText(const std::string& version = "1.2.0",
                     const std::string& url = "https://updates.example.com/KVX-1.2.0-setup.exe",
                     const std::string& minimum = "1.0.0",
                     const std::string& expires = "2027-02-01T00:00:00Z",
                     const std::string& extra = "", const std::string& hash = kHash) {
  return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "size": 1000, "sha256": ")" +
         hash + R"(", "minimumVersion": ")" + minimum + R"(", "expires": ")" + expires + "\"" +
         extra + "}";
}

// One row of the table below: a document, what was signed, the circumstances of the check, and the
// expected verdict.
struct FeedCase {
  const char* name;
  std::string document;
  // The document the signature was made over; the document itself when empty.
  std::string signedText;
  std::string running;
  bool loopback;
  std::string refusal;  // empty: offered
};

// The cases also fix the order of the checks. The same cut document is refused for its signature
// when the full text was signed, and for its JSON when the cut text itself was signed, so the
// signature is judged before anything is parsed. Versions compare part by part with absent parts
// as zero: 1.2 equals 1.2.0 and is not newer.
TEST(UpdateFeed, OffersOnlyWhatEveryRuleAllows) {
  const std::string good = feedText();
  const std::vector<FeedCase> cases = {
      {"good", good, "", "1.1.0", false, ""},
      {"extra members are ignored",
       feedText("1.2.0", "https://u.example.com/s.exe", "1.0.0", "2027-02-01T00:00:00Z",
                R"(, "notes": {"en": "fixes"}, "channel": 2)"),
       "", "1.1.0", false, ""},
      {"bad signature", good, feedText("1.3.0"), "1.1.0", false,
       "the feed's signature does not match"},
      {"missing signature", good, "-", "1.1.0", false, "the feed has no signature"},
      {"truncated in transit", good.substr(0, good.size() - 10), good, "1.1.0", false,
       "the feed's signature does not match"},
      {"truncated and signed so", good.substr(0, good.size() - 10), "", "1.1.0", false,
       "the update feed is not valid JSON"},
      {"expired", feedText("1.2.0", "https://u.example.com/s.exe", "1.0.0", "2026-12-31T23:59:59Z"),
       "", "1.1.0", false, "the update feed expired at 2026-12-31T23:59:59Z"},
      {"older", good, "", "1.3.0", false, "version 1.2.0 is not newer than the running 1.3.0"},
      {"equal", good, "", "1.2.0", false, "version 1.2.0 is not newer than the running 1.2.0"},
      {"equal with fewer parts", feedText("1.2"), "", "1.2.0", false,
       "version 1.2 is not newer than the running 1.2.0"},
      {"below the minimum", feedText("1.2.0", "https://u.example.com/s.exe", "1.1.0"), "", "1.0.5",
       false, "the running version 1.0.5 is below the lowest that may update (1.1.0)"},
      {"plain HTTP", feedText("1.2.0", "http://updates.example.com/s.exe"), "", "1.1.0", false,
       "the installer's address is not HTTPS"},
      {"loopback HTTP without the test seam", feedText("1.2.0", "http://127.0.0.1:8000/s.exe"), "",
       "1.1.0", false, "the installer's address is not HTTPS"},
      {"loopback HTTP with the test seam", feedText("1.2.0", "http://127.0.0.1:8000/s.exe"), "",
       "1.1.0", true, ""},
      {"other host over HTTP with the test seam", feedText("1.2.0", "http://127.0.0.2:8000/s.exe"),
       "", "1.1.0", true, "the installer's address is not HTTPS"},
      {"not an address", feedText("1.2.0", "KVX-setup.exe"), "", "1.1.0", false,
       "the installer's address is not HTTPS"},
      {"hash not hex",
       feedText("1.2.0", "https://u.example.com/s.exe", "1.0.0", "2027-02-01T00:00:00Z", "",
                std::string(64, 'G')),
       "", "1.1.0", false, "the update feed's SHA-256 is not 64 lower-case hexadecimal digits"},
      {"unreadable version", feedText("1.2.0-beta"), "", "1.1.0", false,
       "the update feed names a version that cannot be read"},
      {"member missing", R"({"version": "1.2.0"})", "", "1.1.0", false,
       "the update feed lacks a member"},
      {"not an object", "[1, 2]", "", "1.1.0", false, "the update feed is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "-" stands for no signature at all, an empty signedText for an honest one over the document
    // itself, and other text for a signature that belongs to a different document.
    const std::string signature =
        c.signedText == "-" ? "" : testKey().sign(c.signedText.empty() ? c.document : c.signedText);
    const auto verdict =
        judgeFeed(c.document, signature, testKey().publicKey, {c.running, kNow, c.loopback});
    if (c.refusal.empty()) {
      // The refusal is printed on failure, so a wrongly refused row says why. The three values
      // below are shared by all offered rows; a new row that should be offered has to keep version
      // 1.2.0, size 1000 and kHash.
      ASSERT_TRUE(verdict.offer) << verdict.refusal;
      EXPECT_EQ(verdict.offer->version, "1.2.0");
      EXPECT_EQ(verdict.offer->size, 1000);
      EXPECT_EQ(verdict.offer->sha256, kHash);
    } else {
      EXPECT_FALSE(verdict.offer);
      // Only the beginning is compared, so a refusal may carry further detail after the expected
      // text. A refusal shorter than expected still fails, because substr then returns all of it.
      EXPECT_EQ(verdict.refusal.substr(0, c.refusal.size()), c.refusal);
    }
  }
}

// The result is empty when the installer fits, otherwise the reason. An empty hash is a mismatch
// like any other, so a hash that could not be computed does not pass as unchecked.
TEST(UpdateFeed, TheInstallerMustHaveTheFeedsSizeAndHash) {
  UpdateOffer offer;
  offer.size = 1000;
  offer.sha256 = kHash;
  EXPECT_EQ(judgeInstaller(offer, 1000, kHash), std::nullopt);
  EXPECT_EQ(judgeInstaller(offer, 999, kHash),
            "the installer has 999 bytes, not the 1000 the feed gives");
  EXPECT_EQ(judgeInstaller(offer, 1000, std::string(64, 'b')),
            "the installer's SHA-256 does not match the feed's");
  EXPECT_EQ(judgeInstaller(offer, 1000, ""), "the installer's SHA-256 does not match the feed's");
}

TEST(UpdateFeed, KeysTimesAndVersionsAreReadStrictly) {
  EXPECT_EQ(parseUpdateKey(testKey().hex()), testKey().publicKey);
  // Without its first two digits the key is one byte short: 62 digits for 31 bytes.
  EXPECT_EQ(parseUpdateKey(testKey().hex().substr(2)), std::nullopt);
  EXPECT_EQ(parseUpdateKey("not a key"), std::nullopt);
  EXPECT_EQ(parseUtcTime("2027-01-01T00:00:00Z"), kNow);
  // The form is right but the day does not exist; it has to be refused, not rolled over into
  // March.
  EXPECT_EQ(parseUtcTime("2027-02-30T00:00:00Z"), std::nullopt);
  EXPECT_EQ(parseUtcTime("2027-01-01 00:00:00Z"), std::nullopt);
  EXPECT_EQ(parseUtcTime("2027-01-01T00:00:00+01:00"), std::nullopt);
  // Parts compare as numbers. As text, "1.9.0" would sort after "1.10.0" and the newer version
  // would never be offered.
  EXPECT_LT(compareVersions(*parseVersion("1.9.0"), *parseVersion("1.10.0")), 0);
  EXPECT_EQ(parseVersion("1..2"), std::nullopt);
  EXPECT_EQ(parseVersion("1.2.3.4.5"), std::nullopt);
  EXPECT_EQ(parseVersion(""), std::nullopt);
}

// No file means no restriction, but a file that is present and unreadable turns updates off: a
// slip of the pen in a policy must not silently switch back on what it was meant to forbid.
TEST(UpdateFeed, ThePolicyFileTurnsUpdatesOff) {
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("kvx-policy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "policy.json";
  test::MemoryLog log;
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // policy is read. Opening it also cuts the file to nothing, so each call replaces the earlier
  // text.
  auto write = [&](const std::string& text) { std::ofstream(file) << text; };
  EXPECT_TRUE(policyFileAllowsUpdates(utf8FromPath(folder / "absent.json"), log));
  write(R"({"updates": false})");
  EXPECT_FALSE(policyFileAllowsUpdates(utf8FromPath(file), log));
  write(R"({"updates": true, "other": 1})");
  EXPECT_TRUE(policyFileAllowsUpdates(utf8FromPath(file), log));
  EXPECT_TRUE(log.all().empty());
  write(R"({"updates": fal)");
  EXPECT_FALSE(policyFileAllowsUpdates(utf8FromPath(file), log));
  ASSERT_EQ(log.all().size(), 1u);
  EXPECT_NE(log.all()[0].find("cannot be read as a JSON object; updates stay off"),
            std::string::npos);
  std::filesystem::remove_all(folder);
}

// The host of a test: a folder of its own, the last check in memory.
class FakeUpdateHost : public UpdateHost {
 public:
  FakeUpdateHost() {
    // Random, not the address alone: under Wine the tests that ctest runs side by side, each
    // a process of its own, put this object at the same address and shared one folder.
    folder = std::filesystem::temp_directory_path() /
             ("kvx-updates-" + std::to_string(std::random_device{}()) + "-" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // Clears anything left under that name; remove_all does not fail when the folder is absent.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  ~FakeUpdateHost() override { std::filesystem::remove_all(folder); }
  bool updatesAllowed() override { return allowed; }
  bool installsUpdates() override { return installs; }
  std::string updateFolder() override { return utf8FromPath(folder); }
  std::optional<std::int64_t> lastCheck() override { return last; }
  void setLastCheck(std::int64_t seconds) override { last = seconds; }
  // Starts nothing and only records the path, so tests can check what would have been run and how
  // often.
  void startInstaller(const std::string& path) override { started.push_back(path); }

  std::filesystem::path folder;
  std::atomic<bool> allowed{true};
  bool installs = true;
  // Empty until the first check, which is how the hourly limit lets that one through.
  std::optional<std::int64_t> last;
  std::vector<std::string> started;
};

// A complete update service with a scripted server, a host folder and a clock that the test moves.
// service is declared last and so destroyed first, while the platform and host it was given still
// exist. The lambdas capture this, so a fixture has to stay where it was built.
struct ServiceFixture {
  test::FakePlatform fake;
  FakeUpdateHost host;
  // Served as the installer's body. The document's hash is computed once in the constructor, so a
  // test that changes this afterwards serves a file that no longer fits the signed feed.
  std::string installer = std::string(1000, 'x');
  std::string document;
  std::int64_t clock = kNow;
  // The answer of the callback the service uses to ask for the end of the program; quits counts
  // how often it was asked.
  bool quitAgreed = true;
  int quits = 0;
  std::unique_ptr<UpdateService> service;

  // The feed names the true hash of installer. The size in the text is a literal 1000 and has to
  // be changed together with the installer's length.
  explicit ServiceFixture(std::string version = "1.2.0") {
    Sha256 hash;
    hash.add(installer.data(), installer.size());
    document = R"({"version": ")" + version +
               R"(", "url": "https://u.example.com/setup.exe", "size": 1000, "sha256": ")" +
               hash.hex() + R"(", "minimumVersion": "1.0.0", "expires": "2027-02-01T00:00:00Z"})";
    // Reads document and installer when a request arrives, not when the fixture is built, and
    // signs the document as it is at that moment. A changed document is thus still validly signed.
    // Unknown addresses get 404.
    fake.http.handler = [this](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
      if (request.url == "https://u.example.com/feed.json")
        return std::make_unique<test::ScriptedResponse>(
            200, std::vector<std::pair<std::string, std::string>>{},
            std::vector<std::string>{document});
      if (request.url == "https://u.example.com/feed.json.sig")
        return std::make_unique<test::ScriptedResponse>(
            200, std::vector<std::pair<std::string, std::string>>{},
            std::vector<std::string>{testKey().sign(document)});
      if (request.url == "https://u.example.com/setup.exe")
        return std::make_unique<test::ScriptedResponse>(
            200,
            std::vector<std::pair<std::string, std::string>>{
                {"Content-Length", std::to_string(installer.size())}},
            std::vector<std::string>{installer});
      return std::make_unique<test::ScriptedResponse>(404);
    };
    UpdateSettings settings;
    settings.feedUrl = "https://u.example.com/feed.json";
    settings.publicKey = testKey().hex();
    settings.runningVersion = "1.1.0";
    // No waits means no further tries: the first break of a download is final, and the tests do
    // not sleep.
    settings.resume.waits = {};
    settings.clock = [this] { return clock; };
    service = std::make_unique<UpdateService>(fake.platform, host, settings, ".", [this] {
      ++quits;
      return quitAgreed;
    });
  }
  std::vector<std::string> lines() { return fake.log.all(); }
  // Counts all requests so far: a full check takes three, for the feed, its signature and the
  // installer.
  int requests() {
    std::lock_guard lock(fake.http.mutex);
    return static_cast<int>(fake.http.requests.size());
  }
};

TEST(UpdateService, KeepsAVerifiedInstallerAndOffersItOnce) {
  ServiceFixture f;
  // Run on the test's thread; the file, log line and notification are checked as soon as it
  // returns.
  f.service->checkNow();
  const auto kept = f.host.folder / "KVX-1.2.0-setup.exe";
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(std::filesystem::file_size(kept), 1000u);
  EXPECT_EQ(f.lines().back(), "Update ready: version 1.2.0 (" + utf8FromPath(kept) + ")");
  ASSERT_EQ(f.fake.notifier.shown.size(), 1u);
  EXPECT_EQ(f.fake.notifier.shown[0].substr(0, 33), "KVX|Restart to update to 1.2.0|50");
  // Fetched once and used again further down, after the second check, to show that the same entry
  // still works.
  auto entry = f.service->trayEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->label, "Restart to update to 1.2.0");

  // Within the hour nothing is asked; after it the same version is not offered again.
  f.clock += 59 * 60;
  f.service->checkNow();
  EXPECT_EQ(f.lines().back(), "Update check skipped: the last one began less than an hour ago");
  // Still the three requests of the first check, so the skipped one did not even fetch the feed.
  EXPECT_EQ(f.requests(), 3);
  // 59 and 2 minutes make 61, just past the hour counted from the first check.
  f.clock += 2 * 60;
  f.service->checkNow();
  EXPECT_EQ(f.fake.notifier.shown.size(), 1u);
  EXPECT_TRUE(f.host.started.empty());

  // "Restart to update" the user takes back at the question runs nothing; one that ends
  // the program starts the kept installer at its end and records the attempt.
  f.quitAgreed = false;
  // The action only asks for the end of the program; the installer is started by finish(), and
  // only if the question was agreed to. The order action, then finish, mirrors a real exit.
  entry->action();
  f.service->finish();
  EXPECT_TRUE(f.host.started.empty());
  f.quitAgreed = true;
  entry->action();
  f.service->finish();
  EXPECT_EQ(f.quits, 2);
  ASSERT_EQ(f.host.started, std::vector<std::string>{utf8FromPath(kept)});
  // The record that reportLastAttempt reads at the next start.
  EXPECT_TRUE(std::filesystem::exists(f.host.folder / "attempt.txt"));
}

// One body differs only in length and the other only in content, 999 and 1000 bytes, so both the
// size check and the hash check are reached. A refused file must leave nothing in the folder, no
// notification and no tray entry.
TEST(UpdateService, RefusesAnInstallerThatIsNotTheOneSigned) {
  for (const bool wrongSize : {false, true}) {
    ServiceFixture f;
    f.installer = wrongSize ? std::string(999, 'x') : std::string(1000, 'y');
    f.service->checkNow();
    EXPECT_EQ(f.lines().back(),
              wrongSize ? "Update refused: the installer has 999 bytes, not the 1000 the feed gives"
                        : "Update refused: the installer's SHA-256 does not match the feed's");
    EXPECT_TRUE(std::filesystem::is_empty(f.host.folder)) << "nothing kept";
    EXPECT_FALSE(f.service->trayEntry());
    EXPECT_TRUE(f.fake.notifier.shown.empty());
  }
}

TEST(UpdateService, ABrokenDownloadIsRefusedAfterItsTries) {
  ServiceFixture f;
  // A copy of the fixture's handler, taken before it is replaced. Calling f.fake.http.handler from
  // the new lambda would call the lambda itself without end.
  const auto handler = f.fake.http.handler;
  f.fake.http.handler = [&](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
    if (request.url != "https://u.example.com/setup.exe") return handler(request);
    // Promises 1000 bytes, delivers 400 and then fails the read, as a connection lost midway does.
    auto cut = std::make_unique<test::ScriptedResponse>(
        200, std::vector<std::pair<std::string, std::string>>{{"Content-Length", "1000"}},
        std::vector<std::string>{f.installer.substr(0, 400)});
    cut->failure = HttpError("read", "the connection was reset");
    return cut;
  };
  f.service->checkNow();
  EXPECT_EQ(f.lines().back(),
            "Update refused: the installer's download failed: the connection was reset");
  // The 400 bytes that did arrive are removed as well.
  EXPECT_TRUE(std::filesystem::is_empty(f.host.folder));
}

// The first answer breaks after 400 bytes. The service then has to ask for the rest with
// "bytes=400-", and gets bytes 400 to 999, which are 600, under the same ETag. The joined file
// must still pass the size and hash checks to be kept.
TEST(UpdateService, ABrokenDownloadResumesAsOtherDownloadsDo) {
  ServiceFixture f;
  const auto handler = f.fake.http.handler;
  f.fake.http.handler = [&](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
    if (request.url != "https://u.example.com/setup.exe") return handler(request);
    for (const auto& [name, value] : request.headers)
      if (name == "Range" && value == "bytes=400-")
        return std::make_unique<test::ScriptedResponse>(
            206,
            std::vector<std::pair<std::string, std::string>>{
                {"Content-Length", "600"},
                {"Content-Range", "bytes 400-999/1000"},
                {"ETag", "\"v1\""}},
            std::vector<std::string>{f.installer.substr(400)});
    auto cut = std::make_unique<test::ScriptedResponse>(
        200,
        std::vector<std::pair<std::string, std::string>>{{"Content-Length", "1000"},
                                                         {"ETag", "\"v1\""}},
        std::vector<std::string>{f.installer.substr(0, 400)});
    cut->failure = HttpError("read", "the connection was reset");
    return cut;
  };
  // The settings are taken when the service is built, so allowing a retry needs a new service; the
  // old one goes first, as both use the same host and platform.
  f.service.reset();
  UpdateSettings settings;
  settings.feedUrl = "https://u.example.com/feed.json";
  settings.publicKey = testKey().hex();
  settings.runningVersion = "1.1.0";
  // A single wait allows a single retry. If the service asked again from the start it would get
  // the broken answer once more and run out of tries.
  settings.resume.waits = {std::chrono::milliseconds(1)};
  settings.clock = [] { return kNow; };
  f.service =
      std::make_unique<UpdateService>(f.fake.platform, f.host, settings, ".", [] { return true; });
  f.service->checkNow();
  EXPECT_EQ(f.lines().back().substr(0, 29), "Update ready: version 1.2.0 (");
  // Feed, signature, the broken download and its continuation.
  EXPECT_EQ(f.requests(), 4);
}

// The feed is still fetched and verified, which makes two requests, but the user is only told
// about the version and no file is downloaded.
TEST(UpdateService, OnlyTellsWhereAPackageManagerInstalls) {
  ServiceFixture f;
  f.host.installs = false;
  f.service->checkNow();
  EXPECT_EQ(f.lines().back(), "Update available: version 1.2.0 (the package manager installs it)");
  EXPECT_EQ(f.requests(), 2) << "no installer downloaded";
  ASSERT_EQ(f.fake.notifier.shown.size(), 1u);
  EXPECT_EQ(f.fake.notifier.shown[0].substr(0, 32), "KVX|Version 1.2.0 is available|5");
  EXPECT_EQ(f.service->trayEntry()->label, "Version 1.2.0 is available");
}

// Policy comes before the network, so no request is made at all. Two checks leave one log line:
// the reason is said once, while the tray entry keeps showing it.
TEST(UpdateService, PolicyTurnsTheChecksOff) {
  ServiceFixture f;
  f.host.allowed = false;
  f.service->checkNow();
  f.service->checkNow();
  EXPECT_EQ(f.lines(),
            std::vector<std::string>{"Update check: updates are turned off by your organisation"});
  EXPECT_EQ(f.requests(), 0);
  EXPECT_EQ(f.service->trayEntry()->label, "Updates are turned off by your organisation");
}

TEST(UpdateService, AMissingSignatureIsRefused) {
  ServiceFixture f;
  const auto handler = f.fake.http.handler;
  f.fake.http.handler = [&](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
    // Only the signature is missing; the feed itself is still served, so the refusal cannot come
    // from a failed feed download.
    if (request.url.ends_with(".sig")) return std::make_unique<test::ScriptedResponse>(404);
    return handler(request);
  };
  f.service->checkNow();
  EXPECT_EQ(f.lines().back(), "Update refused: the feed has no signature");
}

// The running version is 1.1.0. An attempt at 1.1.0 therefore succeeded, and one at 1.2.0 failed
// because the old version is still the one running. Success clears the folder, and a failure adds
// the text the installer left in install-result.txt.
TEST(UpdateService, TheNextStartSaysWhetherTheInstallerWorked) {
  for (const std::string tried : {"1.1.0", "1.2.0"}) {
    ServiceFixture f;
    std::ofstream(f.host.folder / "attempt.txt") << tried << '\n';
    std::ofstream(f.host.folder / ("KVX-" + tried + "-setup.exe")) << "installer";
    if (tried == "1.2.0")
      std::ofstream(f.host.folder / "install-result.txt") << "the files could not be written";
    f.service->reportLastAttempt();
    // Comparing the whole log below with one line is what proves that the second call stays
    // silent.
    f.service->reportLastAttempt();  // said once
    if (tried == "1.1.0") {
      EXPECT_EQ(f.lines(), std::vector<std::string>{"Update installed: version 1.1.0"});
      EXPECT_TRUE(std::filesystem::is_empty(f.host.folder));
    } else {
      EXPECT_EQ(f.lines(), std::vector<std::string>{
                               "Update to version 1.2.0 failed: the installer did not install "
                               "it, version 1.1.0 is still installed (the installer says: the "
                               "files could not be written)"});
    }
  }
}

}  // namespace
}  // namespace kvx
