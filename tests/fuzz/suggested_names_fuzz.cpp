// The suggested names of links and images, and the bare name the dialog gets of them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "downloads/file_names.h"
#include "fuzz_check.h"

namespace {
// Stands in for the log that linkSuggestedName requires; it keeps nothing but insists that a line
// has text.
class DiscardLog : public kvx::Log {
 public:
  void line(const std::string& text) override { kvx::fuzz::check(!text.empty(), "log lines"); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  const std::string input(reinterpret_cast<const char*>(data), size);
  DiscardLog log;
  const auto link = linkSuggestedName(input, log);
  fuzz::check(!link.empty(), "a link always gets a suggested name");
  const auto image = imageSuggestedName(input);
  // The raw input goes in as well, so dialogFileName is tried on text that no suggestion has
  // cleaned up first.
  for (const auto* name : {&input, &link, &image}) {
    // Both rule sets run on whatever system the target is built for.
    for (bool windows : {false, true}) {
      const auto bare = dialogFileName(*name, "download.bin", windows);
      fuzz::checkBareName(bare, windows);
      fuzz::check(dialogFileName(bare, "download.bin", windows) == bare,
                  "a bare name stays as it is");
    }
  }
  return 0;
}
