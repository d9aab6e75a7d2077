// One download from its begin to each of its ends, with the cleanup of each: what the
// panel shows, what the log says, and which files are left.

#include "downloads/download_lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/fake_platform.h"
#include "support/utf8_paths.h"

using namespace kvx;
using kvx::test::fromUtf8;
using kvx::test::MemoryLog;
using kvx::test::utf8;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Binary mode keeps the bytes as they are on platforms that would otherwise translate line ends. A
// file that cannot be opened reads as an empty string.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a registry, a log kept in memory and a directory of its own that already holds a
// file under the chosen name. The tests can thus tell whether a download replaced that file or
// left it alone.
struct DownloadLifecycleTest : ::testing::Test {
  DownloadRegistry registry;
  MemoryLog log;
  // The test's name and the run's random seed are part of the directory name, which keeps the
  // tests of this fixture from sharing files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("kvx-lifecycle-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string chosen = utf8(dir / "report.bin");

  void SetUp() override {
    std::filesystem::create_directories(dir);
    // The older file that a finished download replaces and a failed or cancelled one must leave
    // untouched.
    std::ofstream(dir / "report.bin") << "older file";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Directory iteration has no defined order. The tests compare against a single name, so the
  // order does not matter to them.
  std::vector<std::string> filesLeft() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir))
      names.push_back(utf8(item.path().filename()));
    return names;
  }
  DownloadEntry onlyEntry() const {
    const auto entries = registry.snapshot();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The empty case is therefore handled on the next line instead of reading past the end.
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? DownloadEntry{} : entries[0].second;
  }
};

TEST_F(DownloadLifecycleTest, SavedPutsTheFileInPlaceAndShowsSavedWithItsFigures) {
  DownloadLifecycle download(registry, log, "report.bin", DownloadKind::Archive);
  // Constructing the lifecycle is enough to put an entry in the panel. The archive kind shows in
  // the text, before and after the first bytes.
  EXPECT_EQ(onlyEntry().status, "Preparing archive...");
  EXPECT_TRUE(onlyEntry().stoppable);
  EXPECT_EQ(registry.running(), 1u);

  download.running(0, 8);
  // The writer is created in place for the chosen path, and the 8 bytes written match the total of
  // 8 announced above.
  download.file().emplace(chosen).write("new body", 8);
  download.received(8);
  EXPECT_EQ(onlyEntry().status, "Downloading archive...");
  // The commit puts the file in place and comes before saved(), which reports the download as
  // finished under that path.
  download.commit(chosen);
  download.saved(chosen);

  const auto entry = onlyEntry();
  EXPECT_EQ(entry.status, "Saved");
  // 8 of 8 bytes received make 100 percent.
  EXPECT_EQ(entry.percent, 100);
  EXPECT_FALSE(entry.stoppable);
  EXPECT_EQ(registry.savedPath(entry.key), chosen);
  EXPECT_EQ(registry.running(), 0u);
  EXPECT_EQ(read(dir / "report.bin"), "new body");
  EXPECT_THAT(filesLeft(), ElementsAre("report.bin"));
  EXPECT_THAT(log.all(), IsEmpty());
}

TEST_F(DownloadLifecycleTest, FailedLogsShowsFailedAndLeavesOnlyTheOlderFile) {
  // Declared outside the block because the checks that follow run after the lifecycle has been
  // destroyed.
  std::string failure;
  {
    DownloadLifecycle download(registry, log, "report.bin");
    // 3 of 10 bytes give the 30 percent that the entry still shows while reconnecting.
    download.running(3, 10);
    download.file().emplace(chosen).write("new", 3);
    download.reconnecting();
    EXPECT_EQ(onlyEntry().status, "Reconnecting...");
    EXPECT_EQ(onlyEntry().percent, 30) << "the entry keeps its bytes while it waits";
    // failed() returns the message it settled on; the same text is expected in the log and in the
    // registry's error.
    failure = download.failed("Download failed: the server went away");
  }
  EXPECT_EQ(failure, "Download failed: the server went away");
  EXPECT_THAT(log.all(), ElementsAre("Download failed: the server went away"));
  const auto downloads = registry.downloads();
  ASSERT_EQ(downloads.size(), 1u);  // until the delayed removal
  EXPECT_EQ(downloads[0].second.state, DownloadState::Failed);
  EXPECT_EQ(downloads[0].second.error, failure);
  EXPECT_EQ(onlyEntry().status, "Failed");
  EXPECT_EQ(registry.running(), 0u);
  // The three bytes written before the failure never reached the chosen name, and no partial file
  // is left beside it.
  EXPECT_EQ(read(dir / "report.bin"), "older file");
  EXPECT_THAT(filesLeft(), ElementsAre("report.bin"));
}

// Here an engine writes the file, so the lifecycle has to be told its path and needs a callback to
// stop the engine.
TEST_F(DownloadLifecycleTest, ACancelFromThePanelStopsLogsTheNameAndDeletesTheEnginesFile) {
  const std::string partial = partialPathFor(chosen);
  std::ofstream(fromUtf8(partial)) << "half";  // as the engine leaves it
  int engineCancels = 0;
  std::string failure;
  {
    DownloadLifecycle download(registry, log, "report.bin", DownloadKind::File,
                               [&] { ++engineCancels; });
    // Registers the engine's file with the lifecycle, which from then on puts it in place on a
    // commit or deletes it otherwise.
    download.writtenAt(partial);
    download.running(4, 0);
    // The click is simulated by cancelling with the entry's key; the registry answers with the
    // download's name.
    EXPECT_EQ(registry.cancel(onlyEntry().key), "report.bin");
    EXPECT_TRUE(download.stop().stopped());
    EXPECT_THROW(download.throwIfStopped(), HttpError);
    // The message passed in is discarded: because the user stopped the download, failed() returns
    // kCancelledByUser and the log gets the line with the name instead.
    failure = download.failed("Download failed: the download was cancelled");
  }
  // The callback has run once, although stop(), throwIfStopped() and failed() were called after
  // the cancel.
  EXPECT_EQ(engineCancels, 1);
  EXPECT_EQ(failure, kCancelledByUser);
  EXPECT_THAT(log.all(), ElementsAre("Download cancelled: report.bin"));
  EXPECT_THAT(registry.snapshot(), IsEmpty());  // it left the panel with the click
  EXPECT_THAT(filesLeft(), ElementsAre("report.bin"));
  EXPECT_EQ(read(dir / "report.bin"), "older file");
}

// The same kind of file goes through both ends: first with a commit, then with the lifecycle
// destroyed without saved() or failed().
TEST_F(DownloadLifecycleTest, TheEnginesFileIsPutInPlaceAndAnAbandonedOneDeleted) {
  const std::string finished = partialPathFor(chosen);
  std::ofstream(fromUtf8(finished)) << "whole";
  {
    DownloadLifecycle download(registry, log, "report.bin");
    download.writtenAt(finished);
    download.commit(chosen);
    download.saved(chosen);
  }
  EXPECT_EQ(read(dir / "report.bin"), "whole");

  const std::string abandoned = partialPathFor(chosen);
  std::ofstream(fromUtf8(abandoned)) << "half";
  {
    // No commit follows, so leaving the block has to delete the half-written file. This silent end
    // logs nothing, and the file saved before it stays.
    DownloadLifecycle download(registry, log, "report.bin");
    download.writtenAt(abandoned);
  }
  EXPECT_THAT(filesLeft(), ElementsAre("report.bin"));
  EXPECT_THAT(log.all(), IsEmpty());
}

}  // namespace
