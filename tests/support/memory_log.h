#pragma once
// A log that keeps its lines for the test to read. Any thread.

#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kvx::test {

class MemoryLog : public Log {
 public:
  void line(const std::string& text) override {
    std::lock_guard lock(mutex);
    lines.push_back(text);
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

}  // namespace kvx::test
