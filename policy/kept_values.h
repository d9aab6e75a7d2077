#pragma once
// The kept settings' texts read as numbers and flags, and numbers written as texts, the
// same way every version of the program wrote them.

#include <cstdint>
#include <optional>
#include <string>

namespace kvx {

// A whole number ("-40", " +7 "); no value for a missing or damaged text.
std::optional<std::int64_t> keptNumber(const std::optional<std::string>& text);
// A decimal number ("1.25"); no value for a missing or damaged text.
std::optional<double> keptDecimal(const std::optional<std::string>& text);
// False for a missing or empty text, "0" and "false" (in any case); true for anything else.
bool keptFlag(const std::optional<std::string>& text);

// The shortest text that reads back as `value` ("1.1", "1").
std::string decimalText(double value);
inline std::string flagText(bool value) { return value ? "true" : "false"; }

}  // namespace kvx
