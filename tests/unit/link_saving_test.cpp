/*
 * Drives DownloadsService through a fake platform and checks what a save leaves behind: requests,
 * panel scripts, log lines, registry entries and the bytes on disk. A test first scripts the
 * dialog answer and the HTTP handler, then calls saveObject or saveImage, which has finished or
 * thrown by the time its results are checked. Panel painting may lag behind that call, so the
 * scripts are compared through paintedInOrder or after settlePanel. An older file at the chosen
 * path shows whether a failed save touched the target.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "downloads/download_lifecycle.h"
#include "downloads/downloads_service.h"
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
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Broken transfers try again at once, as often as the program would.
ResumePolicy retryingAtOnce() {
  // Each element of waits allows one further try after a broken transfer, so five zeros give up to
  // five more tries without a pause; an empty list, as the failure test uses, allows none.
  ResumePolicy policy;
  policy.waits.assign(5, std::chrono::milliseconds(0));
  return policy;
}

// The state and the running flag are derived from the status text, so an expected row cannot
// contradict itself. The key is a constant because real keys differ between downloads; scripts are
// comparable once their keys are replaced too, as withFixedKeys does.
DownloadEntry entry(std::int64_t percent, double loaded, double total, const char* status) {
  const DownloadState state = kvx::test::stateShowing(status);
  return DownloadEntry{"chosen.bin", percent, loaded,           total, status,
                       state,        "key",   isRunning(state), {}};
}
std::string panel(const DownloadEntry& e) { return panelScript({{"id", e}}); }
std::string noPanel() { return panelScript({}); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing target fails a comparison with non-empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the members matters: the service is built on fake.platform and must be destroyed
// before it, and chosen is built from dir.
struct LinkSavingTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  // The random suffix keeps test processes that run side by side out of each other's folders,
  // since TearDown removes the whole folder.
  fs::path dir = fs::temp_directory_path() / ("kvx-link-" + std::to_string(std::random_device()()));
  fs::path chosen = dir / "chosen.bin";

  void SetUp() override {
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // test reads it.
    std::ofstream(chosen) << "older file";
    fake.windows.current()->answerDialog(kvx::test::utf8(chosen));
  }
  void TearDown() override { fs::remove_all(dir); }

  // The handler copies its arguments, so it stays valid after respond returns, and every request
  // gets a new response that starts from the first piece. A failure is handed to the response,
  // which can still deliver its pieces before it breaks.
  void respond(int status, Headers headers, std::vector<std::string> pieces,
               std::optional<HttpError> failure = std::nullopt,
               std::function<void()> onRead = nullptr) {
    fake.http.handler = [=](const HttpRequest&) {
      auto response = std::make_unique<ScriptedResponse>(status, headers, pieces);
      response->failure = failure;
      response->onRead = onRead;
      return response;
    };
  }
  std::vector<std::string> panels() { return fake.windows.current()->evaluated(); }
  // Counts the directory's entries; a result of 1 after a save means that the target is there and
  // no partial file was left beside it.
  std::size_t filesInDir() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
};

// The last path segment, report.pdf, is the name the save dialog is expected to suggest; the file
// is still written under the name the dialog answers.
const char* kUrl = "https://files.test/docs/report.pdf";

TEST_F(LinkSavingTest, SizedDownloadShowsEveryChunkAndReplacesTheFileOnlyAtTheEnd) {
  const std::string body(200000, 'x');
  // Runs while the response is being read, the one moment at which the older target and the
  // partial file can be seen together.
  respond(200, {{"Content-Length", "200000"}}, {body}, std::nullopt, [&] {
    EXPECT_EQ(readFile(chosen), "older file");  // untouched while the body streams
    std::vector<std::string> names;
    for (const auto& file : fs::directory_iterator(dir))
      names.push_back(kvx::test::utf8(file.path().filename()));
    EXPECT_THAT(names, UnorderedElementsAre("chosen.bin", StartsWith(".chosen.bin.kvx-partial-")));
  });
  downloads.saveObject(kUrl);

  ASSERT_EQ(fake.http.requests.size(), 1u);
  const auto& request = fake.http.requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, kUrl);
  // A first try carries no Range or If-Range header; those belong to a resumed transfer.
  EXPECT_THAT(request.headers, IsEmpty());
  EXPECT_FALSE(request.body);
  EXPECT_TRUE(request.followRedirects);
  EXPECT_EQ(request.waitTimeoutSeconds, 300);
  EXPECT_THAT(fake.windows.current()->asked, ElementsAre("report.pdf"));

  const double total = toMb(200000);
  // The size is unknown until the answer arrives, so the first panel has a total of zero and the
  // second has the total but no bytes yet.
  std::vector<std::string> expected = {panel(entry(0, 0, 0, "Connecting...")),
                                       panel(entry(0, 0, total, "Downloading..."))};
  // The body is read in steps of 65536 bytes and the last step takes the remaining 3392. Integer
  // division rounds the percentages down: 32, 65, 98, then 100.
  for (std::int64_t received : {65536, 131072, 196608, 200000})
    expected.push_back(
        panel(entry(received * 100 / 200000, toMb(received), total, "Downloading...")));
  // Done: "Saved" beside the last figures, with "Show in folder", until the delay ends.
  expected.push_back(panel(entry(100, toMb(200000), total, "Saved")));
  EXPECT_TRUE(paintedInOrder(downloads, *fake.windows.current(), expected));
  EXPECT_EQ(readFile(chosen), body);
  EXPECT_EQ(filesInDir(), 1u);
  EXPECT_THAT(fake.log.all(), IsEmpty());
  // The entry is still registered after the save returns, because "Saved" stays in the panel for a
  // while; its key leads to the path the dialog gave.
  const auto entries = downloads.registry().snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second.status, "Saved");
  EXPECT_EQ(downloads.registry().savedPath(entries[0].second.key), kvx::test::utf8(chosen));
}

// A missing, empty, zero or negative length means an unknown size, not an error: the download
// succeeds with a total and a percentage of zero. Text that is not a number fails instead, as
// "12abc" does in the failure test. The last case shows that the header's name may be in lower
// case and its value may have blanks and a plus sign.
TEST_F(LinkSavingTest, ContentLengthThatGivesNoSize) {
  struct Case {
    Headers headers;
    std::int64_t size;
  } cases[] = {
      {{}, 0},
      {{{"Content-Length", ""}}, 0},
      {{{"Content-Length", "0"}}, 0},
      {{{"Content-Length", " -5 "}}, 0},
      {{{"content-length", "\t+100 "}}, 100},  // under 105 bytes: never a percentage
  };
  for (const auto& c : cases) {
    // A platform and service of its own for each case keep the earlier cases' panels and dialog
    // answers out of the comparison.
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    // With a size, the body matches it exactly, 100 bytes for 100, and ends at 100 percent.
    // Without one, three bytes arrive and the percentage stays at 0 while the loaded figure still
    // grows.
    const std::string body(c.size > 0 ? static_cast<std::size_t>(c.size) : 3, 'a');
    fresh.http.handler = [&](const HttpRequest&) {
      return std::make_unique<ScriptedResponse>(200, c.headers, std::vector<std::string>{body});
    };
    local.saveObject(kUrl);
    const double total = c.size > 0 ? toMb(c.size) : 0.0;
    const std::int64_t percent = c.size > 0 ? 100 : 0;
    EXPECT_TRUE(paintedInOrder(
        local, *fresh.windows.current(),
        {panel(entry(0, 0, 0, "Connecting...")), panel(entry(0, 0, total, "Downloading...")),
         panel(
             entry(percent, toMb(static_cast<std::int64_t>(body.size())), total, "Downloading...")),
         panel(entry(percent, toMb(static_cast<std::int64_t>(body.size())), total, "Saved"))}))
        << c.size;
    EXPECT_EQ(readFile(chosen), body);
  }
}

TEST_F(LinkSavingTest, CancelledDialogSendsNothing) {
  // A dialog can report a cancel as no answer or as an empty path. Both must end the save before a
  // request, a panel or a registry entry exists.
  for (std::optional<std::string> answer :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    fresh.windows.current()->answerDialog(answer);
    local.saveObject(kUrl);
    EXPECT_THAT(fresh.http.requests, IsEmpty());
    EXPECT_THAT(fresh.windows.current()->evaluated(), IsEmpty());
    EXPECT_THAT(fresh.log.all(), IsEmpty());
    EXPECT_THAT(local.registry().snapshot(), IsEmpty());
  }
}

// One way to fail, with the scripted answer and its expected traces. logLine is compared twice:
// with the text of the exception and with the single line in the log.
struct FailureCase {
  const char* what;
  int status;
  Headers headers;
  std::vector<std::string> pieces;
  std::optional<HttpError> failure;
  const char* logLine;
  std::vector<DownloadEntry> after;  // the panels after "Connecting..."
};

TEST_F(LinkSavingTest, FailuresKeepTheOlderFileAndShowFailedInEveryMode) {
  const double total = toMb(300000);
  // A bad status or an unreadable length fails before "Downloading..." is shown, so the total
  // stays zero even where the 404 declares 10 bytes. A read that breaks keeps its last figures:
  // 131072 of 300000 bytes is 43 percent, in the "Failed" panel as well.
  const FailureCase cases[] = {
      {"status",
       404,
       {{"Content-Length", "10"}},
       {"not found!"},
       std::nullopt,
       "Download failed: the server answered with status 404",
       {entry(0, 0, 0, "Failed")}},
      {"length",
       200,
       {{"Content-Length", "12abc"}},
       {"body"},
       std::nullopt,
       "Download failed: the Content-Length of the answer is not a number",
       {entry(0, 0, 0, "Failed")}},
      {"sized read",
       200,
       {{"Content-Length", "300000"}},
       {std::string(131072, 'y')},
       HttpError("read", "connection reset"),
       "Download failed: connection reset",
       {entry(0, 0, total, "Downloading..."), entry(21, toMb(65536), total, "Downloading..."),
        entry(43, toMb(131072), total, "Downloading..."),
        entry(43, toMb(131072), total, "Failed")}},
      {"unsized read",
       200,
       {},
       {"12345"},
       HttpError("read", "connection reset"),
       "Download failed: connection reset",
       {entry(0, 0, 0, "Downloading..."), entry(0, toMb(5), 0, "Downloading..."),
        entry(0, toMb(5), 0, "Failed")}},
  };
  for (const auto& c : cases) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    ResumePolicy once;
    once.waits.clear();  // no further try: the first failure is the last
    local.setResumePolicy(once);
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    fresh.http.handler = [&](const HttpRequest&) {
      auto response = std::make_unique<ScriptedResponse>(c.status, c.headers, c.pieces);
      response->failure = c.failure;
      return response;
    };
    try {
      local.saveObject(kUrl);
      // Reached when saveObject returns normally; without it, a failure that was swallowed would
      // pass the try block unnoticed.
      ADD_FAILURE() << c.what << ": the call did not fail";
    } catch (const DownloadFailed& e) {
      EXPECT_EQ(e.what(), std::string(c.logLine)) << c.what;
    }

    std::vector<std::string> expected = {panel(entry(0, 0, 0, "Connecting..."))};
    for (const auto& e : c.after) expected.push_back(panel(e));
    EXPECT_TRUE(paintedInOrder(local, *fresh.windows.current(), expected)) << c.what;
    auto shown = fresh.windows.current()->evaluated();
    // The last script is taken apart as well: "Failed" has to be the first figure and the bar has
    // to be "fill", whether the size was known or not.
    const auto items = kvx::test::panelItems(shown.back());
    EXPECT_EQ(items.at(0)["figures"][0], "Failed") << c.what;
    EXPECT_EQ(items.at(0)["bar"], "fill") << c.what;
    EXPECT_THAT(fresh.log.all(), ElementsAre(c.logLine)) << c.what;
    EXPECT_EQ(readFile(chosen), "older file") << c.what;
    EXPECT_EQ(filesInDir(), 1u) << c.what;
    // The failed entry outlives the exception, since the panel goes on showing it until its delay
    // ends.
    ASSERT_EQ(local.registry().snapshot().size(), 1u) << c.what;
  }
}

TEST_F(LinkSavingTest, ASavedEntryShowsItsOwnFolderOnly) {
  fake.http.handler = [](const HttpRequest&) {
    return std::make_unique<ScriptedResponse>(200, Headers{}, std::vector<std::string>{"abc"});
  };
  downloads.saveObject(kUrl);
  const auto entries = downloads.registry().snapshot();
  ASSERT_EQ(entries.size(), 1u);
  downloads.showDownloadInFolder(entries[0].second.key);
  // The folder that holds the saved file is opened, not the file's own path.
  EXPECT_THAT(fake.browser.folders, ElementsAre(kvx::test::utf8(dir)));
  EXPECT_THROW(downloads.showDownloadInFolder("no-such-key"), std::invalid_argument);
  EXPECT_THROW(downloads.cancelDownload(entries[0].second.key),
               std::invalid_argument);  // not running
}

// An entry counts as running from its creation until it is failed or saved. With none running
// there is no question at all, rather than one about zero downloads, and the wording changes
// between one and two.
TEST_F(LinkSavingTest, TheQuitQuestionCountsTheRunningDownloads) {
  EXPECT_EQ(downloads.quitQuestion(), std::nullopt);
  downloads.registry().create("a", "a.bin");
  EXPECT_EQ(downloads.quitQuestion(), "1 download is still running. Quit and cancel it?");
  downloads.registry().create("b", "b.bin");
  EXPECT_EQ(downloads.quitQuestion(), "2 downloads are still running. Quit and cancel them?");
  downloads.registry().update("a", DownloadState::Failed);
  downloads.registry().markSaved("b", "/x/b.bin");
  EXPECT_EQ(downloads.quitQuestion(), std::nullopt);
}

// The first answer promises 300000 bytes and breaks after 131072. The second request asks for the
// rest from offset 131072, and the file must come out as both parts joined, with nothing logged
// because the save succeeded in the end.
TEST_F(LinkSavingTest, ABrokenTryShowsReconnectingWithItsBytesThenGoesOnWhereItStopped) {
  downloads.setResumePolicy(retryingAtOnce());
  const double total = toMb(300000);
  const std::string first(131072, 'a');
  const std::string rest(300000 - 131072, 'b');
  const DownloadEntry waiting = entry(43, toMb(131072), total, "Reconnecting...");
  int requests = 0;
  fake.http.handler = [&](const HttpRequest& request) -> std::unique_ptr<HttpResponse> {
    if (++requests == 1) {
      auto cut = std::make_unique<ScriptedResponse>(
          200, Headers{{"Content-Length", "300000"}, {"ETag", "\"r1\""}},
          std::vector<std::string>{first});
      cut->failure = HttpError("read", "connection reset");
      return cut;
    }
    // The ETag of the first answer returns as If-Range, so the server sends the remaining part
    // only if the file is still the same; otherwise the two parts could come from different
    // contents.
    EXPECT_THAT(request.headers,
                ElementsAre(std::pair<std::string, std::string>("Range", "bytes=131072-"),
                            std::pair<std::string, std::string>("If-Range", "\"r1\"")));
    // While the next try waits for its answer, the panel says so and keeps the bytes.
    EXPECT_TRUE(downloads.settlePanel(std::chrono::seconds(10)));
    // settlePanel has to come first, because the newest script may not have been painted yet when
    // this handler is called.
    EXPECT_EQ(test::withFixedKeys(panels().back()), panel(waiting));
    // Bytes 131072 to 299999 inclusive are 168928 bytes, which agrees with the Content-Length and
    // with the length of rest.
    return std::make_unique<ScriptedResponse>(
        206, Headers{{"Content-Range", "bytes 131072-299999/300000"}, {"Content-Length", "168928"}},
        std::vector<std::string>{rest});
  };
  downloads.saveObject(kUrl);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(readFile(chosen), first + rest);
  EXPECT_EQ(filesInDir(), 1u);
  EXPECT_THAT(fake.log.all(), IsEmpty());
}

TEST_F(LinkSavingTest, FailedEntryLeavesThePanelAfterTheDelay) {
  fake.http.handler = nullptr;  // the fake client then fails to connect
  EXPECT_THROW(downloads.saveObject(kUrl), DownloadFailed);
  EXPECT_THAT(fake.log.all(), ElementsAre("Download failed: no server in this test"));
  // The entry is removed some time after the failure, so the test polls; the deadline turns an
  // entry that never leaves into a failed check instead of a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!downloads.registry().snapshot().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_THAT(downloads.registry().snapshot(), IsEmpty());
  EXPECT_TRUE(paintedInOrder(
      downloads, *fake.windows.current(),
      {panel(entry(0, 0, 0, "Connecting...")), panel(entry(0, 0, 0, "Failed")), noPanel()}));
}

TEST_F(LinkSavingTest, DialogErrorReachesTheCaller) {
  // With its window gone the dialog cannot be asked. The caller gets PlatformError, unlike a
  // cancelled dialog, which returns quietly.
  fake.windows.current()->destroy();
  EXPECT_THROW(downloads.saveObject(kUrl), PlatformError);
  EXPECT_THAT(fake.http.requests, IsEmpty());
}

TEST_F(LinkSavingTest, ImageIsSavedWithoutPanel) {
  respond(200, {{"Content-Length", "7"}}, {"PNG", "DATA"});
  // The query is dropped from the suggested name, so "photo.png?v=3" is offered as "photo.png".
  downloads.saveImage("https://img.test/a/photo.png?v=3");
  EXPECT_THAT(fake.windows.current()->asked, ElementsAre("photo.png"));
  ASSERT_EQ(fake.http.requests.size(), 1u);
  EXPECT_THAT(fake.http.requests[0].headers, IsEmpty());
  EXPECT_TRUE(fake.http.requests[0].followRedirects);
  EXPECT_EQ(readFile(chosen), "PNGDATA");
  EXPECT_THAT(fake.log.all(), ElementsAre("Изображение сохранено в " + kvx::test::utf8(chosen)));
  EXPECT_THAT(panels(), IsEmpty());
}

TEST_F(LinkSavingTest, ImageDialogCancelledIsLogged) {
  // The fixture's window already holds an answer for its dialog, so the cancel is tested on a new
  // platform where none was given.
  FakePlatform fresh;
  DownloadsService local{fresh.platform};
  local.saveImage("https://img.test/a/photo.png");
  EXPECT_THAT(fresh.log.all(), ElementsAre("Не выбран путь для сохранения изображения"));
  EXPECT_THAT(fresh.http.requests, IsEmpty());
}

// Unlike saveObject, saveImage passes the HttpError on and writes no log line for it. The third
// case has no scripted failure: five bytes against a declared ten must count as broken by
// themselves.
TEST_F(LinkSavingTest, ImageFailuresReachTheCallerAndKeepTheOlderFile) {
  struct Case {
    int status;
    Headers headers;
    std::vector<std::string> pieces;
    std::optional<HttpError> failure;
  } cases[] = {
      {500, {}, {"oops"}, std::nullopt},
      {200, {{"Content-Length", "many"}}, {"data"}, std::nullopt},
      {200, {{"Content-Length", "10"}}, {"short"}, std::nullopt},
      {200, {}, {"part"}, HttpError("read", "connection reset")},
  };
  for (const auto& c : cases) {
    FakePlatform fresh;
    DownloadsService local{fresh.platform};
    // Zero waits keep the case quick if a broken transfer is tried again; every try gets the same
    // answer, so the save still ends in an error.
    local.setResumePolicy(retryingAtOnce());
    fresh.windows.current()->answerDialog(kvx::test::utf8(chosen));
    fresh.http.handler = [&](const HttpRequest&) {
      auto response = std::make_unique<ScriptedResponse>(c.status, c.headers, c.pieces);
      response->failure = c.failure;
      return response;
    };
    EXPECT_THROW(local.saveImage("https://img.test/a/photo.png"), HttpError);
    EXPECT_EQ(readFile(chosen), "older file");
    EXPECT_EQ(filesInDir(), 1u);
    EXPECT_THAT(fresh.log.all(), IsEmpty());
  }
}

}  // namespace
