#include "policy/page_dialogs.h"

#include <string_view>

#include "base/url.h"

namespace kvx {

namespace {

// An origin as people read it: without the port that its scheme implies.
std::string shownOrigin(const std::string& origin) {
  if (origin.empty()) return "an unknown origin";
  const auto endsWith = [&origin](std::string_view tail) {
    return origin.size() >= tail.size() && origin.compare(origin.size() - tail.size(), tail.size(), tail) == 0;
  };
  std::string_view shown = origin;
  if (origin.rfind("https://", 0) == 0 && endsWith(":443"))
    shown.remove_suffix(4);
  else if (origin.rfind("http://", 0) == 0 && endsWith(":80"))
    shown.remove_suffix(3);
  else if (endsWith(":"))
    shown.remove_suffix(1);
  return std::string(shown);
}

// The length of the white space character that starts `text` (as Unicode counts white
// space: the ASCII ones, NEL, no-break and the other spaces, the line and paragraph
// separators), or 0.
std::size_t spaceAt(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.empty()) return 0;
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (text.size() >= 2 && c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  const unsigned c1 = byte(1), c2 = byte(2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;                                                 // U+2000-200A, 2028, 2029, 202F
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;      // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;      // U+3000
  return 0;
}

// `text` with its white space folded to single spaces and none at either end.
std::string folded(std::string_view text) {
  std::string out;
  bool pending = false;
  while (!text.empty()) {
    if (const std::size_t space = spaceAt(text)) {
      pending = !out.empty();
      text.remove_prefix(space);
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += text.front();
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace

std::string scriptDialogHeading(const std::string& frameAddress, const std::string& pageOrigin,
                                const std::string& applicationOrigin) {
  const std::string origin = originOf(frameAddress);
  if (!origin.empty() && origin == applicationOrigin) return {};
  if (!origin.empty() && origin == pageOrigin) return shownOrigin(origin) + " says";
  return "An embedded page at " + shownOrigin(origin) + " says";
}

std::string windowTitleForPage(const std::string& pageTitle, const std::string& program) {
  const std::string title = folded(pageTitle);
  return title.empty() ? program : title + " \u2014 " + program;
}

}  // namespace kvx
