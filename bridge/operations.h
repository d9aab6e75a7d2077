#pragma once
// The operations that pages may call, by name, in the order of the page API; each one is
// bound to the method of the service that carries it out.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kvx {

struct Services;

struct Parameter {
  std::string_view name;
  std::optional<Json> fallback;  // the default when the page leaves the argument out
};

struct Operation {
  std::string_view name;
  std::vector<Parameter> parameters;
  void (*invoke)(Services& services, std::span<const Json> arguments);  // all arguments filled in
};

const std::vector<Operation>& offeredOperations();

// The operation called `name`; nullptr when there is none.
const Operation* findOperation(std::string_view name);

// The page's arguments text (a JSON list, at most kMaxJsonDepth levels deep). Throws
// std::invalid_argument with the bridge's own texts, never the JSON library's.
Json decodeArguments(std::string_view argsJson);

// The positional arguments (a JSON array) followed by the defaults of the parameters
// left out. Throws std::invalid_argument for too many arguments or a missing one.
std::vector<Json> completeArguments(const Operation& op, const Json& arguments);

// Runs the operation `name` with the page's positional arguments (a JSON array).
// Throws std::invalid_argument for an unknown name or a wrong number of arguments;
// everything the operation throws passes through.
void invokeOperation(Services& services, std::string_view name, const Json& arguments);

}  // namespace kvx
