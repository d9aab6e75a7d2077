// The folder the save dialog opens in, and what is kept of the user's choice.

#include "policy/save_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/memory_settings.h"

namespace {

TEST(SaveFolderTest, TheLastFolderWhileItLastsThenDownloadsThenHome) {
  struct Case {
    const char* kept;  // nullptr: nothing kept
    std::set<std::string> folders;
    const char* downloads;
    const char* opens;
  } cases[] = {
      {nullptr, {"/home/u/Downloads"}, "/home/u/Downloads", "/home/u/Downloads"},
      {"/data/reports", {"/data/reports", "/home/u/Downloads"}, "/home/u/Downloads", "/data/reports"},
      // A kept folder that has gone, and a Downloads folder that was never made.
      {"/media/stick", {"/home/u/Downloads"}, "/home/u/Downloads", "/home/u/Downloads"},
      {"/media/stick", {}, "/home/u/Downloads", "/home/u"},
      {nullptr, {}, "", "/home/u"},
  };
  for (const auto& c : cases) {
    kvx::test::MemorySettings store;
    if (c.kept) kvx::keepSaveFolder(store, c.kept);
    const auto isFolder = [&c](const std::string& path) { return c.folders.count(path) > 0; };
    EXPECT_EQ(kvx::saveDialogFolder(store, c.downloads, "/home/u", isFolder), c.opens)
        << (c.kept ? c.kept : "nothing kept");
  }
}

TEST(SaveFolderTest, TheChoiceIsKeptUnderItsKeyAndAnEmptyOneKeepsNothing) {
  kvx::test::MemorySettings store;
  kvx::keepSaveFolder(store, "");
  EXPECT_EQ(store.value("saveDialog/folder"), std::nullopt);
  kvx::keepSaveFolder(store, "/data/reports");
  EXPECT_EQ(store.value("saveDialog/folder"), "/data/reports");
}

}  // namespace
