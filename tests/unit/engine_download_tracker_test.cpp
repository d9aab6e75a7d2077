/*
 * Runs the download tracker against scripted engine reports and checks the registry, the panel,
 * the log and the files on disk. A test fills a ScriptedTransfer with reports, and carry()
 * registers it with started() before play() hands the reports to the tracker. Playing stops at the
 * first report that is not Running; after a break the tracker calls resume(), which plays on from
 * there. The end may thus come on another thread, so tests wait for inFlight() to fall before they
 * look at results. The tracker is built from the registry, transfers and resume policy of the
 * fixture's one service.
 */
#include "downloads/engine_download_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "support/painted.h"
#include "support/utf8_paths.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::fromUtf8;
using kvx::test::utf8;
using ::testing::HasSubstr;

namespace {

using State = EngineProgress::State;

// Broken transfers try again at once, as often as the program would.
ResumePolicy retryingAtOnce() {
  ResumePolicy policy;
  // Five waits allow five resumes that bring no real progress; the failure tests below count on
  // exactly that number.
  policy.waits.assign(5, std::chrono::milliseconds(0));
  return policy;
}

// Reports the given progress one by one, as the engine would, and after a break waits for
// the resume; the last report comes again and again.
struct ScriptedTransfer : EngineTransfer, std::enable_shared_from_this<ScriptedTransfer> {
  EngineDownloadHandler* handler = nullptr;
  // Needs at least one report when play() starts, and the last must not be Running, or play()
  // would never return.
  std::deque<EngineProgress> reports;
  // Atomic because the tracker's thread may count up here while the test thread reads.
  std::atomic<int> resumed{0};
  // Runs before the next report goes out, so it sees the entry as it stood during the wait.
  std::function<void()> onResume;
  void play() {
    for (;;) {
      EngineProgress p = reports.front();
      // The last report stays in place. With {Running, Interrupted}, the first play() sends both,
      // and each resume() then sends Interrupted once more.
      if (reports.size() > 1) reports.pop_front();
      // Works only on an object owned by a shared_ptr, so tests create transfers with make_shared.
      handler->reported(shared_from_this(), p);
      if (p.state != State::Running) return;
    }
  }
  std::atomic<int> cancelled{0};
  void cancel() override { ++cancelled; }
  // Plays on in the caller's thread: the tracker gets reported() calls from inside its own call to
  // resume().
  void resume() override {
    ++resumed;
    if (onResume) onResume();
    play();
  }
};

// A file that can't be opened reads as "", so comparing with an expected text also fails when the
// file is missing.
std::string read(const std::string& path) {
  std::ifstream in(fromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Member order matters: the tracker is built from the service above it, and partial needs both the
// tracker and chosen. Destruction runs the other way, so the tracker goes before the service and
// the fake platform.
struct EngineDownloadTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService service{fake.platform};
  EngineDownloadTracker downloads{service.registry(), service.transfers(), service.resumePolicy(),
                                  fake.log};
  // The test's name is part of the folder, so that TearDown of one test can't remove the files of
  // another.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("kvx-engine-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string chosen = utf8(dir / "report.bin");
  // Asked for once and kept, because a second call for the same path gives a different name.
  std::string partial = downloads.partialPathFor(chosen);

  void SetUp() override {
    service.setResumePolicy(retryingAtOnce());
    std::filesystem::create_directories(dir);
    // The older content differs from the partial file's, so reading chosen tells whether it was
    // replaced. The temporary stream closes at the end of the statement, which flushes the text
    // before a download starts.
    std::ofstream(fromUtf8(chosen)) << "older file";
    std::ofstream(fromUtf8(partial)) << "the whole body";  // as the engine leaves it
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Needs at least one evaluated script, so tests call settlePanel() first.
  std::string lastPanel() { return fake.windows.current()->evaluated().back(); }

  // The whole download, as the engine reports it; returns when it has ended.
  void carry(const std::shared_ptr<ScriptedTransfer>& transfer,
             const std::string& name = "report.bin") {
    transfer->handler = &downloads;
    // The tracker has to know the transfer before its first report arrives.
    downloads.started(name, chosen, partial, transfer);
    transfer->play();
    // play() returns at the first break and later reports come through resume(), so the end is
    // polled for. The limit turns a hang into a failed assertion.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (downloads.inFlight() != 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(downloads.inFlight(), 0u);
  }
};

TEST_F(EngineDownloadTest, PartialNameLiesBesideTheChosenPathAndIsHidden) {
  const std::filesystem::path p = fromUtf8(partial);
  EXPECT_EQ(p.parent_path(), dir);
  EXPECT_THAT(utf8(p.filename()), ::testing::StartsWith(".report.bin.kvx-partial-"));
  EXPECT_NE(downloads.partialPathFor(chosen), partial);
  // With the two-byte é the name has 102 bytes. A result under 100, prefix and marker included,
  // shows that the name is shortened.
  const std::string longName(100, 'a');
  EXPECT_LT(
      utf8(fromUtf8(downloads.partialPathFor(utf8(dir) + "/" + longName + "é")).filename()).size(),
      100u);
}

TEST_F(EngineDownloadTest, CompleteDownloadReplacesTheOlderFileAndShowsSavedUnderTheChosenName) {
  auto transfer = std::make_shared<ScriptedTransfer>();
  transfer->reports = {{0, 2 << 20, State::Running, ""},
                       {1 << 20, 2 << 20, State::Running, ""},
                       {2 << 20, 2 << 20, State::Completed, ""}};
  // The suggested name differs from the chosen file's, so the panel checks below can tell which of
  // them is shown.
  carry(transfer, "suggested.bin");
  ASSERT_TRUE(service.settlePanel(std::chrono::seconds(10)));
  const auto items = kvx::test::panelItems(lastPanel());
  EXPECT_EQ(items.at(0)["name"], "report.bin");
  EXPECT_EQ(items.at(0)["figures"], Json::array({"Saved", "100%"}));
  EXPECT_THAT(lastPanel(), ::testing::Not(HasSubstr("suggested.bin")));
  EXPECT_EQ(read(chosen), "the whole body");
  EXPECT_FALSE(std::filesystem::exists(fromUtf8(partial)));
  const auto entries = service.registry().snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(service.registry().savedPath(entries[0].second.key), chosen);
  EXPECT_TRUE(fake.log.all().empty());
}

TEST_F(EngineDownloadTest, FailureLogsDeletesThePartialFileAndKeepsTheOlderOne) {
  auto transfer = std::make_shared<ScriptedTransfer>();
  // With 0 as the second figure there is no total to work out a percentage from.
  transfer->reports = {{1000, 0, State::Running, ""}, {1000, 0, State::Failed, "Network error"}};
  carry(transfer);
  EXPECT_EQ(fake.log.all(), std::vector<std::string>{"Download failed: Network error"});
  EXPECT_FALSE(std::filesystem::exists(fromUtf8(partial)));
  EXPECT_EQ(read(chosen), "older file");
  auto entries = service.registry().snapshot();
  ASSERT_EQ(entries.size(), 1u);  // until the delayed removal
  EXPECT_EQ(entries[0].second.status, "Failed");
  ASSERT_TRUE(service.settlePanel(std::chrono::seconds(10)));
  EXPECT_THAT(lastPanel(), HasSubstr("report.bin"));
}

TEST_F(EngineDownloadTest, BrokenConnectionsAreResumedIntoTheSameEntryAndFile) {
  auto transfer = std::make_shared<ScriptedTransfer>();
  transfer->reports = {{1000, 4000, State::Running, ""},
                       {1000, 4000, State::Interrupted, "Network error"},
                       {2000, 4000, State::Running, ""},
                       {2500, 4000, State::Interrupted, "Network error"},
                       {4000, 4000, State::Completed, ""}};
  std::vector<DownloadEntry> waiting;
  // Fills waiting during the resume; the test reads it only after carry() has seen the download
  // end.
  transfer->onResume = [&] {
    auto entries = service.registry().snapshot();
    ASSERT_EQ(entries.size(), 1u);
    waiting.push_back(entries[0].second);
  };
  carry(transfer);
  EXPECT_EQ(transfer->resumed, 2);
  ASSERT_EQ(waiting.size(), 2u);
  for (const auto& entry : waiting) {
    EXPECT_EQ(entry.status, "Reconnecting...");
    EXPECT_EQ(entry.name, "report.bin");
  }
  EXPECT_EQ(waiting[0].percent, 25) << "the entry keeps its bytes while it waits";
  // 2000 of 4000 from the last Running report, not the 2500 that came with the break, which would
  // give 62.
  EXPECT_EQ(waiting[1].percent, 50);
  EXPECT_EQ(read(chosen), "the whole body");
  EXPECT_EQ(service.registry().running(), 0u);
  EXPECT_TRUE(fake.log.all().empty());
}

TEST_F(EngineDownloadTest, ResumesThatNeverGetFurtherFailAfterTheFifthWithTheReason) {
  auto transfer = std::make_shared<ScriptedTransfer>();
  transfer->reports = {{1000, 4000, State::Running, ""},
                       {1000, 4000, State::Interrupted, "Network error"}};
  carry(transfer);
  // The first break and the four after it each earn a resume; the break after the fifth resume
  // ends the download.
  EXPECT_EQ(transfer->resumed, 5);
  EXPECT_EQ(transfer->cancelled, 1) << "the engine keeps its file until it is cancelled";
  EXPECT_EQ(fake.log.all(), std::vector<std::string>{"Download failed: Network error"});
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(read(chosen), "older file");
  auto entries = service.registry().snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second.status, "Failed");
}

TEST_F(EngineDownloadTest, ResumesThatBringLessThanAMebibyteEachFailAfterTheFifth) {
  auto transfer = std::make_shared<ScriptedTransfer>();
  // Each resume brings only 4096 bytes more, so the fifth ends at 24576. The bytes do grow, but
  // too little to earn further tries, and most of the 40 steps are never played.
  for (std::int64_t at = 4096; at <= 40 * 4096; at += 4096) {
    transfer->reports.push_back({at, 32 << 20, State::Running, ""});
    transfer->reports.push_back({at, 32 << 20, State::Interrupted, "Network error"});
  }
  carry(transfer);
  EXPECT_EQ(transfer->resumed, 5);
  EXPECT_EQ(fake.log.all(), std::vector<std::string>{"Download failed: Network error"});
  EXPECT_FALSE(std::filesystem::exists(partial));
}

// One thread carries every engine download: a download that waits long to resume holds up
// no other, and a stop from the panel ends the waiting one at once.
TEST_F(EngineDownloadTest, AWaitToResumeHoldsUpNoOtherDownloadAndAStopEndsItAtOnce) {
  ResumePolicy patient;
  // An hour each, far beyond the ten-second limit below, so no resume can come by itself during
  // the test.
  patient.waits.assign(5, std::chrono::milliseconds(3600 * 1000));
  service.setResumePolicy(patient);
  auto waiting = std::make_shared<ScriptedTransfer>();
  waiting->handler = &downloads;
  waiting->reports = {{1000, 4000, State::Running, ""},
                      {1000, 4000, State::Interrupted, "Network error"}};
  downloads.started("report.bin", chosen, partial, waiting);
  waiting->play();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto entries = service.registry().snapshot();
  // The emptiness check comes first because entries[0] on an empty list is undefined.
  while ((entries.empty() || entries[0].second.status != "Reconnecting...") &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    entries = service.registry().snapshot();
  }
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].second.status, "Reconnecting...");

  const std::string otherChosen = utf8(dir / "other.bin");
  const std::string otherPartial = downloads.partialPathFor(otherChosen);
  std::ofstream(fromUtf8(otherPartial)) << "other body";
  auto other = std::make_shared<ScriptedTransfer>();
  other->handler = &downloads;
  other->reports = {{10, 10, State::Completed, ""}};
  downloads.started("other.bin", otherChosen, otherPartial, other);
  other->play();
  // Two downloads are in flight until the other one ends; one left means that only the waiting one
  // remains.
  while (downloads.inFlight() != 1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(read(otherChosen), "other body");

  // The snapshot was taken before the other download started, so its first entry is the waiting
  // one.
  ASSERT_TRUE(service.registry().cancel(entries[0].second.key));
  while (downloads.inFlight() != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(downloads.inFlight(), 0u);
  EXPECT_EQ(waiting->cancelled, 1);
  EXPECT_EQ(waiting->resumed, 0);
  EXPECT_EQ(fake.log.all(), std::vector<std::string>{"Download cancelled: report.bin"});
  EXPECT_FALSE(std::filesystem::exists(fromUtf8(partial)));
  EXPECT_EQ(read(chosen), "older file");
}

}  // namespace
