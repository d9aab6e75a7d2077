/*
 * Wraps libsodium for the update check: it reads the public key, verifies a detached signature and
 * computes SHA-256 digests. Key parsing, verification and the Sha256 constructor each initialise
 * the library first, so callers need no set-up of their own. fileSha256() passes a file through
 * one Sha256 object block by block.
 */
#include "update/signature.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>

#include "base/utf8_path.h"

namespace kvx {

namespace {
void ensureSodium() {
  // Idempotent and thread-safe; only a broken system fails it.
  if (sodium_init() < 0) std::abort();
}
// The header holds the hash state as 128 raw bytes and so needs no sodium.h; the build stops here
// if the real state outgrows them.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);
}  // namespace

std::optional<UpdateKey> parseUpdateKey(std::string_view text) {
  ensureSodium();
  UpdateKey key{};
  std::size_t length = 0;
  if (text.size() == 2 * key.size() &&
      sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, nullptr) ==
          0 &&
      length == key.size())
    return key;
  if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) == 0 &&
      length == key.size())
    return key;
  return std::nullopt;
}

bool signatureMatches(std::string_view message, std::string_view signature, const UpdateKey& key) {
  ensureSodium();
  // The verify call takes no signature length and reads 64 bytes, so a shorter signature has to
  // stop here.
  if (signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

Sha256::Sha256() {
  ensureSodium();
  crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()));
}

void Sha256::add(const char* data, std::size_t size) {
  crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()),
                            reinterpret_cast<const unsigned char*>(data), size);
}

std::string Sha256::hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()), digest);
  char text[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

std::optional<std::string> fileSha256(const std::string& path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 hash;
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    hash.add(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // The short last read sets eofbit and failbit after its bytes are hashed; badbit means a read
  // error, with only part of the file hashed.
  if (in.bad()) return std::nullopt;
  return hash.hex();
}

}  // namespace kvx
