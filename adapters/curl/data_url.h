#pragma once
// Decoding of data: addresses (RFC 2397). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

struct DataUrl {
  std::string mediaType;  // "text/plain;charset=US-ASCII" when the address names none
  std::string bytes;
};

// The media type and the bytes of a data: address (its scheme in any letter case). Both
// forms are percent-decoded; the ";base64" form is then read as forgiving Base64 (ASCII
// white space skipped, padding optional). No value when the address has no "," or its
// Base64 is malformed. A fragment ("#...") is not part of the data.
std::optional<DataUrl> decodeDataUrl(std::string_view url);

}  // namespace kvx
