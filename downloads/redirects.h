#pragma once
// Redirects that the program follows itself, where the HTTP client is told not to.
// Worker threads only (it waits on the network).

#include <memory>

#include "platform/http.h"

namespace kvx {

// Follows 301, 302 and 303 as a GET without body and "Content-Type"; the credentials go
// along only while the origin stays the same. 307 and 308 are answers like any other.
// Throws HttpError of kind "redirect" for more than 20 hops, a loop or a target that
// cannot be read.
std::unique_ptr<HttpResponse> sendFollowingRedirects(HttpClient& http, HttpRequest request);

}  // namespace kvx
