#pragma once
// Turns page calls into Api operations, each on a new worker thread of its own.

#include "bridge/api.h"
#include "platform/platform.h"

namespace kvx {

class PageBridge : public PageCallHandler {
 public:
  explicit PageBridge(Api& api) : api_(api) {}
  // Starts the call and returns at once. `done` runs on the worker thread.
  void call(std::string name, std::string argsJson,
            std::function<void(std::optional<std::string> error)> done) override;

 private:
  Api& api_;
};

}  // namespace kvx
