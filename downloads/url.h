#pragma once
// Addresses: the generic split of RFC 3986 and the resolution of redirect targets.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

// The five components of a URI reference; views into the text given. A component that
// is absent is empty and its flag is false. Nothing is percent-decoded.
struct UriParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
  bool hasScheme = false;
  bool hasAuthority = false;
  bool hasQuery = false;
  bool hasFragment = false;
};

UriParts splitUri(std::string_view uri);

// `reference` (a Location value) resolved against the absolute address `base`; no value
// when either cannot be read as an address.
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference);

// True when both addresses have the same scheme, host and port (default ports filled
// in); false when either cannot be read.
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace kvx
