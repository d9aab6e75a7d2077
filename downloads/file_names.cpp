#include "downloads/file_names.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "bridge/json.h"
#include "bridge/text.h"
#include "downloads/base64url.h"
#include "downloads/form_body.h"
#include "downloads/transfer.h"
#include "downloads/url.h"

namespace kvx {

namespace {

constexpr const char* kFallbackName = "download.bin";
constexpr const char* kTokenErrorLine = "JWT decode error: ";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isWebScheme(std::string_view scheme) {
  std::string lower(scheme);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "http" || lower == "https";
}

// The path without the ";" parameters of its last segment.
std::string_view withoutParameters(std::string_view path) {
  auto lastSlash = path.rfind('/');
  auto semicolon = path.find(';', lastSlash == std::string_view::npos ? 0 : lastSlash);
  return path.substr(0, semicolon);
}

// The token of a file link: the path, stripped of "/" at both ends, is "f/<token>".
std::optional<std::string_view> fileLinkToken(std::string_view path) {
  auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return std::nullopt;
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  if (path.size() < 3 || path.substr(0, 2) != "f/") return std::nullopt;
  auto token = path.substr(2);
  if (token.find('/') != std::string_view::npos) return std::nullopt;
  return token;
}

// The "name" member of the JSON object carried by the token; throws when it cannot be
// read.
std::optional<std::string> tokenName(std::string_view token) {
  auto text = std::string(token.substr(0, token.find('.')));
  text.append((4 - text.size() % 4) % 4, '=');
  auto bytes = decodeBase64Url(text);
  if (!bytes) throw std::invalid_argument("the link token is not Base64url");
  if (!isValidUtf8(*bytes)) throw std::invalid_argument("the link token does not hold UTF-8 text");
  auto value = parseOutsideJson(*bytes, "the link token's text");
  if (!value.is_object())
    throw std::invalid_argument("the link token holds " + describe(value) + ", not an object");
  auto member = value.find("name");
  if (member == value.end() || isBlank(*member)) return std::nullopt;
  if (member->is_string()) return member->get<std::string>();
  return member->dump();
}

bool isControl(std::string_view text, std::size_t at, std::size_t* length) {
  auto c = static_cast<unsigned char>(text[at]);
  *length = 1;
  if (c < 0x20 || c == 0x7F) return true;
  // C1 controls, U+0080 to U+009F, in their two-byte UTF-8 form.
  if (c == 0xC2 && at + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[at + 1]);
    *length = 2;
    return next >= 0x80 && next <= 0x9F;
  }
  return false;
}

bool isReservedDeviceName(std::string_view name) {
  auto stem = std::string(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  // COM1 to COM9, and the superscript forms that Windows reads as 1, 2 and 3.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string dialogFileName(std::string_view suggested, std::string_view fallback,
                           bool windowsRules) {
  auto text = toValidUtf8(suggested);
  std::string name;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (isControl(text, i, &length)) {
      i += length;
      continue;
    }
    char c = text[i];
    const bool forbidden =
        isSeparator(c) ||
        (windowsRules && std::string_view("<>:\"|?*").find(c) != std::string_view::npos);
    name.append(forbidden ? std::string_view("_") : std::string_view(text).substr(i, length));
    i += length;
  }
  if (windowsRules) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // Not insert(0, …): g++ 12 at -O3 sees a false overlap there (-Werror=restrict).
    if (isReservedDeviceName(name)) name = "_" + name;
  }
  if (name.find_first_not_of('.') == std::string::npos) return std::string(fallback);
  return name;
}

std::string lastPathComponent(std::string_view text) {
  if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
    auto serverEnd = text.find_first_of("/\\", 2);
    if (serverEnd == std::string_view::npos) return {};
    auto shareEnd = text.find_first_of("/\\", serverEnd + 1);
    if (shareEnd == std::string_view::npos) return {};
    text.remove_prefix(shareEnd);
  }
  auto last = text.find_last_of("/\\");
  return std::string(last == std::string_view::npos ? text : text.substr(last + 1));
}

std::string imageSuggestedName(std::string_view url) {
  auto name = lastPathComponent(url);
  auto cut = name.find("?v=");
  if (cut != std::string::npos) name.resize(cut);
  return name;
}

std::string linkSuggestedName(std::string_view url, Log& log) {
  auto parts = splitUri(url);
  auto path = parts.path;
  if (parts.hasScheme && isWebScheme(parts.scheme)) path = withoutParameters(path);

  if (parts.hasQuery) {
    if (auto name = firstFormValue(parts.query, "name"); name && !name->empty()) return *name;
  }
  auto token = fileLinkToken(path);
  if (token) {
    try {
      if (auto name = tokenName(*token)) return *name;
    } catch (const std::exception& e) {
      log.line(kTokenErrorLine + std::string(e.what()));
    }
    return kFallbackName;
  }
  auto name = lastPathComponent(path);
  return name.empty() ? kFallbackName : name;
}

}  // namespace kvx
