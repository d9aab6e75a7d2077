// The page's arguments text (input: operation name, a line break, the arguments): it
// decodes into a list no deeper than the limit, with our own errors otherwise, and each
// operation's arity rule fills in its defaults or refuses.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bridge/operations.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string name = cut == std::string::npos ? "copy" : input.substr(0, cut);
  const std::string text = cut == std::string::npos ? input : input.substr(cut + 1);

  Json arguments;
  try {
    arguments = decodeArguments(text);
  } catch (const std::invalid_argument& e) {
    fuzz::checkOwnMessage(e.what());
    return 0;
  }
  fuzz::check(arguments.is_array(), "the arguments are a list");
  fuzz::check(fuzz::depthOf(arguments) <= kMaxJsonDepth, "the arguments are within the limit");
  fuzz::check(Json::parse(arguments.dump(-1, ' ', false, Json::error_handler_t::replace)).size() ==
                  arguments.size(),
              "the arguments dump and read back");

  const auto* op = findOperation(name);
  for (const auto& candidate : offeredOperations()) {
    if (op && op != &candidate) continue;
    try {
      auto filled = completeArguments(candidate, arguments);
      fuzz::check(filled.size() == candidate.parameters.size(), "every parameter gets a value");
    } catch (const std::invalid_argument& e) {
      fuzz::checkOwnMessage(e.what());
      fuzz::check(arguments.size() != candidate.parameters.size(),
                  "a call with every argument is never refused for its count");
    }
  }
  return 0;
}
