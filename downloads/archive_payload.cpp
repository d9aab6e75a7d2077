/*
 * Turns the page's JSON text into an ArchivePayload. The text is parsed as it stands first; only
 * after a syntax error is it rewritten with marks for lone surrogates, parsed again and unmarked
 * string by string. Name, token and cookie become text here, while url and fields stay JSON for
 * the request builder to check.
 */
#include "downloads/archive_payload.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "base/text.h"
#include "downloads/form_body.h"
#include "downloads/json_values.h"

namespace kvx {

namespace {

// nlohmann refuses an unpaired surrogate escape ("\ud800"), which JSON allows. Such an
// escape is rewritten as the mark U+FDD0 and its four hexadecimal digits (a mark of the
// text itself is doubled), and after parsing each string gets the surrogate back in its
// three-byte form. That text has no UTF-8 form, which the form body and the header
// check refuse under the failure guard.
constexpr std::string_view kMark = "\xEF\xB7\x90";
// The mark as a JSON escape in plain ASCII; the parser turns it into the three bytes of kMark,
// which unmark() looks for.
constexpr std::string_view kMarkEscape = "\\ufdd0";

bool isHexAt(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return false;
  return std::all_of(text.begin() + at, text.begin() + at + digits,
                     [](unsigned char c) { return std::isxdigit(c); });
}

// The digits must have been checked, since std::stoul throws when it finds none. unmark() relies
// on markLoneSurrogates() having put four digits after each single mark.
unsigned hexAt(std::string_view text, std::size_t at, std::size_t digits) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at, digits)), nullptr, 16));
}

// Each half spans 0x400 codes: D800 to DBFF for the first of a pair, DC00 to DFFF for the second.
bool isSurrogate(unsigned code, unsigned first) { return code >= first && code <= first + 0x3FF; }

// Returns whether any unpaired surrogate escape was rewritten into `out`.
bool markLoneSurrogates(std::string_view text, std::string& out) {
  // Set for a lone surrogate only. Doubled marks do not count, as they cannot be why the first
  // parse failed.
  bool marked = false;
  bool inString = false;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escaped quote never gets here, because the branch for short escapes consumes it with its
    // backslash; so a quote seen here opens or closes a string.
    if (!inString || c == '"') {
      out.push_back(c);
      if (c == '"') inString = !inString;
    } else if (text.substr(i, kMark.size()) == kMark) {
      (out += kMarkEscape) += kMarkEscape;
      // The loop's own ++i steps over the last byte; the other skips below are one short for the
      // same reason.
      i += kMark.size() - 1;
    } else if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
    } else if (text[i + 1] != 'u' || !isHexAt(text, i + 2, 4)) {
      out.append(text.substr(i, 2));
      ++i;
    } else {
      unsigned code = hexAt(text, i + 2, 4);
      bool paired = isSurrogate(code, 0xD800) && text.substr(i + 6, 2) == "\\u" &&
                    isHexAt(text, i + 8, 4) && isSurrogate(hexAt(text, i + 8, 4), 0xDC00);
      if (paired) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      if (isSurrogate(code, 0xD800) || isSurrogate(code, 0xDC00)) {
        (out += kMarkEscape).append(text.substr(i + 2, 4));
        marked = true;
      } else if (code == 0xFDD0) {
        (out += kMarkEscape) += kMarkEscape;
      } else {
        out.append(text.substr(i, 6));
      }
      i += 5;
    }
  }
  return marked;
}

// Undoes markLoneSurrogates() on one parsed string. A doubled mark becomes one mark; a single mark
// and its digits become three bytes, so "d800" gives ED A0 80. The two cases cannot be confused,
// because hexadecimal digits are ASCII and the mark's bytes are not.
std::string unmark(const std::string& text) {
  if (text.find(kMark) == std::string::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kMark.size(), kMark) != 0) {
      out.push_back(text[i++]);
    } else if (text.compare(i + kMark.size(), kMark.size(), kMark) == 0) {
      out += kMark;
      i += 2 * kMark.size();
    } else {
      unsigned code = hexAt(text, i + kMark.size(), 4);
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      i += kMark.size() + 4;
    }
  }
  return out;
}

Json unmarkAll(const Json& value) {
  if (value.is_string()) return unmark(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(unmarkAll(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    // Member names went through the same rewriting as values, so they are unmarked too.
    for (const auto& [key, item] : value.items()) out[unmark(key)] = unmarkAll(item);
    return out;
  }
  return value;
}

constexpr std::string_view kPayloadSubject = "the archive payload";

// Only a syntax error may come from a lone surrogate; the retry's errors stand.
Json parsePayloadText(const std::string& text) {
  try {
    return parseOutsideJson(text, kPayloadSubject);
  } catch (const JsonTextError& e) {
    std::string marked;
    // The order matters: the text is rewritten only for a syntax error, and without a lone
    // surrogate the first error goes on unchanged.
    if (e.kind() != JsonTextError::Kind::syntax || !markLoneSurrogates(text, marked)) throw;
    return unmarkAll(parseOutsideJson(marked, kPayloadSubject));
  }
}

std::string memberText(const Json& payload, const char* key) {
  auto member = payload.find(key);
  if (member == payload.end() || isBlank(*member)) return {};
  if (member->is_string()) return member->get<std::string>();
  // A value that is not a string is used as compact JSON, so 42 gives "42". The replace handler
  // keeps dump() from throwing on restored surrogates, which are not valid UTF-8.
  return member->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ArchivePayload readPayload(const Json& argument) {
  Json payload = Json::object();
  if (!isBlank(argument)) {
    if (!argument.is_string())
      throw std::invalid_argument("payload_json must be text, not " + describe(argument));
    payload = parsePayloadText(argument.get_ref<const std::string&>());
    if (!payload.is_object())
      throw std::invalid_argument("the archive payload must be a JSON object, not " +
                                  describe(payload));
  }
  ArchivePayload out;
  // Copied without a check: a missing or wrong url is reported by archiveRequest(), once the
  // download has its panel entry.
  if (auto url = payload.find("url"); url != payload.end()) out.url = *url;
  if (auto fields = payload.find("fields"); fields != payload.end()) out.fields = *fields;
  // Only the name is repaired to valid UTF-8; the credentials keep their bytes, so that a bad one
  // is refused and not silently altered.
  out.name = toValidUtf8(memberText(payload, "name"));
  if (out.name.empty()) out.name = kDefaultArchiveName;
  out.token = memberText(payload, "authToken");
  out.cookie = memberText(payload, "cookieHeader");
  return out;
}

}  // namespace kvx
