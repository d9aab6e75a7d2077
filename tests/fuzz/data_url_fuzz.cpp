// data: addresses: any text, and the percent-encoded form of any bytes read back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "adapters/curl/data_url.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto decoded = decodeDataUrl(input))
    fuzz::check(decoded->bytes.size() <= input.size(), "decoding never grows the data");
  // The fixed head takes any input straight to the Base64 reading, without the input having to
  // spell it.
  if (auto decoded = decodeDataUrl("data:;base64," + input))
    fuzz::check(decoded->bytes.size() <= input.size(), "Base64 never grows the data");

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "DATA:application/octet-stream,";
  // Even plain letters are escaped: "A" becomes "%41". The unsigned type keeps c >> 4 within 0..15
  // for bytes above 0x7F.
  for (unsigned char c : input) ((url += '%') += kHex[c >> 4]) += kHex[c & 15];
  auto decoded = decodeDataUrl(url);
  // A failed check aborts, so the next line can rely on decoded holding a value.
  fuzz::check(decoded && decoded->bytes == input, "percent-encoded bytes decode to themselves");
  fuzz::check(decoded->mediaType == "application/octet-stream", "the media type is kept");
  return 0;
}
