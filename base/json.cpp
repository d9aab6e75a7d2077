/*
 * Parses outside text with a depth check in the parser's callback and turns parser failures into a
 * JsonTextError that carries their kind.
 */
#include "base/json.h"

namespace kvx {

namespace {
// Not derived from the library's exceptions, so its handler stays apart from theirs.
struct TooDeep {};
}  // namespace

Json parseOutsideJson(std::string_view text, std::string_view subject) {
  const std::string what(subject);
  // The callback sees the depth before a list or object opens: 0 for the outermost.
  auto bounded = [](int depth, Json::parse_event_t event, Json&) {
    // Depth counts from 0, so 64 nested levels pass and the opening of the 65th, seen at depth 64,
    // stops the parse.
    if ((event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start) &&
        depth >= kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, bounded);
  } catch (const TooDeep&) {
    throw JsonTextError(JsonTextError::Kind::depth,
                        what + " nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  } catch (const Json::parse_error& e) {
    throw JsonTextError(JsonTextError::Kind::syntax,
                        what + " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const Json::out_of_range&) {
    // A literal such as 1e999, which no double holds, ends up here.
    throw JsonTextError(JsonTextError::Kind::number,
                        what + " is not valid JSON (a number is out of range)");
  } catch (const Json::exception&) {
    throw JsonTextError(JsonTextError::Kind::syntax, what + " is not valid JSON");
  }
}

}  // namespace kvx
