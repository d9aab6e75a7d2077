#pragma once
// Base64 with the URL and file name safe alphabet (RFC 4648, section 5). Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

// The bytes that `text` encodes. Its length must be a multiple of four, with "=" only
// as the padding at its end; any other character outside the alphabet gives no value.
std::optional<std::string> decodeBase64Url(std::string_view text);

}  // namespace kvx
