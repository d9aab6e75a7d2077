/*
 * Checks and converts values that pass between the program and an HTTP server. parseDecimal
 * reports unusable text as an empty result, while requireSuccess and headerValue throw.
 * headerValue relies on its UTF-8 check coming first, because the conversion loop after it reads
 * continuation bytes without testing for the end.
 */
#include "downloads/http_answer.h"

#include <limits>
#include <stdexcept>

#include "downloads/form_body.h"

namespace kvx {

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further than the positive.
  std::int64_t value = 0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tested before multiplying, as signed overflow is undefined. At -922337203685477580 a further
    // 8 just reaches the minimum, while a 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
    // minus sign.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

void requireSuccess(const HttpResponse& response) {
  int status = response.status();
  if (status < 200 || status > 299)
    throw HttpError("status", "the server answered with status " + std::to_string(status));
}

std::string headerValue(std::string_view utf8, std::string_view headerName) {
  auto refuse = [&](const char* what) {
    throw std::invalid_argument("the " + std::string(headerName) + " header value " + what);
  };
  if (!isValidUtf8(utf8)) refuse("is not UTF-8 text");
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    if (c >= 0x80) {
      if (c > 0xC3) refuse("holds a character beyond ISO-8859-1");
      // Only the lead bytes C2 and C3 get here, each with one continuation byte: C3 A9 becomes E9.
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    }
    if ((code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F))
      refuse("holds a line break or another control character");
    bytes.push_back(static_cast<char>(code));
  }
  return bytes;
}

}  // namespace kvx
