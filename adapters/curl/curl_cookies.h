#pragma once
// The engine's cookies in the form libcurl's own cookie engine loads (CURLOPT_COOKIELIST),
// so that it matches them to every address of a transfer, redirects included (RFC 6265).

#include <optional>
#include <string>

#include "platform/cookies.h"

namespace kvx::curl {

// One line of the Netscape cookie file format; no value for a cookie that the format
// cannot carry as it is (a tab or line break in a field, no name).
std::optional<std::string> cookieFileLine(const Cookie& cookie);

}  // namespace kvx::curl
