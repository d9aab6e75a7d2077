#pragma once
// JSON as the page, the operations and the downloads read and write it.
// Floor base/, below every other: includes nothing of the program outside base/.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvx {
// Page arguments and payloads; objects keep their member order.
using Json = nlohmann::ordered_json;

// Copying, dumping and walking a value recurse once per level, so input from outside
// is refused beyond this depth while it is read.
inline constexpr int kMaxJsonDepth = 64;

// JSON text from outside that cannot be read. The message names the subject and a byte
// offset, never the text itself (which may hold a credential).
class JsonTextError : public std::invalid_argument {
 public:
  enum class Kind { syntax, number, depth };
  JsonTextError(Kind kind, std::string message)
      : std::invalid_argument(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Parses JSON text that came from outside (page arguments, a payload text, a link
// token). `subject` starts the error message ("the archive payload"). Throws
// JsonTextError, and nothing of the JSON library: "<subject> is not valid JSON (at byte
// N)", "... (a number is out of range)", "<subject> nests deeper than 64 levels".
// Any thread.
Json parseOutsideJson(std::string_view text, std::string_view subject);
}  // namespace kvx
