#include "adapters/curl/curl_cookies.h"

#include <algorithm>

namespace kvx::curl {

namespace {

// libcurl splits the line at tabs and skips empty fields, so a field must hold no tab and
// none of the characters that end a line.
bool fits(const std::string& field) {
  return std::none_of(field.begin(), field.end(),
                      [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

std::optional<std::string> cookieFileLine(const Cookie& cookie) {
  if (cookie.name.empty() || cookie.domain.empty() || cookie.path.empty()) return std::nullopt;
  for (const std::string* field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path})
    if (!fits(*field)) return std::nullopt;
  std::string line;
  if (cookie.httpOnly) line += "#HttpOnly_";
  // The second field says whether subdomains match; a domain cookie is written with its dot.
  line += cookie.hostOnly ? cookie.domain : "." + cookie.domain;
  line += cookie.hostOnly ? "\tFALSE\t" : "\tTRUE\t";
  line += cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  // 0 is a session cookie; an expired one is left out by the jar before it gets here.
  line += std::to_string(cookie.expires ? std::max<std::int64_t>(*cookie.expires, 1) : 0);
  line += '\t';
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

}  // namespace kvx::curl
