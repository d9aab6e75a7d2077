/*
 * Holds the text rules that the client and its transfers share, as functions without state. On the
 * way out, schemeOf() decides which path an address takes and checkRequest() stops a bad method or
 * header before it reaches libcurl. On the way in, trimOws() and findHeader() serve the parsing
 * and lookup of header lines.
 */
#include "adapters/curl/http_rules.h"

#include <algorithm>

#include "base/ascii.h"

namespace kvx::curl {

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  // The earliest of several equal names wins. A header with an empty value is still found, unlike
  // one that is missing.
  for (const auto& [key, value] : headers)
    if (equalsIgnoringAsciiCase(key, name)) return value;
  return std::nullopt;
}

namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool isToken(std::string_view s) {
  // all_of accepts an empty text, so that case is excluded by itself.
  return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

std::optional<std::string> schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Digits and signs may not come first: "h2:" gives "h2", while "2h:" gives nothing.
    if (!alpha && !(i > 0 && other)) return std::nullopt;
    scheme.push_back(asciiLower(c));
  }
  return scheme;
}

void checkRequest(const HttpRequest& request) {
  if (!isToken(request.method))
    throw HttpError("request", "the request method is not a valid HTTP token");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name))
      throw HttpError("header", "a request header name is not a valid HTTP token");
    // The length is given because the text contains a NUL, where a plain C string would end. A
    // line break inside a value would otherwise begin a new header line.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw HttpError("header", "the value of the request header \"" + name +
                                    "\" holds a line break or a NUL and cannot be sent");
  }
}

}  // namespace kvx::curl
