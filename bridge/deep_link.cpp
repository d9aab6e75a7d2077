#include "bridge/deep_link.h"

#include "base/ascii.h"
#include "base/url.h"

namespace kvx {

namespace {

constexpr std::string_view kHost = "open";
// A link longer than an address bar takes is no link a person sent.
constexpr std::size_t kMaxLink = 8192;

bool printableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
  return true;
}

DeepLink refuse(std::string why) {
  DeepLink link;
  link.refusal = std::move(why);
  return link;
}

}  // namespace

bool isDeepLink(std::string_view text) {
  return text.size() > kDeepLinkScheme.size() && text[kDeepLinkScheme.size()] == ':' &&
         equalsIgnoringAsciiCase(text.substr(0, kDeepLinkScheme.size()), kDeepLinkScheme);
}

DeepLink resolveDeepLink(std::string_view link, const std::string& startAddress) {
  if (!isDeepLink(link)) return refuse("not a kvx: link");
  if (link.size() > kMaxLink) return refuse("the link is too long");
  if (!printableAscii(link)) return refuse("the link holds characters an address may not hold");
  const UriParts parts = splitUri(link);
  if (!parts.hasAuthority || !equalsIgnoringAsciiCase(parts.authority, kHost))
    return refuse("only kvx://open/ links are opened");
  const UriParts start = splitUri(startAddress);
  if (!start.hasScheme || !start.hasAuthority) return refuse("the start address has no origin");

  std::string path = parts.path.empty() ? "/" : std::string(parts.path);
  std::string address = std::string(start.scheme) + "://" + std::string(start.authority) + path;
  // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlap in "?" + text.
  if (parts.hasQuery) address.append(1, '?').append(parts.query);
  if (parts.hasFragment) address.append(1, '#').append(parts.fragment);
  // The origin is the application's by construction; read back to be sure of it.
  if (!sameOrigin(address, startAddress)) return refuse("the link leads away from the application");

  DeepLink result;
  result.address = std::move(address);
  result.path = std::move(path);
  return result;
}

}  // namespace kvx
