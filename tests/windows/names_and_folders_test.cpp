// What a user's Windows gives the program: the save dialog's pre-filled names created
// in a folder as they are, and a temporary and a data folder whose paths are not ASCII.

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "downloads/file_names.h"
#include "downloads/partial_file.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using kvx::test::fromUtf8;
using kvx::test::ScratchFolder;
using kvx::test::utf8;

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

constexpr wchar_t kUnicodeFolder[] =
    L"\u0412\u0440\u0435\u043C\u0435\u043D\u043D\u044B\u0435 "
    L"\u00DCn\u00EF \U0001F4C2";  // Временные Ünï 📂

}  // namespace

// NTFS takes 255 UTF-16 units per name; the Linux file systems under Wine and under many
// network shares 255 UTF-8 bytes, which never count fewer.
TEST(DialogNamesOnWindows, EveryPrefilledNameCanBeCreatedAndListsAsItIs) {
  const std::string folderEmoji = "\xF0\x9F\x93\x82";
  struct Case {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {repeat("a", 300) + ".pdf", repeat("a", 251) + ".pdf"},
      {repeat("\xD1\x8F", 300) + ".txt", repeat("\xD1\x8F", 125) + ".txt"},
      {repeat(folderEmoji, 200) + ".zip", repeat(folderEmoji, 62) + ".zip"},
      {"a." + repeat("b", 300), "a." + repeat("b", 253)},
      {"CON" + repeat(" ", 300) + "x", "_CON"},
      {"report\xE2\x80\xAE"
       "fdp.exe",
       "reportfdp.exe"},
      {"\xE2\x81\xA6"
       "a\xE2\x80\x8B"
       "b\xEF\xBB\xBF.txt",
       "ab.txt"},
  };
  ScratchFolder folder("Имена ✓");
  for (const auto& c : cases) {
    const std::string name = kvx::dialogFileName(c.suggested, "download.bin");
    EXPECT_EQ(name, c.expected);
    const fs::path path = folder.path / fromUtf8(name);
    std::FILE* file = kvx::createNewFile(path);
    EXPECT_NE(file, nullptr) << "Windows refused " << name.size() << " bytes: " << name;
    if (!file) continue;
    std::fclose(file);
    std::size_t listed = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
      EXPECT_EQ(utf8(entry.path().filename()), name);
      ++listed;
    }
    EXPECT_EQ(listed, 1u);
    fs::remove(path);
  }
}

// The stage runs every test as a user whose folders are named in Cyrillic, Latin-1 and
// emoji; this says that it really does.
TEST(FoldersOnWindows, TheTemporaryAndDataFoldersAreTheUnicodeOnesOfTheStage) {
  if (!std::getenv("KVX_UNICODE_FOLDERS")) GTEST_SKIP() << "only in the Windows stage";
  EXPECT_NE(fs::temp_directory_path().wstring().find(kUnicodeFolder), std::wstring::npos)
      << utf8(fs::temp_directory_path());
  // %APPDATA%, where the program's toolkit puts its data folder.
  wchar_t data[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data), S_OK);
  EXPECT_NE(std::wstring(data).find(kUnicodeFolder), std::wstring::npos) << utf8(fs::path(data));
}
