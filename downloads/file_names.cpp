#include "downloads/file_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "base/utf8_path.h"
#include "downloads/base64url.h"
#include "downloads/form_body.h"
#include "downloads/json_values.h"

namespace kvx {

namespace {

constexpr const char* kFallbackName = "download.bin";
constexpr const char* kTokenErrorLine = "JWT decode error: ";
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxExtensionBytes = 16;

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

// The length of the UTF-8 sequence that begins with `lead`, in valid UTF-8.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
             (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

// Controls, and the format characters that draw nothing but can reorder or hide what a
// name shows ("report\u202Efdp.exe" reads as "reportexe.pdf"). The joiners U+200C and
// U+200D stay: scripts and emoji sequences need them, and they reorder nothing.
bool isDropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

// The longest start of `text` of at most `limit` bytes that ends on a whole character.
std::string_view cutToBytes(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[end]));
    if (end + length > limit) break;
    end += length;
  }
  return text.substr(0, end);
}

// Cut to kMaxNameBytes keeping the extension: a last "." part short enough to be one.
// UTF-8 bytes never count fewer than UTF-16 units, so the name fits NTFS as well as the
// Linux file systems, including those behind Windows shares and under Wine.
std::string withinNameLimit(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes)
    extension = std::string_view(name).substr(dot);
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  return std::string(cutToBytes(stem, kMaxNameBytes - extension.size())) + std::string(extension);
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
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
    if (isDropped(codePointAt(text, i, length))) {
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
  const auto windowsEnds = [windowsRules](std::string& n) {
    if (!windowsRules) return;
    while (!n.empty() && (n.back() == '.' || n.back() == ' ')) n.pop_back();
    // Not insert(0, …): g++ 12 at -O3 sees a false overlap there (-Werror=restrict).
    if (isReservedDeviceName(n)) n = "_" + n;
  };
  windowsEnds(name);
  // The cut can leave a dot or a space at the end, or a bare device name.
  name = withinNameLimit(std::move(name));
  windowsEnds(name);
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

namespace {

// The link rules of saveObject; `otherwise`, when given and not empty, instead of the
// last path component and "download.bin" of an address that is no file link.
std::string suggestedFor(std::string_view url, Log& log, std::string_view otherwise) {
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
    return otherwise.empty() ? std::string(kFallbackName) : std::string(otherwise);
  }
  if (!otherwise.empty()) return std::string(otherwise);
  auto name = lastPathComponent(path);
  return name.empty() ? kFallbackName : name;
}

struct CollectedLog : Log {
  explicit CollectedLog(std::vector<std::string>& lines) : lines(lines) {}
  void line(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string>& lines;
};

}  // namespace

std::string linkSuggestedName(std::string_view url, Log& log) { return suggestedFor(url, log, {}); }

std::string engineSuggestedName(std::string_view url, std::string_view engineSuggestion,
                                std::vector<std::string>& logLines) {
  CollectedLog log(logLines);
  return suggestedFor(url, log, engineSuggestion);
}

std::string chosenFileName(const std::string& chosenPath) {
  return utf8FromPath(pathFromUtf8(chosenPath).filename());
}

}  // namespace kvx
