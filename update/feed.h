#pragma once
// The update feed: a small JSON document with a detached Ed25519 signature over its exact
// bytes, and the rules that decide whether what it offers may be installed. Pure; any
// thread.
//
// The document, extra members ignored:
//   {"version": "1.2.0", "url": "https://.../KVX-1.2.0-setup.exe", "size": 81234567,
//    "sha256": "<64 hex digits>", "minimumVersion": "1.0.0",
//    "expires": "2027-02-01T00:00:00Z"}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/signature.h"

namespace kvx {

// The largest feed document and signature file read.
inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;

struct UpdateOffer {
  std::string version;
  std::string installerUrl;
  std::int64_t size = 0;
  std::string sha256;  // lower-case hex
  std::string minimumVersion;
  std::int64_t expires = 0;  // seconds since 1970 (UTC)
};

struct FeedRules {
  std::string runningVersion;
  std::int64_t now = 0;  // seconds since 1970 (UTC)
  // Lets the installer come over plain HTTP from 127.0.0.1 (the tests' loopback server).
  bool allowLoopbackHttp = false;
};

// The offer, or the reason it is refused (a short phrase for the log).
struct FeedVerdict {
  std::optional<UpdateOffer> offer;
  std::string refusal;
};

// Checks the signature first, then reads the document and applies the rules: not expired,
// newer than the running version, the running version not below the lowest allowed, an
// HTTPS installer address, a size and a SHA-256 as they should be written.
FeedVerdict judgeFeed(std::string_view document, std::string_view signature, const UpdateKey& key,
                      const FeedRules& rules);

// The reason the downloaded installer of `offer` is refused, or no value when its size and
// SHA-256 are those of the offer.
std::optional<std::string> judgeInstaller(const UpdateOffer& offer, std::int64_t size,
                                          const std::string& sha256);

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970; no value for anything else.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

}  // namespace kvx
