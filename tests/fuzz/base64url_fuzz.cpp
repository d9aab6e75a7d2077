// Base64url decoding: any text, and the encoding of any bytes read back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "downloads/base64url.h"
#include "fuzz_check.h"

namespace {
// Encodes in the URL alphabet with "=" padding, so that the length is a multiple of four, as the
// decoder's property below demands.
std::string encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    // A group with r bytes left gives r + 1 characters: one byte passes for k = 0 and 1 and gets
    // "==", two bytes get a single "=".
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(i + k <= bytes.size() ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto bytes = decodeBase64Url(input)) {
    fuzz::check(input.size() % 4 == 0, "only a length that is a multiple of four decodes");
    fuzz::check(bytes->size() <= input.size() / 4 * 3, "three bytes per four characters at most");
  }
  // The raw input serves as bytes here, so every run also tests a text that must decode.
  fuzz::check(decodeBase64Url(encode(input)) == input, "encoded bytes decode to themselves");
  return 0;
}
