// The partial file of a download on the Windows file system: exclusive creation, the
// commit over a file that another program holds open, and UTF-8 names; and the log file
// while another program holds it open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "app/log_file.h"
#include "downloads/partial_file.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using namespace kvx;
using kvx::test::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<fs::path> namesIn(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Opens the file as a viewer or a virus scanner does: others may read and write it, but
// not delete or replace it.
HANDLE holdOpen(const fs::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(PartialFileOnWindows, NewFileRefusesAFileThatIsThereAndLeavesItAlone) {
  ScratchFolder folder;
  const fs::path existing = folder.path / "there.bin";
  writeFile(existing, "older content");

  errno = 0;
  std::FILE* file = createNewFile(existing);
  if (file) std::fclose(file);
  EXPECT_EQ(file, nullptr) << "an existing file was opened for writing";
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(existing), "older content");

  file = createNewFile(folder.path / "new.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite("abc", 1, 3, file), 3u);
  std::fclose(file);
  EXPECT_EQ(readFile(folder.path / "new.bin"), "abc");
}

TEST(PartialFileOnWindows, UnicodeFolderAndFileNamesReachTheFileSystemUnchanged) {
  ScratchFolder folder("Загрузки 📥");
  const std::string name = "отчёт 🚀.bin";
  const std::string chosen = kvx::test::utf8(folder.path) + "\\" + name;
  writeFile(kvx::test::fromUtf8(chosen), "older file");
  {
    PartialFile file(chosen);
    EXPECT_EQ(file.temporaryPath().parent_path(), folder.path);
    file.write("new", 3);
    file.commit();
  }
  EXPECT_THAT(namesIn(folder.path), ElementsAre(kvx::test::fromUtf8(name)));
  EXPECT_EQ(readFile(folder.path / kvx::test::fromUtf8(name)), "new");
  // The wide API finds it under its own name, not under a code-page version of it.
  const std::wstring wide = (folder.path / kvx::test::fromUtf8(name)).wstring();
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(wide.find(L"\u043E\u0442\u0447\u0451\u0442 \U0001F680.bin"), std::wstring::npos);
}

// A download that starts over writes its file again from byte 0, with nothing of the
// first answer left at its end.
TEST(PartialFileOnWindows, RestartEmptiesTheFileForTheNextAnswer) {
  ScratchFolder folder;
  const fs::path chosen = folder.path / "again.bin";
  PartialFile file(kvx::test::utf8(chosen));
  file.write("the first answer", 16);
  file.restart();
  file.write("new", 3);
  file.commit();
  EXPECT_EQ(readFile(chosen), "new");
  EXPECT_THAT(namesIn(folder.path), ElementsAre("again.bin"));
}

TEST(PartialFileOnWindows, CommitWaitsForAProgramThatLetsGoOfTheOldFileSoon) {
  ScratchFolder folder;
  const fs::path chosen = folder.path / "report.pdf";
  writeFile(chosen, "older file");
  HANDLE held = holdOpen(chosen);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread scanner([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(held);
  });

  PartialFile file(kvx::test::utf8(chosen));
  file.write("new file", 8);
  EXPECT_NO_THROW(file.commit());
  scanner.join();
  EXPECT_EQ(readFile(chosen), "new file");
  EXPECT_THAT(namesIn(folder.path), ElementsAre("report.pdf"));
}

TEST(PartialFileOnWindows, CommitGivesUpOnAFileHeldOpenAndNamesItAsInUse) {
  ScratchFolder folder;
  const fs::path chosen = folder.path / "report.pdf";
  writeFile(chosen, "older file");
  HANDLE held = holdOpen(chosen);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  const auto start = std::chrono::steady_clock::now();
  {
    PartialFile file(kvx::test::utf8(chosen));
    file.write("new file", 8);
    try {
      file.commit();
      ADD_FAILURE() << "the commit replaced a file that is held open";
    } catch (const FileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(kvx::test::utf8(chosen)));
      EXPECT_THAT(e.what(), HasSubstr("in use by another program"));
    }
    EXPECT_THAT(namesIn(folder.path), ElementsAre("report.pdf"));
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  CloseHandle(held);
  EXPECT_GE(waited, std::chrono::milliseconds(800));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(readFile(chosen), "older file");
  EXPECT_THAT(namesIn(folder.path), ElementsAre("report.pdf"));
}

// A log viewer or a virus scanner holds kvx.log open: the kept logs stay as they are, the
// lines go on landing, and once it lets go the next try after the pause rotates once.
TEST(LogFileOnWindows, ALogHeldOpenKeepsTheKeptLogsAndRotatesOnceLetGo) {
  ScratchFolder folder("Журнал ✓");
  const fs::path path = folder.path / kLogFileName;
  const auto kept = [&](int i) { return readFile(fs::path(path) += "." + std::to_string(i)); };
  auto now = std::chrono::steady_clock::time_point{};
  LogFile log(kvx::test::utf8(path), 100, 3, [&now] { return now; });
  const auto line = [](int i) { return "line " + std::to_string(100 + i) + std::string(21, '.'); };
  for (int i = 0; i < 12; ++i) log.write(line(i));  // 30 bytes each, three to a file
  const std::string first = kept(1), second = kept(2), third = kept(3);
  ASSERT_EQ(third, line(0) + "\n" + line(1) + "\n" + line(2) + "\n");

  HANDLE held = holdOpen(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string written = readFile(path);
  for (int i = 12; i < 15; ++i) {  // up to twice the limit: no line is left out
    log.write(line(i));
    written += line(i) + "\n";
  }
  EXPECT_EQ(kept(1), first);
  EXPECT_EQ(kept(2), second);
  EXPECT_EQ(kept(3), third);
  EXPECT_EQ(readFile(path), written) << "lines were lost while the log was held";
  CloseHandle(held);

  now += LogFile::kRotationRetry;
  log.write(line(30));
  EXPECT_EQ(readFile(path), line(30) + "\n");
  EXPECT_EQ(kept(1), written);
  EXPECT_EQ(kept(2), first);
  EXPECT_EQ(kept(3), second);
  EXPECT_THAT(namesIn(folder.path),
              ::testing::UnorderedElementsAre("kvx.log", "kvx.log.1", "kvx.log.2", "kvx.log.3"));
}

// An hour of lines (one a second, as a busy run writes) while a viewer holds kvx.log
// without share-delete: the file stops at twice its limit with one line saying so, and
// the lines land again after the rotation that follows the viewer's end.
TEST(LogFileOnWindows, ALogHeldOpenForAnHourStopsAtTwiceItsLimit) {
  ScratchFolder folder("Журнал час");
  const fs::path path = folder.path / kLogFileName;
  const std::string utf8Path = kvx::test::utf8(path);
  auto now = std::chrono::steady_clock::time_point{};
  LogFile log(utf8Path, 1000, 3, [&now] { return now; });
  const auto line = [](int i) {
    return "Download progress " + std::to_string(100000 + i) + ".....";
  };
  log.write(line(0));
  HANDLE held = holdOpen(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (int i = 1; i <= 3600; ++i) {
    now += std::chrono::seconds(1);
    log.write(line(i));
  }
  const std::string written = readFile(path);
  EXPECT_LE(written.size(), 2000 + std::string(LogFile::kHeldLine).size() + utf8Path.size() + 1);
  EXPECT_GE(written.size(), 2000 - line(0).size());
  const std::string said = std::string(LogFile::kHeldLine) + utf8Path + "\n";
  ASSERT_GE(written.size(), said.size());
  EXPECT_EQ(written.substr(written.size() - said.size()), said);
  EXPECT_EQ(written.find(LogFile::kHeldLine), written.size() - said.size())
      << "said more than once";
  EXPECT_THAT(namesIn(folder.path), ElementsAre("kvx.log"));
  CloseHandle(held);

  now += LogFile::kRotationRetry;
  log.write(line(4000));
  log.write(line(4001));
  EXPECT_EQ(readFile(path), line(4000) + "\n" + line(4001) + "\n");
  EXPECT_EQ(readFile(fs::path(path) += ".1"), written);
}
