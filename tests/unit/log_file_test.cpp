#include "app/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/stdout_log.h"
#include "downloads/partial_file.h"
#include "support/utf8_paths.h"

using namespace kvx;
namespace fs = std::filesystem;
using kvx::test::fromUtf8;
using kvx::test::utf8;

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so two tests of this fixture do not share files.
    // Clearing it first matters because a leftover log would count towards the limit and shift the
    // rotations.
    dir = fs::temp_directory_path() /
          ("kvx-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = utf8(dir / kLogFileName);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const std::string& file) {
    // Binary mode keeps line ends as written, so the expected strings and byte counts hold on
    // Windows too. A missing file reads as an empty string, just like an empty one, so absence has
    // to be tested with exists().
    std::ifstream in(fromUtf8(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& file) const { return fs::exists(fromUtf8(file)); }

  fs::path dir;
  std::string path;
};

TEST_F(LogFileTest, AppendsLinesAndKeepsWhatAnEarlierRunWrote) {
  LogFile(path).write("Start application");
  LogFile second(path);
  second.write("Скачивание завершено: a b.pdf");
  EXPECT_EQ(read(path), "Start application\nСкачивание завершено: a b.pdf\n");
}

TEST_F(LogFileTest, RotatesBeforeALineWouldPassTheLimitAndKeepsThreeOldFiles) {
  // 10-byte lines ("line N...\n") against a 25-byte limit: two lines fit in each file.
  LogFile log(path, 25, 3);
  for (int i = 0; i < 12; ++i) log.write("line " + std::to_string(i % 10) + "abc");
  EXPECT_EQ(read(path), "line 0abc\nline 1abc\n");
  EXPECT_EQ(read(path + ".1"), "line 8abc\nline 9abc\n");
  EXPECT_EQ(read(path + ".2"), "line 6abc\nline 7abc\n");
  EXPECT_EQ(read(path + ".3"), "line 4abc\nline 5abc\n");
  EXPECT_FALSE(exists(path + ".4"));
}

TEST_F(LogFileTest, SizeOfAnExistingFileCountsTowardsTheLimit) {
  // The stream is a temporary and closes here, so 21 bytes are on disk before the log opens. 21 +
  // 10 passes 25, and the very first write has to rotate.
  std::ofstream(fromUtf8(path), std::ios::binary) << std::string(20, 'x') << '\n';
  LogFile log(path, 25, 3);
  log.write("next line");
  EXPECT_EQ(read(path), "next line\n");
  EXPECT_EQ(read(path + ".1"), std::string(20, 'x') + "\n");
}

TEST_F(LogFileTest, ALineLongerThanTheLimitStillLandsWhole) {
  LogFile log(path, 8, 3);
  // 29 bytes with the newline against a limit of 8: the line is neither cut nor dropped, and the
  // next write moves it to .1.
  log.write("a line longer than the limit");
  log.write("b");
  EXPECT_EQ(read(path + ".1"), "a line longer than the limit\n");
  EXPECT_EQ(read(path), "b\n");
}

TEST_F(LogFileTest, AMissingFolderMakesWritesDoNothing) {
  LogFile log(utf8(dir / "missing" / kLogFileName));
  log.write("lost");
  EXPECT_FALSE(exists(utf8(dir / "missing")));
}

// A log that cannot be moved aside (on Windows: another program holds it open; here the
// place it is moved to is taken by a folder) keeps the kept logs, goes on taking lines up
// to twice its limit, then one line says the rest is left out; it is rotated again only
// after LogFile::kRotationRetry, and from there the lines land again.
TEST_F(LogFileTest, ALogThatCannotBeRenamedStopsAtTwiceItsLimitUntilItIsRotatedAgain) {
  auto now = std::chrono::steady_clock::time_point{};
  LogFile log(path, 25, 3, [&now] { return now; });
  for (int i = 0; i < 8; ++i) log.write("line " + std::to_string(i) + "abc");
  ASSERT_EQ(read(path + ".3"), "line 0abc\nline 1abc\n");
  fs::create_directories(fromUtf8(path + ".rotating") / "busy");

  for (int i = 0; i < 6; ++i) log.write("held " + std::to_string(i) + "abc");
  EXPECT_EQ(read(path + ".1"), "line 4abc\nline 5abc\n");
  EXPECT_EQ(read(path + ".2"), "line 2abc\nline 3abc\n");
  EXPECT_EQ(read(path + ".3"), "line 0abc\nline 1abc\n");
  // 50 bytes of lines, then the line saying so in place of "held 3abc".
  const std::string held = "line 6abc\nline 7abc\nheld 0abc\nheld 1abc\nheld 2abc\n" +
                           std::string(LogFile::kHeldLine) + path + "\n";
  EXPECT_EQ(read(path), held);

  // Let go: nothing moves or lands before the pause is over, then one rotation takes it
  // all and the lines land again.
  fs::remove_all(fromUtf8(path + ".rotating"));
  now += LogFile::kRotationRetry - std::chrono::seconds(1);
  log.write("wait 0abc");
  EXPECT_FALSE(exists(path + ".4"));
  EXPECT_EQ(read(path), held);
  now += std::chrono::seconds(1);
  log.write("next 0abc");
  log.write("next 1abc");
  EXPECT_EQ(read(path), "next 0abc\nnext 1abc\n");
  EXPECT_EQ(read(path + ".1"), held);
  EXPECT_EQ(read(path + ".2"), "line 4abc\nline 5abc\n");
  EXPECT_EQ(read(path + ".3"), "line 2abc\nline 3abc\n");
  EXPECT_FALSE(exists(path + ".rotating"));
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedIsSaidOnceAndTheLinesStillReachStandardOutput) {
  const std::string missing = utf8(dir / "missing" / kLogFileName);
  // Not gtest's CaptureStdout: on Windows it needs an ASCII temporary folder.
  const std::string stdoutFile = utf8(dir / "stdout.txt");
  std::FILE* stdoutStream = createNewFile(fromUtf8(stdoutFile));
  ASSERT_NE(stdoutStream, nullptr);
  {
    StdoutLog log(stdoutStream);
    log.alsoWriteTo(std::make_unique<LogFile>(missing));
    log.line("Start application");
    log.line("Download completed");
  }
  std::fclose(stdoutStream);
  const std::string out = read(stdoutFile);
  const auto firstEnd = out.find('\n');
  ASSERT_NE(firstEnd, std::string::npos) << out;
  // "Log file not written: PATH: REASON", then every line as usual.
  const std::string said = out.substr(0, firstEnd);
  EXPECT_EQ(said.rfind("Log file not written: " + missing + ": ", 0), 0u) << said;
  EXPECT_GT(said.size(), ("Log file not written: " + missing + ": ").size()) << said;
  // Exact equality shows that the notice came once although two lines were written, and that lines
  // on this stream carry no timestamp, unlike those in the file.
  EXPECT_EQ(out.substr(firstEnd + 1), "Start application\nDownload completed\n");
}

TEST_F(LogFileTest, StdoutLogWritesEveryLineWholeFromManyThreads) {
  StdoutLog log;
  log.alsoWriteTo(std::make_unique<LogFile>(path));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i)
        log.line("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  std::istringstream lines(read(path));
  int count = 0;
  // Lines torn into each other by two threads would fail this match or change the count, which has
  // to be 4 * 50 = 200.
  const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z thread \d line \d+)");
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(count, 200);
}

TEST(LogTimeTest, IsoTimeInUtcWithMilliseconds) {
  using namespace std::chrono;
  // The cases cover the epoch, fields that need a leading zero, and a leap day one millisecond
  // before midnight, where rounding up would change the date.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {sys_days{2026y / 12 / 19} + 2h + 57min + 9s + 123ms, "2026-12-19T02:57:09.123Z"},
      {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
  };
  for (const auto& [when, text] : cases) EXPECT_EQ(isoTime(when), text);
}

}  // namespace
