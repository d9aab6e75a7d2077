#pragma once
// What a failed transfer says: the kind of failure for a libcurl result, and the address
// as an error message may show it.

#include <curl/curl.h>

#include <string>

namespace kvx::curl {

// The failure kind of HttpError for `code`; `redirected`: the transfer had followed a
// redirect by then.
const char* kindOf(CURLcode code, bool redirected);

// The address as errors may show it: no user information, query or fragment, which
// can carry credentials.
std::string shownAddress(CURLU* url);

}  // namespace kvx::curl
