/*
 * Turns text into form fields and back, with one UTF-8 scanner beneath both directions. Encoding a
 * body is strict: formBody checks each name and value and throws before ill-formed text is
 * encoded. Decoding is lenient: formDecode undoes the escapes first and then repairs the resulting
 * bytes, so bad input still gives text. firstFormValue walks a query field by field and decodes as
 * it goes. No state is shared between calls.
 */
#include "downloads/form_body.h"

#include <stdexcept>

#include "base/text.h"

namespace kvx {

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or minus the length of the maximal
// ill-formed subsequence there (the unit that U+FFFD replaces).
int sequenceAt(std::string_view s, std::size_t i) {
  // The caller must pass an index inside the text; this first read is unchecked.
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  int trailing = 0;
  // These bounds hold for the second byte only. The narrower ones set below shut out overlong
  // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    trailing = 1;
  } else if (c == 0xE0) {
    trailing = 2, low = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    trailing = 2;
  } else if (c == 0xED) {
    trailing = 2, high = 0x9F;
  } else if (c == 0xF0) {
    trailing = 3, low = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    trailing = 3;
  } else if (c == 0xF4) {
    trailing = 3, high = 0x8F;
  } else {
    return -1;
  }
  // A misfit byte is not consumed but scanned anew by the caller: E2 82 41 gives -2, and 41 then
  // stands as a letter.
  for (int k = 1; k <= trailing; ++k) {
    if (i + k >= s.size()) return -k;
    auto d = static_cast<unsigned char>(s[i + k]);
    if (d < low || d > high) return -k;
    low = 0x80, high = 0xBF;
  }
  return trailing + 1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Strings go in bare; other kinds go in as their JSON text, so a nested list stays [1,2].
std::string fieldText(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!isValidUtf8(text)) throw std::invalid_argument("a field value has no UTF-8 form");
    return text;
  }
  if (value.is_number_integer()) return value.dump();
  // dump throws type_error for ill-formed UTF-8 nested in a list or object; callers get the same
  // exception type as for a plain string.
  try {
    return value.dump();
  } catch (const Json::type_error&) {
    throw std::invalid_argument("a field value has no UTF-8 form");
  }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    int n = sequenceAt(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string toValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    int n = sequenceAt(bytes, i);
    if (n > 0) {
      text.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      text.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return text;
}

std::string formEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string formBody(const Json* fields) {
  if (!fields) return {};
  // An empty list or string counts as no fields; a JSON null does not and throws below.
  if (fields->is_array() && fields->empty()) return {};
  if (fields->is_string() && fields->get_ref<const std::string&>().empty()) return {};
  if (!fields->is_object())
    throw std::invalid_argument("\"fields\" must be an object, not " + describe(*fields));
  std::string body;
  bool first = true;
  for (const auto& [name, value] : fields->items()) {
    if (!isValidUtf8(name)) throw std::invalid_argument("a field name has no UTF-8 form");
    if (!first) body.push_back('&');
    first = false;
    body += formEncode(name);
    body.push_back('=');
    body += formEncode(fieldText(value));
  }
  return body;
}

std::string formDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Repaired only once the escapes are bytes, since one character may span several: %D0%96 becomes
  // D0 96, a single letter.
  return toValidUtf8(bytes);
}

std::optional<std::string> firstFormValue(std::string_view query, std::string_view name) {
  while (true) {
    auto amp = query.find('&');
    auto field = query.substr(0, amp);
    auto eq = field.find('=');
    // An empty value does not end the search: in a=&a=1 the name a yields 1.
    if (eq != std::string_view::npos && eq + 1 < field.size() &&
        formDecode(field.substr(0, eq)) == name)
      return formDecode(field.substr(eq + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace kvx
