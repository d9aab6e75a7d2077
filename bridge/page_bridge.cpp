#include "bridge/page_bridge.h"

#include <stdexcept>
#include <thread>

#include "bridge/operations.h"
#include "bridge/services.h"

namespace kvx {

void PageBridge::call(std::string name, std::string argsJson,
                      std::function<void(std::optional<std::string> error)> done) {
  // Detached: a call may run for as long as a download or a tray icon lives, and the
  // services outlive every worker (they are never destroyed before the process ends).
  std::thread([this, name = std::move(name), argsJson = std::move(argsJson),
               done = std::move(done)] {
    std::optional<std::string> error;
    try {
      invokeOperation(services_, name, decodeArguments(argsJson));
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    if (done) done(std::move(error));
  }).detach();
}

std::vector<std::string> PageBridge::operationNames() const {
  std::vector<std::string> names;
  for (const auto& op : offeredOperations()) names.emplace_back(op.name);
  return names;
}

}  // namespace kvx
