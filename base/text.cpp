#include "base/text.h"

#include <stdexcept>

#include "base/url.h"

namespace kvx {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::string:
      return "text";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::discarded:
      return "nothing";
    // Signed, unsigned and floating values share this wording.
    default:
      return "a number";
  }
}

std::string requireText(const Json& value, std::string_view what) {
  if (!value.is_string())
    throw std::invalid_argument(std::string(what) + " must be text, not " + describe(value));
  return value.get<std::string>();
}

std::optional<std::string> optionalText(const Json& value, std::string_view what) {
  if (value.is_null()) return std::nullopt;
  return requireText(value, what);
}

double requireNumber(const Json& value, std::string_view what) {
  if (!value.is_number())
    throw std::invalid_argument(std::string(what) + " must be a number, not " + describe(value));
  // Whole numbers are converted too; beyond 2^53 they may lose their last digits.
  return value.get<double>();
}

bool requireFlag(const Json& value, std::string_view what) {
  if (!value.is_boolean())
    throw std::invalid_argument(std::string(what) + " must be true or false, not " +
                                describe(value));
  return value.get<bool>();
}

bool isWebAddress(std::string_view url) {
  const auto scheme = schemeOf(url);
  return scheme == "http" || scheme == "https";
}

bool isMailAddress(std::string_view url) { return schemeOf(url) == "mailto"; }

// The result includes its surrounding quotes.
std::string jsonLiteral(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD rather than an exception.
  auto literal = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // JSON leaves U+2028 and U+2029 raw, which scripts before ES2019 read as line breaks.
  for (auto at = literal.find("\xE2\x80"); at != std::string::npos;
       at = literal.find("\xE2\x80", at)) {
    // The dump is valid UTF-8 after the replacement, so these two lead bytes have a third behind
    // them.
    const char last = literal[at + 2];
    if (last == '\xA8' || last == '\xA9') {
      literal.replace(at, 3, last == '\xA8' ? "\\u2028" : "\\u2029");
      // Moves past the six characters just written.
      at += 6;
    } else {
      at += 2;
    }
  }
  return literal;
}

}  // namespace kvx
