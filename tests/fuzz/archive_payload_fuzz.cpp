// The archive payload text through savePostDownload, with the save dialog cancelled:
// the reading either fails with one of our messages before the dialog, or the dialog is
// pre-filled with a bare name.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "fuzz_check.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  static test::FakePlatform fake;
  static DownloadsService downloads{fake.platform};
  auto window = fake.windows.current();
  window->asked.clear();

  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    downloads.savePostDownload(Json(input));
  } catch (const std::invalid_argument& e) {
    fuzz::checkOwnMessage(e.what());
    fuzz::check(window->asked.empty(), "a payload that cannot be read opens no dialog");
    return 0;
  }
  fuzz::check(window->asked.size() == 1, "a payload that was read opens the dialog");
  fuzz::checkBareName(window->asked.front(), kWindowsFileNames);
  fuzz::check(downloads.registry().snapshot().empty(), "a cancelled dialog makes no entry");
  return 0;
}
