#pragma once
// The HTTP texts the client checks and reads: header lines, tokens, the scheme of an
// address, and what a request may hold before it is sent.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.h"

namespace kvx::curl {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Without the optional white space (and a line end) around it.
std::string_view trimOws(std::string_view s);
// The value of the first header named `name` (in any case).
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);
bool isToken(std::string_view s);
// The scheme of an absolute address (RFC 3986, section 3.1), in lower case.
std::optional<std::string> schemeOf(std::string_view url);
// Throws HttpError ("request", "header") for a method or header that cannot be sent as it
// is: a name that is no token, a value with a line break or a NUL.
void checkRequest(const HttpRequest& request);

}  // namespace kvx::curl
