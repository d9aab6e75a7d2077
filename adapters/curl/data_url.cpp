/*
 * Splits a data: address into media type and bytes, in memory alone. The fragment is cut off
 * first, then the first comma parts the type from the payload, and a ";base64" at the end of the
 * type sends the percent-decoded payload through Base64 as well. Percent-decoding has to come
 * first, since an address may write "+" or "=" as %2B or %3D. A malformed address gives no value,
 * not a partial result.
 */
#include "adapters/curl/data_url.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"

namespace kvx {
namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kBase64Marker = ";base64";
constexpr std::string_view kDefaultMediaType = "text/plain;charset=US-ASCII";

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hexadecimal digits after it stays as it is.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied unchanged. "%41" gives 4 *
    // 16 + 1 = 65, the letter A.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]);
      const int lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

constexpr std::array<int, 256> makeAlphabet() {
  std::array<int, 256> table{};
  // -1 marks each byte outside the alphabet. "=" is one of them, so padding that is still there
  // after the trimming makes the text malformed.
  for (auto& v : table) v = -1;
  constexpr std::string_view chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < chars.size(); ++i)
    table[static_cast<unsigned char>(chars[i])] = static_cast<int>(i);
  return table;
}
constexpr auto kAlphabet = makeAlphabet();

// The forgiving Base64 decoding of the WHATWG infra standard, which browsers apply to
// data: addresses.
std::optional<std::string> forgivingBase64(std::string_view text) {
  std::string data;
  data.reserve(text.size());
  for (char c : text)
    if (!isAsciiSpace(c)) data.push_back(c);
  // Padding is removed only where it completes a group of four: "QQ==" becomes "QQ", while "QQ="
  // keeps its "=" and is refused by the table.
  if (data.size() % 4 == 0) {
    if (data.size() >= 1 && data.back() == '=') data.pop_back();
    if (data.size() >= 1 && data.back() == '=') data.pop_back();
  }
  // A single character left over carries 6 bits, too few for a byte.
  if (data.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    const int v = kAlphabet[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // A byte is written as soon as 8 bits are held, so fewer than 8 remain between characters.
    // "QQ" is 16 and 16, together 12 bits: the upper 8 give 0x41, the letter A, and the last 4 are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

bool isDataUrl(std::string_view url) {
  return url.size() >= kScheme.size() &&
         equalsIgnoringAsciiCase(url.substr(0, kScheme.size()), kScheme);
}

}  // namespace

std::optional<DataUrl> decodeDataUrl(std::string_view url) {
  if (!isDataUrl(url)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;

  std::string_view type = trimSpace(rest.substr(0, comma));
  // Only the first comma separates; later ones belong to the payload.
  const std::string_view payload = rest.substr(comma + 1);
  bool base64 = false;
  if (type.size() >= kBase64Marker.size() &&
      equalsIgnoringAsciiCase(type.substr(type.size() - kBase64Marker.size()), kBase64Marker)) {
    base64 = true;
    type = trimSpace(type.substr(0, type.size() - kBase64Marker.size()));
  }

  DataUrl result;
  // A type that consists of parameters alone gets the default type in front: ";charset=utf-8"
  // becomes "text/plain;charset=utf-8".
  if (type.empty())
    result.mediaType = kDefaultMediaType;
  else if (type.front() == ';')
    result.mediaType = "text/plain" + std::string(type);
  else
    result.mediaType = std::string(type);

  std::string decoded = percentDecode(payload);
  if (!base64) {
    result.bytes = std::move(decoded);
    return result;
  }
  auto bytes = forgivingBase64(decoded);
  if (!bytes) return std::nullopt;
  result.bytes = std::move(*bytes);
  return result;
}

}  // namespace kvx
