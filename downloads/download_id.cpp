/*
 * Builds an id from 16 random bytes, taken four at a time from std::random_device, and writes them
 * as 36 characters.
 */
#include "downloads/download_id.h"

#include <random>

namespace kvx {

namespace {
constexpr char kUuidDigits[] = "0123456789abcdef";
}  // namespace

std::string newDownloadId() {
  std::random_device device;
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    auto word = device();
    for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  // The version goes into the high four bits, so 0xAB becomes 0x4B; below, the variant sets the
  // top two bits to 10, so 0xFF becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kUuidDigits[bytes[i] >> 4]);
    id.push_back(kUuidDigits[bytes[i] & 0xF]);
  }
  return id;
}

}  // namespace kvx
