/*
 * Turns optional setting texts into numbers and flags, and a double back into text. Both number
 * readers share one template that trims the text and must parse all of it, so a damaged text gives
 * no value instead of a partly read number.
 */
#include "policy/kept_values.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "base/ascii.h"

namespace kvx {

namespace {

// The text without the spaces around it and without a leading "+".
std::string_view numberText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // from_chars accepts no leading plus, so "+7" loses it and reads as 7. "+-7" keeps its plus and
  // fails to parse, instead of passing as -7.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

template <typename T>
std::optional<T> parsedNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view digits = numberText(*text);
  if (digits.empty()) return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An overflow sets the error; "12x" sets none, but parsing stops at the x, short of the end.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> keptNumber(const std::optional<std::string>& text) {
  return parsedNumber<std::int64_t>(text);
}

std::optional<double> keptDecimal(const std::optional<std::string>& text) {
  return parsedNumber<double>(text);
}

// Nothing is trimmed here, so " 0" counts as true.
bool keptFlag(const std::optional<std::string>& text) {
  return text && !text->empty() && *text != "0" && !equalsIgnoringAsciiCase(*text, "false");
}

std::string decimalText(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace kvx
