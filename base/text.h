#pragma once
// Small rules on texts shared by the bridge operations.
// Floor base/, below every other: includes nothing of the program outside base/.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kvx {

// The argument as text; throws std::invalid_argument naming `what` otherwise.
std::string requireText(const Json& value, std::string_view what);
// The argument as text, or no value for null; throws for anything else.
std::optional<std::string> optionalText(const Json& value, std::string_view what);
// The argument as a number (whole or fractional); throws for anything else.
double requireNumber(const Json& value, std::string_view what);
bool requireFlag(const Json& value, std::string_view what);

// True when the scheme (the text before the first ':') is http or https, in any case.
bool isWebAddress(std::string_view url);
// True when the scheme is mailto, in any case.
bool isMailAddress(std::string_view url);

// The text as a JSON string literal: safe to stand in a script.
std::string jsonLiteral(std::string_view text);

// A short description of a JSON value's kind for error messages ("a number", "null").
std::string describe(const Json& value);

}  // namespace kvx
