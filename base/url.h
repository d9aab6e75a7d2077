#pragma once
// Addresses: the generic split of RFC 3986, the resolution of redirect targets and the
// one origin rule of the program (libcurl's URL parser). Pure functions; any thread.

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

// The origin of an absolute address, "scheme://host:port": scheme and host in ASCII lower
// case, the default port of http and https filled in (other schemes keep the port they
// name, or none: "ftp://host:"), user name and password left out. A host is taken as it is written:
// the web engine gives names of other scripts in punycode (QUrl::FullyEncoded). Empty when the
// address has no host (about:, data:, mailto:, file:///...) or cannot be read. The page bridge's
// script builds the same text from window.location, so the two compare as text.
std::string originOf(std::string_view address);

// True when both addresses have an origin and it is the same one.
bool sameOrigin(std::string_view a, std::string_view b);

// True when `address` has an origin and it is `origin` (an originOf text, parsed once).
bool hasOrigin(std::string_view address, std::string_view origin);

// The scheme of an address in lower case; empty when it has none (RFC 3986: a letter,
// then letters, digits, '+', '-' or '.', before the first ':').
std::string schemeOf(std::string_view address);

}  // namespace kvx
