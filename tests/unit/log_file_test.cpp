#include "app/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/stdout_log.h"

using namespace kvx;
namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kvx-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / kLogFileName).string();
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& file) const { return fs::exists(file); }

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
  std::ofstream(path, std::ios::binary) << std::string(20, 'x') << '\n';
  LogFile log(path, 25, 3);
  log.write("next line");
  EXPECT_EQ(read(path), "next line\n");
  EXPECT_EQ(read(path + ".1"), std::string(20, 'x') + "\n");
}

TEST_F(LogFileTest, ALineLongerThanTheLimitStillLandsWhole) {
  LogFile log(path, 8, 3);
  log.write("a line longer than the limit");
  log.write("b");
  EXPECT_EQ(read(path + ".1"), "a line longer than the limit\n");
  EXPECT_EQ(read(path), "b\n");
}

TEST_F(LogFileTest, AMissingFolderMakesWritesDoNothing) {
  LogFile log((dir / "missing" / kLogFileName).string());
  log.write("lost");
  EXPECT_FALSE(exists((dir / "missing").string()));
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
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
  EXPECT_EQ(count, 200);
}

}  // namespace
