/*
 * Prepares text for the log by flattening line breaks and masking secrets. redacted makes one pass
 * over the text per secret, and quotedLength decides at each position whether a plain or
 * percent-encoded copy starts there. The passes build on each other, so their order matters.
 */
#include "downloads/log_line.h"

#include <algorithm>
#include <cctype>

namespace kvx {

namespace {

constexpr const char* kHidden = "[hidden]";

bool hexDigitsAt(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return false;
  return std::all_of(text.begin() + at, text.begin() + at + digits,
                     [](unsigned char c) { return std::isxdigit(c); });
}

// Call only after hexDigitsAt has accepted the same range; stoul throws when it finds no digits.
unsigned hexValueAt(std::string_view text, std::size_t at, std::size_t digits) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at, digits)), nullptr, 16));
}

// Length of the quotation of `secret` at `at` in `text`, any byte of it possibly
// percent-encoded (a space also as "+"); 0 when there is none.
std::size_t quotedLength(std::string_view text, std::size_t at, std::string_view secret) {
  auto escapes = [&](std::size_t p, char b) {
    return p + 2 < text.size() && text[p] == '%' && hexDigitsAt(text, p + 1, 2) &&
           hexValueAt(text, p + 1, 2) == static_cast<unsigned char>(b);
  };
  std::size_t p = at;
  // The secret a b matches a%20b with length 5. An empty secret gives 0, so it replaces nothing.
  for (char b : secret) {
    if (p < text.size() && (text[p] == b || (b == ' ' && text[p] == '+'))) {
      ++p;
    } else if (escapes(p, b)) {
      p += 3;
    } else {
      return 0;
    }
  }
  return p - at;
}

}  // namespace

std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string redacted(std::string text, std::vector<std::string> secrets) {
  // With abc masked before abcdef, the text abcdef would become [hidden]def and show the rest of
  // the longer secret.
  std::sort(secrets.begin(), secrets.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& secret : secrets) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
      if (auto length = quotedLength(text, i, secret)) {
        kept += kHidden;
        i += length;
      } else {
        kept.push_back(text[i++]);
      }
    }
    text = std::move(kept);
  }
  return text;
}

}  // namespace kvx
