#include "base/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/ascii.h"

namespace kvx {

// The regular expression of RFC 3986 Appendix B,
//   ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
// spelled out: std::regex recurses per character and overflows on long data: addresses.
UriParts splitUri(std::string_view uri) {
  UriParts parts;
  std::size_t pos = 0;
  auto colon = uri.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && uri[colon] == ':') {
    parts.scheme = uri.substr(0, colon);
    parts.hasScheme = true;
    pos = colon + 1;
  }
  if (uri.substr(pos, 2) == "//") {
    auto end = std::min(uri.find_first_of("/?#", pos + 2), uri.size());
    parts.authority = uri.substr(pos + 2, end - pos - 2);
    parts.hasAuthority = true;
    pos = end;
  }
  auto pathEnd = std::min(uri.find_first_of("?#", pos), uri.size());
  parts.path = uri.substr(pos, pathEnd - pos);
  pos = pathEnd;
  if (pos < uri.size() && uri[pos] == '?') {
    auto end = std::min(uri.find('#', pos), uri.size());
    parts.query = uri.substr(pos + 1, end - pos - 1);
    parts.hasQuery = true;
    pos = end;
  }
  if (pos < uri.size()) {
    parts.fragment = uri.substr(pos + 1);
    parts.hasFragment = true;
  }
  return parts;
}

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The flags libcurl's own redirect following uses for a Location value.
constexpr unsigned kReferenceFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

UrlHandle parse(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return handle;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), asciiLower);
  return text;
}

}  // namespace

std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
  auto handle = parse(base);
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), kReferenceFlags) != CURLUE_OK)
    return std::nullopt;
  // A fragment is never sent, and curl leaves a space in it raw, which no URL reader
  // (curl's own included) then accepts.
  curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return part(handle.get(), CURLUPART_URL);
}

std::string originOf(std::string_view address) {
  // curl reads "https:/h" as https://h/ and takes "1a:" for a scheme; an origin needs an
  // authority after a scheme of RFC 3986's letters.
  const std::string ownScheme = schemeOf(address);
  if (ownScheme.empty() || !splitUri(address).hasAuthority) return {};
  // A string_view need not end in a NUL, and curl reads up to one.
  auto handle = parse(std::string(address));
  if (!handle) return {};
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  if (scheme && lower(*scheme) != ownScheme) return {};
  // No IDN conversion here (curl's depends on its build and the locale): the engine and
  // the page's location hand hosts over in punycode already.
  auto host = part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return {};
  // The default ports of pages only, as the page bridge's script fills them in: which
  // other schemes curl knows depends on how it was built.
  auto port = part(handle.get(), CURLUPART_PORT);
  if (!port && ownScheme == "https") port = "443";
  if (!port && ownScheme == "http") port = "80";
  return ownScheme + "://" + lower(*host) + ":" + port.value_or("");
}

bool sameOrigin(std::string_view a, std::string_view b) {
  const std::string first = originOf(a);
  return !first.empty() && first == originOf(b);
}

bool hasOrigin(std::string_view address, std::string_view origin) {
  return !origin.empty() && originOf(address) == origin;
}

std::string schemeOf(std::string_view address) {
  const UriParts parts = splitUri(address);
  if (!parts.hasScheme) return {};
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(parts.scheme.front())) return {};
  for (char c : parts.scheme)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  return lower(std::string(parts.scheme));
}

}  // namespace kvx
