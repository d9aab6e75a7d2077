#include "app/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace kvx {
namespace {

namespace fs = std::filesystem;

// In the system's own separators, as the program's folder comes from the system.
std::string text(fs::path p) {
  const auto t = p.make_preferred().u8string();
  return std::string(t.begin(), t.end());
}

struct InstallLayoutTest : ::testing::Test {
  void SetUp() override {
    // A non-ASCII prefix: the program's folder reaches the file system as UTF-8.
    root = fs::temp_directory_path() / ("kvx_layout_" + std::to_string(std::random_device()())) /
           u8"Программы";
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/kvx/src");
    fs::create_directories(root / "build/src");
  }
  void TearDown() override { fs::remove_all(root.parent_path()); }
  fs::path root;
};

TEST_F(InstallLayoutTest, ChoosesTheInstalledFolderOnlyWhenItHoldsSrc) {
  const std::string bin = text(root / "usr/bin");
  const std::string build = text(root / "build");
  const struct {
    std::string program, fromProgram, expected;
  } cases[] = {
      {bin, "../share/kvx", text(root / "usr/share/kvx")},
      {bin, "../share/kvx/", text(root / "usr/share/kvx")},
      {bin + "/", "../share/kvx", text(root / "usr/share/kvx")},
      // The build tree: nothing at the installed place, src/ beside the program.
      {build, "../share/kvx", build},
      // A folder without src/ is no resource directory.
      {bin, "../share", bin},
      {bin, ".", bin},
      {bin, "", bin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " + " + c.fromProgram);
    EXPECT_EQ(resourceDirectoryFor(c.program, c.fromProgram), c.expected);
  }
}

}  // namespace
}  // namespace kvx
