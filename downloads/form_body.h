#pragma once
// The application/x-www-form-urlencoded form: encoding of request bodies, decoding of
// address queries, and the UTF-8 checks both rest on. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kvx {

bool isValidUtf8(std::string_view bytes);
// The bytes as UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

// Unreserved characters (RFC 3986) stay, a space becomes "+", every other byte %XX.
std::string formEncode(std::string_view bytes);

// The body for the "fields" member of an archive payload, in member order. `fields`
// is null when the member is absent. Throws std::invalid_argument for a kind of
// "fields" that is not accepted and for text that has no UTF-8 form.
std::string formBody(const Json* fields);

// "+" as space, %XX escapes decoded as UTF-8 (ill-formed bytes become U+FFFD), a "%"
// without two hexadecimal digits kept as it is.
std::string formDecode(std::string_view text);

// The decoded value of the first field of `query` whose decoded name is `name`. Fields
// are split at "&" only; one without "=" or with nothing after its first "=" is skipped.
std::optional<std::string> firstFormValue(std::string_view query, std::string_view name);

}  // namespace kvx
