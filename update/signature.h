#pragma once
// The cryptography of updates, all of it libsodium's: the Ed25519 check of the feed's
// detached signature and the SHA-256 of the installer. Any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvx {

using UpdateKey = std::array<unsigned char, 32>;

// An Ed25519 public key written as 64 hexadecimal digits or in Base64 (44 characters);
// no value for anything else.
std::optional<UpdateKey> parseUpdateKey(std::string_view text);

// True when `signature` (64 bytes) is the signature of exactly the bytes of `message`.
bool signatureMatches(std::string_view message, std::string_view signature, const UpdateKey& key);

// SHA-256 over data given piece by piece.
class Sha256 {
 public:
  Sha256();
  void add(const char* data, std::size_t size);
  // Lower-case hexadecimal digest; ends the hash.
  std::string hex();

 private:
  alignas(16) std::array<unsigned char, 128> state_{};
};

// The SHA-256 (lower-case hex) of the file at `path` (UTF-8); no value when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

}  // namespace kvx
