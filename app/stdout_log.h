#pragma once
#include <mutex>

#include "platform/platform.h"

namespace kvx {

// Plain lines on standard output, flushed at once so that readers see them as they come.
class StdoutLog : public Log {
 public:
  void line(const std::string& text) override;

 private:
  std::mutex mutex_;
};

}  // namespace kvx
