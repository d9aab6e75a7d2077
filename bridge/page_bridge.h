#pragma once
// Turns page calls into the services' operations, each on a new worker thread of its own.

#include "platform/platform.h"

namespace kvx {

struct Services;

class PageBridge : public PageCallHandler {
 public:
  // Only keeps `services`, which may still be under construction.
  explicit PageBridge(Services& services) : services_(services) {}
  // Starts the call and returns at once. `done` runs on the worker thread.
  void call(std::string name, std::string argsJson,
            std::function<void(std::optional<std::string> error)> done) override;
  std::vector<std::string> operationNames() const override;

 private:
  Services& services_;
};

}  // namespace kvx
