// Transfers run below the page's priority, on the thread that carries them.

#include "base/thread_priority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "support/utf8_paths.h"

using namespace kvx;
using kvx::test::FakePlatform;
using kvx::test::ScriptedResponse;
namespace fs = std::filesystem;

namespace {

// The handler asks for the priority from inside the request, so it reads the state of the thread
// that carries the transfer.
TEST(ThreadPriority, EveryTransferRunsBelowNormalOnItsOwnThread) {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
  // The random suffix keeps test runs at the same time out of each other's folder.
  const fs::path dir =
      fs::temp_directory_path() / ("kvx-priority-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  std::atomic<int> sent{0};
  std::atomic<int> lowered{0};
  fake.http.handler = [&](const HttpRequest&) {
    ++sent;
    if (threadPriorityLowered()) ++lowered;
    return std::make_unique<ScriptedResponse>(
        200, std::vector<std::pair<std::string, std::string>>{}, std::vector<std::string>{"body"});
  };
  const std::vector<std::function<void()>> transfers = {
      [&] { downloads.saveObject("https://a.test/f.bin"); },
      [&] { downloads.saveImage("https://a.test/i.png"); },
      [&] { downloads.savePostDownload(Json(R"({"url": "https://a.test/zip"})")); },
  };
  int n = 0;
  for (const auto& transfer : transfers) {
    // The answer to the save dialog is set before the transfer starts, with a file name of its own
    // for each: 1, 2, 3.
    fake.windows.current()->answerDialog(kvx::test::utf8(dir / std::to_string(++n)));
    // A new thread for each transfer means that a priority lowered by one cannot make the next one
    // pass.
    std::thread worker(transfer);  // as the bridge runs each page call
    worker.join();
  }
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(lowered, 3);
  fs::remove_all(dir);
}

}  // namespace
